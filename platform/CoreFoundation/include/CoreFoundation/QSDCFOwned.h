// C++ callers' owning handle for one CoreFoundation reference (not in the original API): holds what
// a Create or Copy call answered and releases it at scope end.
#pragma once
#include <CoreFoundation/CFBase.h>

#include <utility>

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
    operator Ref() const { return mRef; }  // hands the reference to calls that do not take it over
    explicit operator bool() const { return mRef != nullptr; }
    // For calls that answer a new reference through a pointer; drops the one held first.
    Ref* out() {
        reset();
        return &mRef;
    }

private:
    Ref mRef = nullptr;
};
