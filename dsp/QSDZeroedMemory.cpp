#include "QSDZeroedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "QSDZeroedArray.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; an older system answers EINVAL and pages are written instead
#endif

namespace {

thread_local QSDZeroedMemory* tCollecting = nullptr;

std::uintptr_t pageSize() {
    static const std::uintptr_t size = [] {
        const long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? std::uintptr_t(s) : std::uintptr_t{4096};
    }();
    return size;
}

// Writes back one byte of the array read from each page it covers: the write faults the page in
// writable (a read alone would map the shared zero page), and bytes outside the array are never
// accessed, so heap neighbours on the same page are left alone.
void writeEveryPage(void* memory, std::size_t bytes) noexcept {
    const std::uintptr_t page = pageSize();
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t end = begin + bytes;
    for (std::uintptr_t p = begin & ~(page - 1); p < end; p += page) {
        auto* byte = reinterpret_cast<volatile unsigned char*>(std::max(p, begin));
        *byte = *byte;
    }
}

}  // namespace

QSDZeroedMemory::Collect::Collect(QSDZeroedMemory& memory) : mOuter(tCollecting) { tCollecting = &memory; }

QSDZeroedMemory::Collect::~Collect() { tCollecting = mOuter; }

void QSDZeroedMemory::touch() noexcept {
    for (const Span& span : mSpans) {
        if (span.bytes == 0) continue;
        // A mapping of its own is page aligned and all ours: one advice faults it in at once (huge
        // pages where they were advised and granted).
        const bool mapping =
            span.bytes >= qsd::kZeroedMappingFrom && reinterpret_cast<std::uintptr_t>(span.memory) % pageSize() == 0;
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
    if (tCollecting) tCollecting->mSpans.push_back({memory, bytes});
}

void QSDZeroedMemory::noteReleased(void* memory) noexcept {
    if (!tCollecting) return;
    std::vector<Span>& spans = tCollecting->mSpans;
    // Set-ups that replace an array replace the one they made last: search from the back.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->memory == memory) {
            spans.erase(std::next(it).base());
            return;
        }
    }
}
