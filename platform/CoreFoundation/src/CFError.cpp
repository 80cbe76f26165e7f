// Errors with a domain, a code and user information.
#include "CFRuntime.h"

#include <cstring>

extern "C" {
// The error domains and the user-info keys, as constant strings.
const CFStringRef kCFErrorDomainPOSIX = CFSTR("NSPOSIXErrorDomain");
const CFStringRef kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");
const CFStringRef kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");
const CFStringRef kCFErrorLocalizedDescriptionKey = CFSTR("NSLocalizedDescription");
const CFStringRef kCFErrorDescriptionKey = CFSTR("NSDescription");
const CFStringRef kCFErrorUnderlyingErrorKey = CFSTR("NSUnderlyingError");
const CFStringRef kCFErrorFilePathKey = CFSTR("NSFilePath");
}

// The error owns one reference to its domain and one to its user info. CFErrorCreate gives it
// copies, and the destructor releases them.
struct __CFError final : qsdcf::CFObject {
    __CFError(CFStringRef domain, CFIndex code, CFDictionaryRef userInfo)
        : domain(domain), code(code), userInfo(userInfo) {}
    ~__CFError() override {
        CFRelease(domain);
        CFRelease(userInfo);
    }
    CFTypeID typeID() const override { return qsdcf::kTypeError; }
    bool equals(const CFObject& other) const override {
        const auto& o = static_cast<const __CFError&>(other);
        return code == o.code && CFEqual(domain, o.domain) && CFEqual(userInfo, o.userInfo);
    }
    CFHashCode hash() const override { return static_cast<CFHashCode>(code); }
    std::string description() const override {
        // A string under the localized description key wins, then one under the description key.
        // Any other value type falls through to the generic text.
        for (CFStringRef key : {kCFErrorLocalizedDescriptionKey, kCFErrorDescriptionKey}) {
            CFTypeRef text = CFDictionaryGetValue(userInfo, key);
            if (qsdcf::isType(text, qsdcf::kTypeString))
                return std::string(qsdcf::stringText(static_cast<CFStringRef>(text)));
        }
        std::string text = "The operation couldn\u2019t be completed. (" + std::string(qsdcf::stringText(domain)) +
                           " error " + std::to_string(code);
        // Only POSIX codes from 1 to 4095 get the system's message text. For example, POSIX error
        // 2 produces "(NSPOSIXErrorDomain error 2 - " followed by that text and ".)".
        if (CFEqual(domain, kCFErrorDomainPOSIX) && code > 0 && code < 4096) {
            char buffer[256];
            // The result is used as a char pointer, as the GNU form of strerror_r returns. That
            // text may or may not be stored in buffer.
            text += std::string(" - ") + strerror_r(static_cast<int>(code), buffer, sizeof buffer);
        }
        return text + ".)";
    }

    const CFStringRef domain;
    const CFIndex code;
    const CFDictionaryRef userInfo;  // never NULL
};

namespace qsdcf {

// The description becomes the only user-info entry, under kCFErrorDescriptionKey. The string and
// dictionary references made here are released once the dictionary and the error hold their own.
CFErrorRef makeError(CFStringRef domain, CFIndex code, const std::string& description) {
    CFStringRef text = makeString(sanitizeUTF8(description));
    const void* keys[] = {kCFErrorDescriptionKey};
    const void* values[] = {text};
    CFDictionaryRef info =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFRelease(text);
    CFErrorRef error = CFErrorCreate(nullptr, domain, code, info);
    CFRelease(info);
    return error;
}

}  // namespace qsdcf

using namespace qsdcf;

extern "C" {

CFTypeID CFErrorGetTypeID(void) { return kTypeError; }

CFErrorRef CFErrorCreate(CFAllocatorRef, CFStringRef domain, CFIndex code, CFDictionaryRef userInfo) {
    QSDCheck("CFErrorCreate", isType(domain, kTypeString));
    // The domain is copied and the user info copied, or merely retained when it is immutable.
    // Passing NULL user info gives an empty dictionary, so userInfo is never NULL.
    CFStringRef ownDomain = CFStringCreateCopy(nullptr, domain);
    CFDictionaryRef info = userInfo ? CFDictionaryCreateCopy(nullptr, userInfo)
                                    : CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    return new __CFError(ownDomain, code, info);
}

CFStringRef CFErrorGetDomain(CFErrorRef err) { return as<__CFError>(err, kTypeError, "CFErrorGetDomain")->domain; }

CFIndex CFErrorGetCode(CFErrorRef err) { return as<__CFError>(err, kTypeError, "CFErrorGetCode")->code; }

CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err) {
    // The caller receives an extra retain and must release it.
    return static_cast<CFDictionaryRef>(CFRetain(as<__CFError>(err, kTypeError, "CFErrorCopyUserInfo")->userInfo));
}

CFStringRef CFErrorCopyDescription(CFErrorRef err) {
    return makeString(as<__CFError>(err, kTypeError, "CFErrorCopyDescription")->description());
}

}  // extern "C"
