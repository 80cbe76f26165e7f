#include "QSDZeroedArray.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "QSDZeroedMemory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnMappings = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif
#else
constexpr bool kOwnMappings = true;
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool mapped(std::size_t bytes) { return kOwnMappings && bytes >= qsd::kZeroedMappingFrom; }

bool carvable(std::size_t bytes) { return kOwnMappings && bytes <= qsd::kZeroedCarvedUpTo; }

void* allocate(std::size_t bytes) {
    // While an owner collects its arrays, they come from its slab (pages untouched until used):
    // calloc would clear each one, faulting in pages the owner may never use, and a mapping of its
    // own costs a system call.
    if (carvable(bytes))
        if (void* carved = QSDZeroedMemory::carve(bytes)) return carved;
    if (!mapped(bytes)) {
        void* memory = std::calloc(1, bytes > 0 ? bytes : 1);
        if (!memory) throw std::bad_alloc();
        return memory;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Large long-lived arrays take huge pages where the system grants them: far fewer faults.
    if (bytes >= kHugePage) madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

void release(void* memory, std::size_t bytes) noexcept {
    if (carvable(bytes) && QSDZeroedMemory::releaseCarved(memory)) return;
    if (mapped(bytes))
        munmap(memory, bytes);
    else
        std::free(memory);
}

}  // namespace

namespace qsd {

void* allocateZeroed(std::size_t bytes) {
    void* memory = allocate(bytes);
    try {
        QSDZeroedMemory::noteAllocated(memory, bytes);
    } catch (...) {
        release(memory, bytes);
        throw;
    }
    return memory;
}

void releaseZeroed(void* memory, std::size_t bytes) noexcept {
    if (!memory) return;
    QSDZeroedMemory::noteReleased(memory);
    release(memory, bytes);
}

}  // namespace qsd
