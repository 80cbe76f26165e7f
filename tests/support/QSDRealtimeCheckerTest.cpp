/*
 * Exercises the render-thread checker through a table of actions, each expected to leave one kind
 * of violation and one first function name. The tests run those actions inside fresh scopes,
 * outside any scope, inside both kinds of allowance and on another thread. Further tests cover
 * nested scopes, condition waits, calls that never block, and calls made from a bundle loaded at
 * run time. Every test except the availability one skips when the checker is compiled out.
 */
#include "QSDRealtimeChecker.h"

#include <QSDRealtimeAllowance.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using qsd::test::RealtimeAllowance;
using qsd::test::RealtimeScope;
using qsd::test::RealtimeViolation;

// Keeps the optimiser from removing an allocation whose result is never used.
void keep(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// One table row: label tags failure messages, action is run with no arguments, and kind and
// firstName are the scope's expected first violation.
struct Case {
    const char* label;
    std::function<void()> action;
    RealtimeViolation kind;
    const char* firstName;
};

// The statics are built on the first call, which happens in the range-for expression before any
// scope opens, so their construction is never counted; sem_init runs once, through the static
// const.
std::vector<Case> violations() {
    static std::mutex mutex;
    static pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;
    static sem_t semaphore;
    static const int ready = sem_init(&semaphore, 0, 0);
    (void)ready;
    return {
        {"malloc",
         [] {
             // free follows malloc and is counted too, but the first name stays "malloc".
             void* p = std::malloc(32);
             keep(p);
             std::free(p);
         },
         RealtimeViolation::allocation, "malloc"},
        {"calloc",
         [] {
             void* p = std::calloc(4, 8);
             keep(p);
             std::free(p);
         },
         RealtimeViolation::allocation, "calloc"},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             // If posix_memalign fails, p stays null and free(nullptr) is not counted, so the
             // first name is still "posix_memalign".
             if (posix_memalign(&p, 64, 128) == 0) keep(p);
             std::free(p);
         },
         RealtimeViolation::allocation, "posix_memalign"},
        {"new",
         [] {
             int* p = new int(1);
             keep(p);
             delete p;
         },
         RealtimeViolation::allocation, "operator new"},
        {"aligned new[]",
         [] {
             struct alignas(64) Wide {
                 float v[16];
             };
             // A 64-byte-aligned array goes through the align_val_t overload of operator new[],
             // which notes the same name "operator new".
             auto* p = new Wide[2];
             keep(p);
             delete[] p;
         },
         RealtimeViolation::allocation, "operator new"},
        {"vector growth",
         [] {
             // The first push_back on an empty vector allocates through operator new; the vector
             // is destroyed when the lambda ends.
             std::vector<float> v;
             v.push_back(1.0f);
             keep(v.data());
         },
         RealtimeViolation::allocation, "operator new"},
        {"mutex lock", [] { std::lock_guard lock(mutex); }, RealtimeViolation::lock, "pthread_mutex_lock"},
        {"rwlock read",
         [] {
             pthread_rwlock_rdlock(&rwlock);
             pthread_rwlock_unlock(&rwlock);
         },
         RealtimeViolation::lock, "pthread_rwlock_rdlock"},
        {"semaphore",
         [] {
             // Posting first means sem_wait returns at once; sem_post is not interposed, so only
             // sem_wait is noted.
             sem_post(&semaphore);
             sem_wait(&semaphore);
         },
         RealtimeViolation::lock, "sem_wait"},
        {"write", [] { keep(reinterpret_cast<void*>(write(-1, "x", 1))); }, RealtimeViolation::systemCall, "write"},
        {"open",
         [] {
             // close is noted as well, but open comes first.
             const int fd = open("/dev/null", O_RDONLY);
             if (fd >= 0) close(fd);
         },
         RealtimeViolation::systemCall, "open"},
        {"nanosleep",
         [] {
             timespec t{0, 1};
             nanosleep(&t, nullptr);
         },
         RealtimeViolation::systemCall, "nanosleep"},
        {"sched_yield", [] { sched_yield(); }, RealtimeViolation::systemCall, "sched_yield"},
        {"syscall", [] { keep(reinterpret_cast<void*>(syscall(SYS_getpid))); }, RealtimeViolation::systemCall,
         "syscall"},
    };
}

TEST(RealtimeChecker, IsAvailableExceptUnderSanitizers) {
#if defined(QSD_SANITIZED)
    EXPECT_FALSE(qsd::test::realtimeCheckerAvailable());
#else
    EXPECT_TRUE(qsd::test::realtimeCheckerAvailable());
#endif
}

// A fresh scope for each case, so the first name belongs to that case alone.
TEST(RealtimeChecker, CatchesEachKindInsideAScope) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    for (const Case& c : violations()) {
        RealtimeScope scope;
        c.action();
        scope.stop();
        EXPECT_EQ(scope.firstViolation(), c.kind) << c.label;
        EXPECT_STREQ(scope.firstViolationName(), c.firstName) << c.label;
        EXPECT_FALSE(scope.clean()) << c.label;
    }
}

// Each action runs before the scope, inside both allowances, and after stop(); only the allowed
// runs fall inside the scope, and none of them may be counted.
TEST(RealtimeChecker, IgnoresCallsOutsideAScopeAndInsideAnAllowance) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    for (const Case& c : violations()) {
        c.action();  // before any scope
        RealtimeScope scope;
        {
            RealtimeAllowance allowed;
            c.action();
        }
        {
            qsd::ScopedRealtimeAllowance allowedByProductionCode;
            c.action();
        }
        scope.stop();
        c.action();  // after the scope
        EXPECT_TRUE(scope.clean()) << c.label << ": " << scope.describe();
    }
}

// Starting and joining the thread sits in an allowance so that those steps are not counted. The
// other thread's malloc updates that thread's own state, whose scope depth is 0.
TEST(RealtimeChecker, CountsOnlyTheScopesThread) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    RealtimeScope scope;
    std::thread other;
    {
        RealtimeAllowance startingTheThreadIsAllowed;
        other = std::thread([] { keep(std::malloc(16)); });
        other.join();
    }
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

// The outer scope's write comes first. The inner scope clears the first name, records malloc, and
// on stop() restores "write" for the outer scope, whose counts include the inner calls.
TEST(RealtimeChecker, CountsEveryCallAndKeepsTheFirstAcrossNestedScopes) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    RealtimeScope outer;
    keep(reinterpret_cast<void*>(write(-1, "x", 1)));
    {
        RealtimeScope inner;
        void* p = std::malloc(8);
        keep(p);
        std::free(p);
        // malloc and free give 2.
        EXPECT_EQ(inner.allocations(), 2u) << "reading counts while open neither allocates nor locks";
        inner.stop();
        EXPECT_STREQ(inner.firstViolationName(), "malloc");
    }
    outer.stop();
    EXPECT_EQ(outer.allocations(), 2u);
    EXPECT_EQ(outer.systemCalls(), 1u);
    EXPECT_EQ(outer.locks(), 0u);
    EXPECT_STREQ(outer.firstViolationName(), "write");
    EXPECT_EQ(outer.describe(), "2 allocations, 0 locks, 1 system call; first: write (system call)");
}

// A condition-variable wait is a lock wait; it also comes back with its mutex held again.
TEST(RealtimeChecker, CatchesAConditionWait) {
    // The lock is taken before the scope opens, so only the wait counts. The check is for the
    // "pthread_cond_" prefix because the library chooses which wait variant it calls.
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_lock lock(mutex);
    RealtimeScope scope;
    condition.wait_for(lock, std::chrono::microseconds(1));
    scope.stop();
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_EQ(scope.firstViolation(), RealtimeViolation::lock) << scope.describe();
    EXPECT_EQ(std::string(scope.firstViolationName()).rfind("pthread_cond_", 0), 0u) << scope.describe();
}

// try_lock, unlock, free(nullptr) and deleting a null pointer must all leave the scope clean.
TEST(RealtimeChecker, NonBlockingCallsAreNotViolations) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    std::mutex mutex;
    RealtimeScope scope;
    if (mutex.try_lock()) mutex.unlock();
    std::free(nullptr);
    delete static_cast<int*>(nullptr);
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

// A bundle loaded at run time resolves malloc, new, locks and write through the process's global
// scope, where the test executable's definitions come first; the bundle's allowance hooks reach
// the checker the same way.
TEST(RealtimeChecker, CatchesCallsFromInsideALoadedBundle) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    // The build supplies QSD_RTCHECK_PROBE. RTLD_LOCAL keeps the bundle's own symbols out of the
    // global scope, but the bundle still resolves through it.
    void* bundle = dlopen(QSD_RTCHECK_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(bundle, nullptr) << dlerror();
    auto run = reinterpret_cast<int (*)(int)>(dlsym(bundle, "qsdProbeRun"));
    ASSERT_NE(run, nullptr);
    const struct {
        int what;
        RealtimeViolation kind;
        const char* name;
    } cases[] = {
        {0, RealtimeViolation::allocation, "malloc"},
        {1, RealtimeViolation::allocation, "operator new"},
        {2, RealtimeViolation::lock, "pthread_mutex_lock"},
        {3, RealtimeViolation::systemCall, "write"},
        {4, RealtimeViolation::none, nullptr},  // inside the bundle's own allowance
    };
    // Warms up probe 2 so its mutex is already built; otherwise construction might add violations
    // before pthread_mutex_lock.
    run(2);  // the function-local mutex is built on first use, outside the scope
    for (const auto& c : cases) {
        RealtimeScope scope;
        EXPECT_EQ(run(c.what), 0);
        scope.stop();
        EXPECT_EQ(scope.firstViolation(), c.kind) << "probe " << c.what;
        EXPECT_STREQ(scope.firstViolationName(), c.name) << "probe " << c.what;
    }
    dlclose(bundle);
}

}  // namespace
