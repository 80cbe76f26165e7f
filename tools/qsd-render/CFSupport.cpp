#include "CFSupport.h"

#include <vector>

namespace qsd::render {

std::string stringFromCF(CFStringRef s) {
    if (!s || CFGetTypeID(s) != CFStringGetTypeID()) return "";
    if (const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return p;
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::vector<char> buf(static_cast<size_t>(size));
    return CFStringGetCString(s, buf.data(), size, kCFStringEncodingUTF8) ? std::string(buf.data()) : std::string();
}

CFStringRef createCFString(const std::string& s) {
    return CFStringCreateWithCString(kCFAllocatorDefault, s.c_str(), kCFStringEncodingUTF8);
}

CFURLRef createFileURL(const std::string& path) {
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), false);
}

std::string describeError(CFErrorRef error, const std::string& fallback) {
    if (!error) return fallback;
    CFOwned<CFStringRef> description(CFErrorCopyDescription(error));
    const std::string text = stringFromCF(description.get());
    return text.empty() ? fallback : text;
}

std::string infoString(CFDictionaryRef info, const char* key) {
    if (!info) return "";
    CFOwned<CFStringRef> cfKey(createCFString(key));
    const void* value = CFDictionaryGetValue(info, cfKey.get());
    return stringFromCF(static_cast<CFStringRef>(value));
}

}  // namespace qsd::render
