/*
 * Reads an editor configuration property list into EffectConfig. readEffectConfig loads the list
 * through readConfigPropertyList, takes the metadata, then the clumps and their parameters through
 * readParameter, and then the presets through readConfigPresets. Every look-up goes through Node,
 * which wraps a CoreFoundation reference without owning it and answers empty, zero or null for a
 * missing key or a value of the wrong type. Validation is therefore done on the values read, and
 * the first problem stops reading with one "path: what" line. Presets come in the order of the
 * drawer entries, followed by any preset no entry names.
 */
#include "EffectConfig.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>

#include <set>

#include "model/QSDValueFormat.h"

namespace qsd::config {
namespace {

// Typed look-ups that answer nothing for a missing key or a value of another type, so a
// malformed configuration is reported by what it lacks rather than crashing the tool.
class Node {
public:
    // Holds a borrowed reference, valid only while the property list it came from is alive.
    explicit Node(CFTypeRef ref = nullptr) : mRef(ref) {}

    // Any non-dictionary answers an empty Node, so a chain such as root["a"]["b"] through a
    // missing level ends in an empty Node.
    Node operator[](const char* key) const {
        if (!is(CFDictionaryGetTypeID())) return Node();
        CFOwned<CFStringRef> k(CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8));
        return Node(CFDictionaryGetValue(static_cast<CFDictionaryRef>(mRef), k.get()));
    }
    // A non-array counts as zero, so loops over a missing array run no times.
    long count() const { return is(CFArrayGetTypeID()) ? CFArrayGetCount(static_cast<CFArrayRef>(mRef)) : 0; }
    Node at(long i) const {
        return Node(is(CFArrayGetTypeID()) ? CFArrayGetValueAtIndex(static_cast<CFArrayRef>(mRef), i) : nullptr);
    }
    bool exists() const { return mRef != nullptr; }
    bool isDictionary() const { return is(CFDictionaryGetTypeID()); }
    // Booleans count as numbers, so a flag stored as true or false reads as 1 or 0.
    bool isNumber() const { return is(CFNumberGetTypeID()) || is(CFBooleanGetTypeID()); }

    // Uses the string's internal UTF-8 pointer when CoreFoundation has one. Otherwise it copies
    // into a buffer sized for the longest UTF-8 form plus a terminator and trims at the first NUL.
    std::string text() const {
        if (!is(CFStringGetTypeID())) return "";
        auto s = static_cast<CFStringRef>(mRef);
        if (const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return p;
        const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
        std::string buffer(static_cast<size_t>(size), '\0');
        if (!CFStringGetCString(s, buffer.data(), size, kCFStringEncodingUTF8)) return "";
        buffer.resize(buffer.find('\0'));
        return buffer;
    }
    // The argument is returned unchanged when the value is neither a number nor a boolean.
    double number(double absent = 0) const {
        double x = absent;
        if (is(CFNumberGetTypeID()))
            CFNumberGetValue(static_cast<CFNumberRef>(mRef), kCFNumberDoubleType, &x);
        else if (is(CFBooleanGetTypeID()))
            x = CFBooleanGetValue(static_cast<CFBooleanRef>(mRef)) ? 1 : 0;
        return x;
    }
    // Any nonzero number is true, so a missing key reads false and 2 reads true.
    bool flag() const { return number() != 0; }
    // An element that is not a string becomes "", so positions still match the array's indexes.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (long i = 0; i < count(); ++i) out.push_back(at(i).text());
        return out;
    }
    CFTypeRef ref() const { return mRef; }

private:
    // Checks for null first, so every query on an empty Node is answered without touching
    // CoreFoundation.
    bool is(CFTypeID type) const { return mRef && CFGetTypeID(mRef) == type; }
    CFTypeRef mRef;
};

// Fields that are missing keep ConfigParameter's defaults. A unit outside the set also keeps its
// default, so "Volts" reads as "Percent". pid is truncated, so 3.9 becomes 3.
ConfigParameter readParameter(Node p) {
    ConfigParameter out;
    out.pid = static_cast<long>(p["pid"].number());
    out.codename = p["codesafeName"].text();
    out.name = p["name"].text();
    static const std::set<std::string> units = {"Indexed",      "Percent", "Boolean", "Degrees",
                                                "Decibels",     "Hertz",   "BPM",     "Pan",
                                                "Milliseconds", "Generic", "Note",    "DecibelsPerOctave"};
    if (units.count(p["unit"].text())) out.unit = p["unit"].text();
    out.unitSymbol = p["unitSymbol"].text();
    out.formatString = p["formatString"].text();
    out.stringValues = p["stringValues"].texts();
    out.minValue = p["minValue"].number();
    out.maxValue = p["maxValue"].number();
    out.initialValue = p["initialValue"].number();
    out.logarithmic = p["logarithmic"].flag();
    out.substituteOffForMinimum = p["substituteOffForMinimum"].flag();
    out.showsNegativeInfinity = p["showsNegativeInfinity"].flag();
    return out;
}

// The drawer's entries in order, each preset with the innermost section that holds it.
void collectPresetOrder(Node entries, const std::string& section, std::vector<std::pair<long, std::string>>& out) {
    // An entry's "section" replaces the inherited title for itself and everything nested under it.
    // For example, a section "Drums" holding {presetID 3} adds (3, "Drums"). An entry with no
    // number adds nothing but is still searched.
    for (long i = 0; i < entries.count(); ++i) {
        Node entry = entries.at(i);
        std::string title = section;
        if (entry["section"].exists()) title = entry["section"].text();
        if (entry["presetID"].isNumber()) out.emplace_back(static_cast<long>(entry["presetID"].number()), title);
        collectPresetOrder(entry["presets"], title, out);
    }
}

// Always answers false, so callers can fail and return in one statement.
bool fail(std::string& error, const std::string& path, const std::string& what) {
    error = path + ": " + what;
    return false;
}

}  // namespace

// Returns the first match in clump order; readEffectConfig rejects repeated codenames. The pointer
// stays valid only while clumps is unchanged.
const ConfigParameter* EffectConfig::parameter(const std::string& codename) const {
    for (const auto& clump : clumps)
        for (const auto& p : clump.parameters)
            if (p.codename == codename) return &p;
    return nullptr;
}

const double* ConfigPreset::value(const std::string& codename) const {
    for (const auto& [name, v] : values)
        if (name == codename) return &v;
    return nullptr;
}

// reason is cleared on every call and filled only when the reader gave an error object. A null
// result with an empty reason means no description was given.
CFOwned<CFPropertyListRef> readConfigPropertyList(const std::string& path, std::string& reason) {
    CFOwned<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), false));
    CFOwned<CFErrorRef> cfError;
    CFOwned<CFPropertyListRef> plist(QSDCFPropertyListCreateWithContentsOfURL(
        kCFAllocatorDefault, url, kCFPropertyListImmutable, nullptr, cfError.out()));
    reason.clear();
    if (!plist && cfError) {
        CFOwned<CFStringRef> description(CFErrorCopyDescription(cfError));
        reason = Node(description.get()).text();
    }
    return plist;
}

// Names and value sets are paired by index, so a count mismatch answers false before anything is
// appended. Presets are appended, not replaced.
bool readConfigPresets(CFPropertyListRef config, std::vector<ConfigPreset>& presets) {
    Node root(config);
    Node table = root["presets"];
    Node names = table["stringValues"], values = table["values"];
    if (names.count() != values.count()) return false;
    std::vector<std::pair<long, std::string>> order;
    collectPresetOrder(root["categorizedPresets"]["sections"], "", order);
    // Presets that no drawer entry names still belong to the effect, after the others.
    std::set<long> listed;
    for (const auto& entry : order) listed.insert(entry.first);
    // Ids that no drawer entry names are added in id order with section "".
    for (long id = 0; id < names.count(); ++id)
        if (!listed.count(id)) order.emplace_back(id, "");
    listed.clear();
    for (const auto& [id, section] : order) {
        // Skips ids out of range and any repeat, so the first drawer position wins. With three
        // names and a drawer listing 2, 0, 2, the order is 2, 0, 1.
        if (id < 0 || id >= names.count() || !listed.insert(id).second) continue;
        ConfigPreset preset{names.at(id).text(), section, {}, id};
        Node set = values.at(id);
        // A value set that is not a dictionary leaves the preset with no values.
        if (set.isDictionary()) {
            auto dict = static_cast<CFDictionaryRef>(set.ref());
            const CFIndex n = CFDictionaryGetCount(dict);
            std::vector<const void*> keys(static_cast<size_t>(n)), entries(static_cast<size_t>(n));
            CFDictionaryGetKeysAndValues(dict, keys.data(), entries.data());
            // Only numeric entries are kept, so entries of any other type are absent from values.
            // A key that is not a string reads as "".
            for (CFIndex k = 0; k < n; ++k)
                if (Node(entries[k]).isNumber())
                    preset.values.emplace_back(Node(keys[k]).text(), Node(entries[k]).number());
        }
        presets.push_back(std::move(preset));
    }
    return true;
}

bool readEffectConfig(const std::string& path, EffectConfig& config, std::string& error) {
    std::string reason;
    CFOwned<CFPropertyListRef> plist = readConfigPropertyList(path, reason);
    // An empty reason becomes "not a property list" so the message always gives a cause.
    if (!plist)
        return fail(error, path,
                    "cannot read the editor configuration (" + (reason.empty() ? "not a property list" : reason) + ")");
    Node root(plist.get());
    Node metadata = root["metadata"];
    config.classPrefix = metadata["classPrefix"].text();
    config.version = metadata["version"].text();
    config.pluginName = metadata["pluginName"].text();
    config.pluginLongName = metadata["pluginLongName"].text();
    // pluginName is read but not required.
    for (const char* key : {"classPrefix", "version", "pluginLongName"})
        if (metadata[key].text().empty()) return fail(error, path, std::string("no metadata \"") + key + "\"");

    // seen spans all clumps, so the same codename in two different clumps is also rejected.
    std::set<std::string> seen;
    Node clumps = root["clumps"];
    for (long i = 0; i < clumps.count(); ++i) {
        ConfigClump clump;
        clump.name = clumps.at(i)["metadata"]["name"].text();
        clump.clumpType = clumps.at(i)["metadata"]["clumpType"].text();
        // A missing or unrecognised clumpType becomes "Normal".
        if (clump.clumpType != "Advanced" && clump.clumpType != "PowerBox") clump.clumpType = "Normal";
        Node parameters = clumps.at(i)["parameters"];
        for (long j = 0; j < parameters.count(); ++j) {
            ConfigParameter p = readParameter(parameters.at(j));
            if (p.codename.empty() || p.name.empty())
                return fail(error, path, "a parameter of clump \"" + clump.name + "\" has no codesafeName or name");
            // An empty format string is allowed. Only a non-empty one must pass the value-format
            // rule.
            if (!p.formatString.empty() && !QSDIsSafeValueFormat(p.formatString))
                return fail(error, path,
                            "parameter " + p.codename + ": formatString \"" + p.formatString +
                                "\" is not one floating-point conversion with width and precision of at most " +
                                std::to_string(kQSDValueFormatMaxField));
            if (!seen.insert(p.codename).second)
                return fail(error, path, "parameter " + p.codename + " is listed twice");
            clump.parameters.push_back(std::move(p));
        }
        config.clumps.push_back(std::move(clump));
    }
    // Catches a configuration whose clumps are absent or all empty.
    if (seen.empty()) return fail(error, path, "no parameters");

    // Presets are read last, from the same property list, which is still alive here.
    if (!readConfigPresets(plist.get(), config.presets))
        return fail(error, path, "preset names and value sets differ in number");
    return true;
}

}  // namespace qsd::config
