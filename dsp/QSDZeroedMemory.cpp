#include "QSDZeroedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#include "QSDZeroedArray.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; an older system answers EINVAL and pages are written instead
#endif

namespace {

thread_local QSDZeroedMemory::Collect* tCollecting = nullptr;

// A slab: one fresh anonymous mapping that small arrays are carved from, front to back (memory
// released is not carved again: it was written, and carving hands out zeros). The mapping goes back
// to the system when its last array is released and no Collect carves from it any more.
constexpr std::size_t kSlabBytes = std::size_t{2} << 20;  // one huge page; untouched pages cost nothing
constexpr std::size_t kCarveAlignment = 64;               // a cache line: no two arrays share one

struct Slab {
    std::uintptr_t begin = 0;
    std::size_t bytes = 0;
    std::size_t used = 0;
    std::size_t live = 0;  // arrays carved and not yet released
    bool carving = true;   // a Collect still carves from it
};

// Every slab by its first address, for the release of an array to find its slab from any thread.
struct Slabs {
    std::mutex lock;
    std::map<std::uintptr_t, Slab> byBegin;
};
Slabs& slabs() {
    static Slabs* const all = new Slabs;  // never destroyed: arrays may be released at exit
    return *all;
}

// Unmaps a slab nothing uses any more; call with the lock held.
void dropIfUnused(std::map<std::uintptr_t, Slab>& byBegin, std::map<std::uintptr_t, Slab>::iterator it) noexcept {
    if (it->second.carving || it->second.live > 0) return;
    munmap(reinterpret_cast<void*>(it->second.begin), it->second.bytes);
    byBegin.erase(it);
}

// A fresh slab; with hugePages aligned to its size and advised to take a huge page (an advice: the
// system may still give small ones).
void* mapSlab(bool hugePages) noexcept {
    const std::size_t span = hugePages ? 2 * kSlabBytes : kSlabBytes;
    void* mapping = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    if (!hugePages) return mapping;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (begin + kSlabBytes - 1) & ~(kSlabBytes - 1);
    if (aligned > begin) munmap(mapping, aligned - begin);
    if (aligned + kSlabBytes < begin + span)
        munmap(reinterpret_cast<void*>(aligned + kSlabBytes), begin + span - aligned - kSlabBytes);
    madvise(reinterpret_cast<void*>(aligned), kSlabBytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

std::uintptr_t pageSize() {
    static const std::uintptr_t size = [] {
        const long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? std::uintptr_t(s) : std::uintptr_t{4096};
    }();
    return size;
}

// Adds zero to one byte of the array on each page it covers, as one atomic operation: the write
// faults the page in writable (a read alone would map the shared zero page), a store another thread
// makes meanwhile (a reset of the instance from the host's thread) is never undone, as a read and
// write-back could, and bytes outside the array are never accessed, so heap neighbours on the same
// page are left alone.
void writeEveryPage(void* memory, std::size_t bytes) noexcept {
    const std::uintptr_t page = pageSize();
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t end = begin + bytes;
    for (std::uintptr_t p = begin & ~(page - 1); p < end; p += page)
        std::atomic_ref<unsigned char>(*reinterpret_cast<unsigned char*>(std::max(p, begin)))
            .fetch_add(0, std::memory_order_relaxed);
}

}  // namespace

QSDZeroedMemory::Collect::Collect(QSDZeroedMemory& memory, bool usedAtOnce)
    : mMemory(memory), mOuter(tCollecting), mHugePages(usedAtOnce) {
    tCollecting = this;
}

QSDZeroedMemory::Collect::~Collect() {
    tCollecting = mOuter;
    if (!mSlab) return;
    Slabs& all = slabs();
    std::lock_guard<std::mutex> hold(all.lock);
    const auto it = all.byBegin.find(static_cast<Slab*>(mSlab)->begin);
    it->second.carving = false;
    dropIfUnused(all.byBegin, it);
}

void QSDZeroedMemory::touch() noexcept {
    for (const Span& span : mSpans) {
        if (span.bytes == 0) continue;
        // A mapping of its own (a large array, a delay line's ring) is page aligned and all ours:
        // one advice faults it in at once (huge pages where they were advised and granted) without
        // reading or writing a byte, so nothing the host's thread writes meanwhile is touched.
        const bool mapping = reinterpret_cast<std::uintptr_t>(span.memory) % pageSize() == 0 &&
                             (span.bytes >= qsd::kZeroedMappingFrom || span.bytes % pageSize() == 0);
        if (mapping && madvise(span.memory, span.bytes, MADV_POPULATE_WRITE) == 0) continue;
        writeEveryPage(span.memory, span.bytes);
    }
    mSpans.clear();
}

void QSDZeroedMemory::append(QSDZeroedMemory&& other) {
    if (mSpans.empty()) {
        mSpans = std::move(other.mSpans);
    } else {
        mSpans.insert(mSpans.end(), other.mSpans.begin(), other.mSpans.end());
    }
    other.mSpans.clear();
}

std::size_t QSDZeroedMemory::bytes() const {
    std::size_t total = 0;
    for (const Span& span : mSpans) total += span.bytes;
    return total;
}

bool QSDZeroedMemory::collecting() noexcept { return tCollecting != nullptr; }

void QSDZeroedMemory::noteAllocated(void* memory, std::size_t bytes) {
    if (tCollecting) tCollecting->mMemory.mSpans.push_back({memory, bytes});
}

void QSDZeroedMemory::noteReleased(void* memory) noexcept {
    if (!tCollecting) return;
    std::vector<Span>& spans = tCollecting->mMemory.mSpans;
    // Set-ups that replace an array replace the one they made last: search from the back.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->memory == memory) {
            spans.erase(std::next(it).base());
            return;
        }
    }
}

void* QSDZeroedMemory::carve(std::size_t bytes) noexcept {
    Collect* collect = tCollecting;
    if (!collect || bytes > kSlabBytes / 4) return nullptr;
    bytes = std::max<std::size_t>((bytes + kCarveAlignment - 1) & ~(kCarveAlignment - 1), kCarveAlignment);
    Slabs& all = slabs();
    std::lock_guard<std::mutex> hold(all.lock);
    auto* slab = static_cast<Slab*>(collect->mSlab);
    if (!slab || slab->bytes - slab->used < bytes) {
        void* mapping = mapSlab(collect->mHugePages);
        if (!mapping) return nullptr;
        const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
        try {
            Slab& fresh = all.byBegin[begin];
            fresh.begin = begin;
            fresh.bytes = kSlabBytes;
        } catch (...) {
            munmap(mapping, kSlabBytes);
            return nullptr;
        }
        if (slab) {
            // The old slab is carved from no more: it goes once its arrays have gone.
            const auto old = all.byBegin.find(slab->begin);
            old->second.carving = false;
            dropIfUnused(all.byBegin, old);
        }
        slab = &all.byBegin.find(begin)->second;
        collect->mSlab = slab;
    }
    void* memory = reinterpret_cast<void*>(slab->begin + slab->used);
    slab->used += bytes;
    ++slab->live;
    return memory;
}

bool QSDZeroedMemory::releaseCarved(void* memory) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    Slabs& all = slabs();
    std::lock_guard<std::mutex> hold(all.lock);
    auto it = all.byBegin.upper_bound(address);
    if (it == all.byBegin.begin()) return false;
    --it;
    if (address >= it->first + it->second.bytes) return false;
    --it->second.live;
    dropIfUnused(all.byBegin, it);
    return true;
}
