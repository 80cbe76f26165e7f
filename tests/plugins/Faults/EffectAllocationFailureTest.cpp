// Every allocation an effect's Initialize makes is made to fail in turn (with a stride where there
// are many): Initialize either succeeds and renders finite audio, or fails with a status; it never
// aborts, crashes or hangs, and a later Initialize succeeds. The hook replaces the global operator
// new of this test program and fails only allocations of the thread that armed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "QSDEffectEngine.h"

namespace {

thread_local bool tCounting = false;
thread_local long tCount = 0;   // allocations made while counting
thread_local long tFailAt = 0;  // the counted allocation that fails; 0: none

bool injectedFailure() {
    if (!tCounting) return false;
    return ++tCount == tFailAt;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

// Counts (and with failAt > 0 fails) the allocations of one call on this thread.
template <typename F>
long countAllocations(long failAt, F&& call) {
    tCount = 0;
    tFailAt = failAt;
    tCounting = true;
    call();
    tCounting = false;
    return tCount;
}

}  // namespace

void* operator new(std::size_t size) {
    if (!injectedFailure())
        if (void* p = allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t a) {
    if (!injectedFailure())
        if (void* p = allocate(size, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return injectedFailure() ? nullptr : allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return injectedFailure() ? nullptr : allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return injectedFailure() ? nullptr : allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return injectedFailure() ? nullptr : allocate(size, std::size_t(a));
}
// Every form above allocates with malloc or posix_memalign, so every form of delete frees.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using qsd::test::EffectEngine;

// About this many failure points per effect and rate, spread evenly over its allocations (every
// one where there are fewer); the second rate takes the points halfway between the first's.
#if defined(QSD_SANITIZED)
constexpr long kTries = 10;
#else
constexpr long kTries = 25;
#endif

TEST(EffectAllocationFailure, EveryAllocationOfInitializeThatFailsFailsItCleanly) {
    for (const QSDPluginDescription* d : qsd::test::kEffects) {
        // 192 kHz: the HQ factor 2 and each effect's largest filters and transforms.
        for (double rate : {44100.0, 192000.0}) {
            SCOPED_TRACE(std::string(d->codeName) + " at " + std::to_string(int(rate)));
            const bool second = rate > 100000;
            const auto start = std::chrono::steady_clock::now();
            EffectEngine e(*d);
            OSStatus status = -1;
            const long total = countAllocations(0, [&] { status = e.init(rate); });
            ASSERT_EQ(status, noErr);
            e.engine->cleanup();
            const long stride = std::max(1L, total / kTries);
            int failed = 0, succeeded = 0;
            for (long n = 1 + (second ? stride / 2 : 0); n <= total; n += stride) {
                SCOPED_TRACE("allocation " + std::to_string(n));
                countAllocations(n, [&] { status = e.init(rate); });
                if (status == noErr) {
                    ++succeeded;
                    EXPECT_FALSE(std::isnan(e.renderLevel(0.25f))) << "a successful Initialize renders";
                } else {
                    ++failed;
                    EXPECT_EQ(status, kAudioUnitErr_FailedInitialization);
                    EXPECT_EQ(e.renderLevel(0.25f), 0.0f) << "a failed Initialize renders silence";
                }
                e.engine->cleanup();
            }
            ASSERT_EQ(e.init(rate), noErr);
            EXPECT_GT(e.renderLevel(0.25f, 12), 0.01f) << "initialises and renders once memory is back";
            std::printf(
                "[ allocs   ] %-6s %6d Hz: %ld allocations, every %ld failed in turn: %d failed Initialize, "
                "%d succeeded (%.0f ms)\n",
                d->codeName, int(rate), total, stride, failed, succeeded,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
}

}  // namespace
