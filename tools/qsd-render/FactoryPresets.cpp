#include "FactoryPresets.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cctype>
#include <map>

#include "CFSupport.h"

namespace qsd::render {
namespace {

template <class T>
T typed(CFTypeRef value, CFTypeID type) {
    return value && CFGetTypeID(value) == type ? (T)value : nullptr;
}
CFTypeRef lookUp(CFDictionaryRef d, const char* key) {
    CFStringRef k = createCFString(key);
    CFTypeRef value = d ? CFDictionaryGetValue(d, k) : nullptr;
    CFRelease(k);
    return value;
}
double numberValue(CFTypeRef value) {
    double x = 0;
    if (auto n = typed<CFNumberRef>(value, CFNumberGetTypeID()))
        CFNumberGetValue(n, kCFNumberDoubleType, &x);
    else if (auto b = typed<CFBooleanRef>(value, CFBooleanGetTypeID()))
        x = CFBooleanGetValue(b) ? 1 : 0;
    return x;
}

// Section titles by preset number, from the drawer's entries (nested entries take the innermost).
void collectSections(CFArrayRef entries, const std::string& section, std::map<long, std::string>& out) {
    if (!entries) return;
    for (CFIndex i = 0; i < CFArrayGetCount(entries); ++i) {
        auto entry = typed<CFDictionaryRef>(CFArrayGetValueAtIndex(entries, i), CFDictionaryGetTypeID());
        if (!entry) continue;
        std::string title = section;
        if (auto s = typed<CFStringRef>(lookUp(entry, "section"), CFStringGetTypeID())) title = stringFromCF(s);
        if (CFTypeRef id = lookUp(entry, "presetID")) out[(long)numberValue(id)] = title;
        collectSections(typed<CFArrayRef>(lookUp(entry, "presets"), CFArrayGetTypeID()), title, out);
    }
}

}  // namespace

FactoryPresetList readFactoryPresets(const std::string& bundlePath, const std::string& code) {
    FactoryPresetList result;
    const std::string path =
        bundlePath + "/Contents/Resources/QSD" + code + "_CocoaViewFactory.bundle/Contents/Resources/config.plist";
    CFURLRef url = createFileURL(path);
    CFErrorRef error = nullptr;
    CFPropertyListRef plist =
        QSDCFPropertyListCreateWithContentsOfURL(nullptr, url, kCFPropertyListImmutable, nullptr, &error);
    CFRelease(url);
    if (!plist) {
        result.error = "no factory presets: cannot read " + path + " (" + describeError(error, "unreadable") + ")";
        if (error) CFRelease(error);
        return result;
    }
    auto root = typed<CFDictionaryRef>(plist, CFDictionaryGetTypeID());
    auto table = typed<CFDictionaryRef>(lookUp(root, "presets"), CFDictionaryGetTypeID());
    auto names = typed<CFArrayRef>(lookUp(table, "stringValues"), CFArrayGetTypeID());
    auto values = typed<CFArrayRef>(lookUp(table, "values"), CFArrayGetTypeID());
    if (!names || !values || CFArrayGetCount(names) != CFArrayGetCount(values)) {
        result.error = "no factory presets in " + path;
        CFRelease(plist);
        return result;
    }
    std::map<long, std::string> sections;
    auto categorized = typed<CFDictionaryRef>(lookUp(root, "categorizedPresets"), CFDictionaryGetTypeID());
    collectSections(typed<CFArrayRef>(lookUp(categorized, "sections"), CFArrayGetTypeID()), "", sections);
    for (CFIndex i = 0; i < CFArrayGetCount(names); ++i) {
        FactoryPreset preset;
        preset.name = stringFromCF(typed<CFStringRef>(CFArrayGetValueAtIndex(names, i), CFStringGetTypeID()));
        preset.section = sections[(long)i];
        if (auto set = typed<CFDictionaryRef>(CFArrayGetValueAtIndex(values, i), CFDictionaryGetTypeID())) {
            const CFIndex n = CFDictionaryGetCount(set);
            std::vector<const void*> keys((size_t)n), entries((size_t)n);
            CFDictionaryGetKeysAndValues(set, keys.data(), entries.data());
            for (CFIndex k = 0; k < n; ++k)
                if (auto key = typed<CFStringRef>(keys[(size_t)k], CFStringGetTypeID()))
                    preset.values.emplace_back(stringFromCF(key), numberValue(entries[(size_t)k]));
        }
        result.presets.push_back(std::move(preset));
    }
    CFRelease(plist);
    return result;
}

const FactoryPreset* findFactoryPreset(const std::vector<FactoryPreset>& presets, std::string_view name) {
    auto lower = [](std::string_view s) {
        std::string t(s);
        for (char& c : t) c = (char)std::tolower((unsigned char)c);
        return t;
    };
    for (const auto& preset : presets)
        if (lower(preset.name) == lower(name)) return &preset;
    return nullptr;
}

}  // namespace qsd::render
