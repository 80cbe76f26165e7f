// Object model shared by the implementation files: every CF object is a CFObject with an atomic
// reference count; the C handles (CFStringRef, ...) point at the subclasses below.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#include <QSDCheck.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qsdcf {

enum TypeID : CFTypeID {
    kTypeString = 1,
    kTypeNumber,
    kTypeBoolean,
    kTypeData,
    kTypeArray,
    kTypeDictionary,
    kTypeDate,
    kTypeError,
    kTypeURL,
    kTypeBundle,
};

struct CFObject {
    explicit constexpr CFObject(bool immortal = false) : immortal(immortal) {}
    virtual ~CFObject() = default;
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;

    virtual CFTypeID typeID() const = 0;
    // Called only with another object of the same type id.
    virtual bool equals(const CFObject& other) const { return this == &other; }
    virtual CFHashCode hash() const { return reinterpret_cast<uintptr_t>(this) >> 4; }
    // Text for %@ and CFCopyDescription.
    virtual std::string description() const = 0;

    mutable std::atomic<int64_t> refCount{1};
    const bool immortal;
};

inline const CFObject* object(CFTypeRef cf) { return static_cast<const CFObject*>(cf); }

// Type-checked downcast: a handle of the wrong type is a contract failure naming the operation.
template <typename T>
inline T* as(CFTypeRef cf, CFTypeID type, const char* operation) {
    QSDCheck(operation, cf != nullptr);
    QSDCheck(operation, object(cf)->typeID() == type);
    return static_cast<T*>(const_cast<CFObject*>(object(cf)));
}

inline bool isType(CFTypeRef cf, CFTypeID type) { return cf != nullptr && object(cf)->typeID() == type; }

// FNV-1a, the hash of string and data contents.
inline CFHashCode hashBytes(const void* bytes, size_t length) {
    uint64_t h = 1469598103934665603ULL;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return static_cast<CFHashCode>(h);
}

std::string describe(CFTypeRef cf);  // "(null)" for NULL
// A nested description: continuation lines indented one level.
std::string indented(std::string text);

// Strings (CFString.cpp).
std::string_view stringText(CFStringRef s);  // the UTF-8 text
CFStringRef makeString(std::string utf8, bool isMutable = false);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitizeUTF8(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);
std::string formatString(std::string_view format, va_list* args);

// Errors (CFError.cpp): a new error of kCFErrorDomainCocoa with a description.
CFErrorRef makeError(CFStringRef domain, CFIndex code, const std::string& description);
inline void setError(CFErrorRef* out, CFStringRef domain, CFIndex code, const std::string& description) {
    if (out) *out = makeError(domain, code, description);
}

// The C locale, for formatting and parsing numbers regardless of the process locale.
struct CLocaleScope {
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    void* previous;
};

}  // namespace qsdcf
