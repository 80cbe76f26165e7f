// Mirrored mapping: one memory file mapped twice, back to back, inside a reservation of twice its
// size, so an access that runs off the end of the first mapping lands at the start of the ring.
#include "TPCircularBuffer.h"
#include "TPCircularBufferFaults.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uint64_t kMaxLength = uint64_t{1} << 30;

std::atomic<uint32_t> gInitCalls{0};
std::atomic<uint32_t> gFailAtCall{0};  // the call number that fails; 0 = none

// True when this call is the one a test armed to fail (it then disarms).
bool injectedFailure() {
    const uint32_t call = gInitCalls.fetch_add(1, std::memory_order_relaxed) + 1;
    uint32_t armed = gFailAtCall.load(std::memory_order_relaxed);
    return armed != 0 && armed == call && gFailAtCall.compare_exchange_strong(armed, 0, std::memory_order_relaxed);
}

void resetFields(TPCircularBuffer* buffer) {
    buffer->buffer = nullptr;
    buffer->length = 0;
    buffer->tail = 0;
    buffer->head = 0;
    buffer->fillCount.store(0, std::memory_order_relaxed);
}

}  // namespace

void qsd::test::failRingInitAt(uint32_t nth) {
    gFailAtCall.store(nth == 0 ? 0 : gInitCalls.load(std::memory_order_relaxed) + nth, std::memory_order_relaxed);
}

uint32_t qsd::test::ringInitCount() { return gInitCalls.load(std::memory_order_relaxed); }

namespace {

bool initRing(TPCircularBuffer* buffer, uint32_t length, bool populate) {
    resetFields(buffer);
    if (injectedFailure()) return false;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    const uint64_t pageSize = static_cast<uint64_t>(page);
    const uint64_t wanted = length == 0 ? 1 : length;
    const uint64_t size = (wanted + pageSize - 1) / pageSize * pageSize;
    if (size > kMaxLength) return false;

    const int fd = memfd_create("qsd-ring", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* reserved = MAP_FAILED;
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (ok) {
        reserved = mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ok = reserved != MAP_FAILED;
    }
    char* base = static_cast<char*>(reserved);
    // MAP_POPULATE maps the pages in now, so the render thread takes no page fault on first touch.
    const int flags = MAP_SHARED | MAP_FIXED | (populate ? MAP_POPULATE : 0);
    for (uint64_t half = 0; ok && half < 2; ++half) {
        void* at = mmap(base + half * size, size, PROT_READ | PROT_WRITE, flags, fd, 0);
        ok = at == base + half * size;
    }
    close(fd);  // the mappings keep the memory alive
    if (!ok) {
        if (reserved != MAP_FAILED) munmap(reserved, 2 * size);
        return false;
    }
    buffer->buffer = base;
    buffer->length = static_cast<uint32_t>(size);
    return true;
}

}  // namespace

bool TPCircularBufferInit(TPCircularBuffer* buffer, uint32_t length) { return initRing(buffer, length, true); }

bool TPCircularBufferInitUnpopulated(TPCircularBuffer* buffer, uint32_t length) {
    return initRing(buffer, length, false);
}

void TPCircularBufferCleanup(TPCircularBuffer* buffer) {
    if (buffer->buffer) munmap(buffer->buffer, 2 * uint64_t{buffer->length});
    resetFields(buffer);
}
