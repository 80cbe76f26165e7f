// Scopes and allowances of the render-thread checker, and its operator new and delete, which count
// and then go straight to the C library's allocator (so one new is one violation, not two).
#include "QSDRealtimeChecker.h"

#include <cstddef>
#include <new>

#include "QSDRealtimeState.h"

namespace qsd::test {

namespace {

// Copies this thread's three counters out of the thread-local state. It only reads integers
// through a pointer, so counts() can run while a scope is open without counting itself.
RealtimeCounts currentCounts() {
    const QSDRtThreadState* state = qsd_rt_thread_state();
    RealtimeCounts counts;
    counts.allocations = state->counts[kQSDRtAllocation];
    counts.locks = state->counts[kQSDRtLock];
    counts.systemCalls = state->counts[kQSDRtSystemCall];
    return counts;
}

// Subtracts field by field. For example, a start of 3 allocations and a current 5 give 2; the
// shown code only ever increments the counters.
RealtimeCounts difference(const RealtimeCounts& now, const RealtimeCounts& start) {
    RealtimeCounts counts;
    counts.allocations = now.allocations - start.allocations;
    counts.locks = now.locks - start.locks;
    counts.systemCalls = now.systemCalls - start.systemCalls;
    return counts;
}

// A null name means nothing was noted, whatever the kind; any kind other than allocation or lock
// maps to systemCall.
RealtimeViolation kindOf(const char* name, int kind) {
    if (!name) return RealtimeViolation::none;
    switch (kind) {
        case kQSDRtAllocation:
            return RealtimeViolation::allocation;
        case kQSDRtLock:
            return RealtimeViolation::lock;
        default:
            return RealtimeViolation::systemCall;
    }
}

// plural(1, "lock", "locks") gives "1 lock" and plural(0, ...) gives "0 locks". Building
// std::strings allocates, which is why describe() belongs after stop().
std::string plural(uint64_t n, const char* singular, const char* pluralForm) {
    return std::to_string(n) + " " + (n == 1 ? singular : pluralForm);
}

}  // namespace

bool realtimeCheckerAvailable() { return qsd_rt_available() != 0; }

// The switch has no default, so the final "?" covers values outside the enumerators.
const char* realtimeViolationName(RealtimeViolation kind) {
    switch (kind) {
        case RealtimeViolation::none:
            return "none";
        case RealtimeViolation::allocation:
            return "allocation";
        case RealtimeViolation::lock:
            return "lock";
        case RealtimeViolation::systemCall:
            return "system call";
    }
    return "?";
}

// Counting is never reset: the scope keeps the current counters as a baseline, so enclosing scopes
// go on accumulating. The enclosing first violation is saved and then cleared, so this scope
// records its own first.
RealtimeScope::RealtimeScope() {
    QSDRtThreadState* state = qsd_rt_thread_state();
    mOuterFirstName = state->firstName;
    mOuterFirstKind = state->firstKind;
    state->firstName = nullptr;
    mStart = currentCounts();
    ++state->scopeDepth;  // last, so opening the scope is not itself counted
}

RealtimeScope::~RealtimeScope() { stop(); }

// After the first call, mOpen is false and later calls return at once; mFinal and mFirst* freeze
// the results for counts() and firstViolation().
void RealtimeScope::stop() {
    if (!mOpen) return;
    QSDRtThreadState* state = qsd_rt_thread_state();
    --state->scopeDepth;  // first, so closing the scope is not itself counted
    mOpen = false;
    mFinal = difference(currentCounts(), mStart);
    mFirstName = state->firstName;
    mFirstKind = state->firstKind;
    // An enclosing scope keeps its own earlier first violation, else inherits this one.
    if (mOuterFirstName) {
        state->firstName = mOuterFirstName;
        state->firstKind = mOuterFirstKind;
    }
}

RealtimeCounts RealtimeScope::counts() const { return mOpen ? difference(currentCounts(), mStart) : mFinal; }

// While open, the live state holds this scope's own first, because the constructor cleared it;
// after stop(), the frozen copy is used.
RealtimeViolation RealtimeScope::firstViolation() const {
    if (mOpen) {
        const QSDRtThreadState* state = qsd_rt_thread_state();
        return kindOf(state->firstName, state->firstKind);
    }
    return kindOf(mFirstName, mFirstKind);
}

const char* RealtimeScope::firstViolationName() const { return mOpen ? qsd_rt_thread_state()->firstName : mFirstName; }

// For example, two allocations and one write, with the write first, give "2 allocations, 0 locks,
// 1 system call; first: write (system call)".
std::string RealtimeScope::describe() const {
    const RealtimeCounts c = counts();
    if (c.total() == 0) return "clean";
    return plural(c.allocations, "allocation", "allocations") + ", " + plural(c.locks, "lock", "locks") + ", " +
           plural(c.systemCalls, "system call", "system calls") + "; first: " + firstViolationName() + " (" +
           realtimeViolationName(firstViolation()) + ")";
}

// A depth rather than a flag, so allowances nest; qsd_rt_note ignores calls while it is above 0.
RealtimeAllowance::RealtimeAllowance() { ++qsd_rt_thread_state()->allowanceDepth; }
RealtimeAllowance::~RealtimeAllowance() { --qsd_rt_thread_state()->allowanceDepth; }

}  // namespace qsd::test

#if !defined(QSD_SANITIZED)

// ---- operator new and delete, every replaceable form ----

extern "C" {
// These entry points skip the interposed malloc and free, so each new or delete is noted only
// once.
void* __libc_malloc(std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// The call is noted once before any retry. Size 0 becomes 1 so that a distinct pointer is
// returned. When allocation fails, the loop calls the installed new_handler and tries again, and
// throws bad_alloc once no handler is left.
void* allocate(std::size_t size, std::size_t alignment) {
    qsd_rt_note(kQSDRtAllocation, "operator new");
    if (size == 0) size = 1;
    for (;;) {
        // Alignments above alignof(std::max_align_t), such as a 64-byte-aligned type, need
        // memalign; smaller ones are already met by malloc.
        void* p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size) : __libc_malloc(size);
        if (p) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

// Turns bad_alloc, or anything a new_handler throws, into nullptr; the attempt has already been
// counted.
void* allocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Deleting a null pointer is not counted, in the same way as free(nullptr) in the interposer.
void release(void* p) noexcept {
    if (!p) return;
    qsd_rt_note(kQSDRtAllocation, "operator delete");
    __libc_free(p);
}

constexpr std::size_t kDefault = alignof(std::max_align_t);

}  // namespace

// Each form reduces to allocate or allocateNoThrow; kDefault selects the plain malloc path.
void* operator new(std::size_t n) { return allocate(n, kDefault); }
void* operator new[](std::size_t n) { return allocate(n, kDefault); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n, kDefault); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n, kDefault); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow(n, static_cast<std::size_t>(a));
}

// The size and alignment arguments are not needed, since release frees by pointer alone.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

#endif
