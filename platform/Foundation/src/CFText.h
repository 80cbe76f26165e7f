// UTF-8 text of a CoreFoundation string, for the Foundation objects read through CoreFoundation.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#include <string>

inline std::string QSDTextOfCFString(CFStringRef string) {
    if (!string) return {};
    // The platform keeps its strings as UTF-8: read them in place (to the first NUL, as copied).
    if (const char* text = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) return text;
    const CFIndex length = CFStringGetLength(string);
    const CFIndex capacity = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
    std::string buffer((size_t)capacity, '\0');
    if (!CFStringGetCString(string, buffer.data(), capacity, kCFStringEncodingUTF8)) return {};
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}
