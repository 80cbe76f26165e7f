#include "ComponentBundle.h"

#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace qsd::toolbox {
namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

bool readString(plist_t node, std::string& out) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return false;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (!text) return false;
    out = text;
    free(text);
    return true;
}

bool readUInt32(plist_t node, UInt32& out) {
    if (!node || plist_get_node_type(node) != PLIST_UINT) return false;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value > 0xFFFFFFFFull) return false;  // negative integers arrive here as huge values too
    out = static_cast<UInt32>(value);
    return true;
}

// A four-character code is written either as its four characters ("aufx") or as the number.
bool readFourCharCode(plist_t node, OSType& out) {
    std::string text;
    if (readString(node, text)) {
        if (text.size() != 4) return false;
        out = 0;
        for (unsigned char c : text) out = (out << 8) | c;
        return true;
    }
    return readUInt32(node, out);
}

std::string readEntry(plist_t dict, ComponentEntry& entry) {
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return "an AudioComponents entry is not a dictionary";
    if (!readFourCharCode(plist_dict_get_item(dict, "type"), entry.description.componentType))
        return "missing or malformed \"type\"";
    if (!readFourCharCode(plist_dict_get_item(dict, "subtype"), entry.description.componentSubType))
        return "missing or malformed \"subtype\"";
    if (!readFourCharCode(plist_dict_get_item(dict, "manufacturer"), entry.description.componentManufacturer))
        return "missing or malformed \"manufacturer\"";
    if (!readString(plist_dict_get_item(dict, "name"), entry.name)) return "missing \"name\"";
    if (!readString(plist_dict_get_item(dict, "factoryFunction"), entry.factoryFunction) ||
        entry.factoryFunction.empty())
        return "missing \"factoryFunction\"";
    plist_t version = plist_dict_get_item(dict, "version");
    if (version && !readUInt32(version, entry.version)) return "malformed \"version\"";
    return {};
}

}  // namespace

std::string readComponentBundle(const std::string& bundlePath, BundleInfo& out) {
    const std::string plistPath = bundlePath + "/Contents/Info.plist";
    std::ifstream file(plistPath, std::ios::binary);
    if (!file) return "cannot read Contents/Info.plist";
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return "Contents/Info.plist is empty or too large";

    plist_t rootNode = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &rootNode);
    PlistPtr root(rootNode);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return "Contents/Info.plist is not a property list dictionary";

    std::string executable;
    if (!readString(plist_dict_get_item(root.get(), "CFBundleExecutable"), executable) || executable.empty() ||
        executable.find('/') != std::string::npos)
        return "missing or malformed CFBundleExecutable";

    plist_t components = plist_dict_get_item(root.get(), "AudioComponents");
    if (!components || plist_get_node_type(components) != PLIST_ARRAY || plist_array_get_size(components) == 0)
        return "no AudioComponents array";

    BundleInfo info;
    info.executablePath = bundlePath + "/Contents/" + kBundleBinaryFolder + "/" + executable + ".so";
    const uint32_t count = plist_array_get_size(components);
    for (uint32_t i = 0; i < count; ++i) {
        ComponentEntry entry;
        std::string error = readEntry(plist_array_get_item(components, i), entry);
        if (!error.empty()) return "AudioComponents entry " + std::to_string(i) + ": " + error;
        info.components.push_back(std::move(entry));
    }
    out = std::move(info);
    return {};
}

}  // namespace qsd::toolbox
