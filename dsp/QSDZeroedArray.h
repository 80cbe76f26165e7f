// Zero-filled arrays for a processor's long-lived state, taken from the system already zero. A large
// array is a fresh mapping of its own, whose pages cost nothing until first used: an instance that
// is built but does not play (the idle one of an HQ pair) never pays for its memory, and nothing is
// cleared that is already zero. Smaller arrays come from the slab of the owner's collection when one
// collects (see QSDZeroedMemory.h), else from calloc. Under the address and thread
// sanitizers every array comes from calloc, so the sanitizers watch them all. Whoever builds an
// instance lists its arrays (QSDZeroedMemory) and touches them before the instance first plays, so
// the render thread never pays a first touch.
//
// Threads: allocation and release in the owner's init/cleanup (they call the system).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace qsd {

// Arrays of this many bytes and more are mappings of their own...
inline constexpr std::size_t kZeroedMappingFrom = 16 * 1024;
// ...except that, while an owner collects its arrays, those up to this many bytes are carved from
// its slab (a system call each would cost more than the array).
inline constexpr std::size_t kZeroedCarvedUpTo = 64 * 1024;

// bytes zero bytes (at least 16-byte aligned; a mapping is page aligned). Throws std::bad_alloc.
void* allocateZeroed(std::size_t bytes);
// Releases what allocateZeroed(bytes) answered, with the same bytes; null is ignored.
void releaseZeroed(void* memory, std::size_t bytes) noexcept;

}  // namespace qsd

// An owning array of count zeroed elements (a unique_ptr<T[]> that knows its size).
template <typename T>
class QSDZeroedArray {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "all-zero bytes must be a valid, zero element");

public:
    QSDZeroedArray() = default;
    explicit QSDZeroedArray(std::size_t count)
        : mData(static_cast<T*>(qsd::allocateZeroed(count * sizeof(T)))), mCount(count) {}
    ~QSDZeroedArray() { reset(); }
    QSDZeroedArray(QSDZeroedArray&& other) noexcept
        : mData(std::exchange(other.mData, nullptr)), mCount(std::exchange(other.mCount, 0)) {}
    QSDZeroedArray& operator=(QSDZeroedArray&& other) noexcept {
        if (this != &other) {
            reset();
            mData = std::exchange(other.mData, nullptr);
            mCount = std::exchange(other.mCount, 0);
        }
        return *this;
    }
    QSDZeroedArray(const QSDZeroedArray&) = delete;
    QSDZeroedArray& operator=(const QSDZeroedArray&) = delete;

    void reset() noexcept {
        qsd::releaseZeroed(mData, mCount * sizeof(T));
        mData = nullptr;
        mCount = 0;
    }

    T* get() const { return mData; }
    T* data() const { return mData; }
    std::size_t size() const { return mCount; }
    T* begin() const { return mData; }
    T* end() const { return mData + mCount; }
    T& operator[](std::size_t i) const { return mData[i]; }
    explicit operator bool() const { return mData != nullptr; }

private:
    T* mData = nullptr;
    std::size_t mCount = 0;
};
