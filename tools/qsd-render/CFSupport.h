// Small helpers for the CoreFoundation calls qsd-render makes: ownership and text conversion.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <utility>

namespace qsd::render {

// Owns one reference (Create or Copy rule) and releases it.
template <typename Ref>
class CFOwned {
public:
    CFOwned() = default;
    explicit CFOwned(Ref ref) : mRef(ref) {}
    CFOwned(const CFOwned&) = delete;
    CFOwned& operator=(const CFOwned&) = delete;
    CFOwned(CFOwned&& other) noexcept : mRef(std::exchange(other.mRef, nullptr)) {}
    CFOwned& operator=(CFOwned&& other) noexcept {
        if (this != &other) {
            reset();
            mRef = std::exchange(other.mRef, nullptr);
        }
        return *this;
    }
    ~CFOwned() { reset(); }
    void reset() {
        if (mRef) CFRelease(mRef);
        mRef = nullptr;
    }
    Ref get() const { return mRef; }
    Ref* out() {
        reset();
        return &mRef;
    }
    explicit operator bool() const { return mRef != nullptr; }

private:
    Ref mRef = nullptr;
};

std::string stringFromCF(CFStringRef s);        // "" for NULL or a non-string
CFStringRef createCFString(const std::string& s);  // Create rule
CFURLRef createFileURL(const std::string& path);   // Create rule
// A CFError's description, or fallback when there is none.
std::string describeError(CFErrorRef error, const std::string& fallback);

// The Info.plist value for key when it is a string, else "".
std::string infoString(CFDictionaryRef info, const char* key);

}  // namespace qsd::render
