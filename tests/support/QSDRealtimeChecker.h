// Render-thread checker for tests: counts allocations, lock waits and system calls made on this
// thread while a RealtimeScope is open, including calls made from inside dlopen'ed bundles.
//
//   qsd::test::RealtimeScope scope;
//   engine.process(...);
//   scope.stop();
//   EXPECT_TRUE(scope.clean()) << scope.describe();
//
// How: the library defines malloc & co., operator new/delete, the blocking lock calls and the
// common system-call wrappers in the test executable, which the dynamic linker prefers over the C
// library's for every module of the process; each forwards to the real function after counting.
// Only calls through those entry points are seen: the C library's internal calls (for example
// printf writing its buffer) bypass them.
//
// Counted: allocations (malloc, calloc, realloc, free of a non-null pointer, aligned_alloc,
// posix_memalign, memalign, valloc, pvalloc, every operator new and every operator delete of a
// non-null pointer); locks that can block (pthread_mutex_lock/timedlock, pthread_rwlock_*lock,
// pthread_spin_lock, pthread_cond_wait/timedwait/clockwait, sem_wait/timedwait); system calls
// (read, write, pread, pwrite, readv, writev, open, openat, close, mmap, munmap, nanosleep,
// clock_nanosleep, usleep, sleep, sched_yield, poll, syscall() such as futex).
// Not counted: pthread_mutex_trylock and unlocks, which never block.
//
// Under sanitizers (QSD_SANITIZED) the interposition conflicts with the sanitizer runtime and is
// compiled out: realtimeCheckerAvailable() is false and every count stays 0; skip such assertions
// with QSD_SKIP_WITHOUT_REALTIME_CHECKER().
#pragma once
#include <cstdint>
#include <string>

namespace qsd::test {

enum class RealtimeViolation { none, allocation, lock, systemCall };

struct RealtimeCounts {
    uint64_t allocations = 0;
    uint64_t locks = 0;
    uint64_t systemCalls = 0;
    uint64_t total() const { return allocations + locks + systemCalls; }
};

// False in sanitized builds, where nothing is counted.
bool realtimeCheckerAvailable();

// Counts violations on the constructing thread from construction until stop() (or destruction).
// Scopes nest; an inner scope's violations count in the outer one too. Not copyable; use on the
// thread that made it.
class RealtimeScope {
public:
    RealtimeScope();
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

    // Ends counting and freezes the results. Idempotent.
    void stop();

    // Results so far (while open) or final (after stop). Reading them neither allocates nor locks.
    RealtimeCounts counts() const;
    uint64_t allocations() const { return counts().allocations; }
    uint64_t locks() const { return counts().locks; }
    uint64_t systemCalls() const { return counts().systemCalls; }
    bool clean() const { return counts().total() == 0; }
    // The first violation in this scope: its kind and the called function's name ("malloc",
    // "operator new", "pthread_mutex_lock", "write", ...); none and nullptr when clean.
    RealtimeViolation firstViolation() const;
    const char* firstViolationName() const;
    // "clean" or e.g. "2 allocations, 0 locks, 1 system call; first: malloc (allocation)".
    // Allocates: call it after stop() or outside the code under test.
    std::string describe() const;

private:
    RealtimeCounts mStart;
    RealtimeCounts mFinal;
    const char* mOuterFirstName = nullptr;
    int mOuterFirstKind = 0;
    const char* mFirstName = nullptr;
    int mFirstKind = 0;
    bool mOpen = true;
};

// Inside an allowance (on this thread) nothing is counted, for the few places where the render path
// is permitted to allocate, such as queueing the clean-up block after an instance swap.
class RealtimeAllowance {
public:
    RealtimeAllowance();
    ~RealtimeAllowance();
    RealtimeAllowance(const RealtimeAllowance&) = delete;
    RealtimeAllowance& operator=(const RealtimeAllowance&) = delete;
};

const char* realtimeViolationName(RealtimeViolation kind);

}  // namespace qsd::test

// In a GoogleTest body: skip the rest of the test when the checker is compiled out.
#define QSD_SKIP_WITHOUT_REALTIME_CHECKER()                                          \
    do {                                                                             \
        if (!::qsd::test::realtimeCheckerAvailable())                                \
            GTEST_SKIP() << "render-thread checker unavailable in sanitized builds"; \
    } while (0)
