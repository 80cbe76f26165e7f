// Helpers of the CoreFoundation tests: string conversions (and the owning handle, CFOwned).
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

inline CFOwned<CFStringRef> cfString(const std::string& text) {
    return CFOwned<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
}

// The UTF-8 text of a string; "<null>" for NULL.
inline std::string utf8(CFStringRef s) {
    if (!s) return "<null>";
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string text(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(s, text.data(), size, kCFStringEncodingUTF8)) return "<unconvertible>";
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

inline std::string description(CFTypeRef cf) {
    CFOwned<CFStringRef> d(CFCopyDescription(cf));
    return utf8(d);
}

inline CFOwned<CFNumberRef> cfInt(long long v) {
    return CFOwned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberLongLongType, &v));
}
inline CFOwned<CFNumberRef> cfDouble(double v) {
    return CFOwned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberDoubleType, &v));
}

// Switches the process to a locale whose decimal mark is a comma: an installed one, else de_DE
// compiled with localedef into a temporary folder (removed at exit). false when neither works;
// the caller restores the locale with std::setlocale(LC_ALL, "C").
inline bool useCommaDecimalLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') return true;
    struct CompiledLocale {
        std::string folder;
        CompiledLocale() {
            char pattern[] = "/tmp/qsdcf-locale-XXXXXX";
            if (!mkdtemp(pattern)) return;
            folder = pattern;
            const std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder + "/de_DE.UTF-8/LC_NUMERIC"))
                folder.clear();
        }
        ~CompiledLocale() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
    };
    static CompiledLocale compiled;
    if (compiled.folder.empty()) return false;
    setenv("LOCPATH", compiled.folder.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") && std::localeconv()->decimal_point[0] == ',';
}
