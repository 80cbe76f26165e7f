/* The interposers of the render-thread checker. Defined in the test executable, they come first in
 * the process's global symbol scope, so calls from the executable, from shared libraries and from
 * dlopen'ed bundles reach them. Each counts the call, then forwards it: the allocator to the C
 * library's __libc_* entry points (no dlsym needed, so no bootstrapping problem while dlsym itself
 * allocates), everything else to the next definition found with dlsym(RTLD_NEXT).
 * The per-thread state is initial-exec TLS without constructors: reading it neither allocates nor
 * calls into the dynamic linker, so it is safe from inside malloc. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include "QSDRealtimeState.h"

#include <stddef.h>

static __thread struct QSDRtThreadState tState __attribute__((tls_model("initial-exec")));

struct QSDRtThreadState* qsd_rt_thread_state(void) {
    return &tState;
}

void qsd_rt_note(int kind, const char* name) {
    if (tState.scopeDepth <= 0 || tState.allowanceDepth > 0) return;
    ++tState.counts[kind];
    if (!tState.firstName) {
        tState.firstName = name;
        tState.firstKind = kind;
    }
}

/* The hooks production code calls through qsd::ScopedRealtimeAllowance (QSDRealtimeAllowance.h). */
__attribute__((visibility("default"))) void QSDRealtimeAllowanceEnter(void) { ++tState.allowanceDepth; }
__attribute__((visibility("default"))) void QSDRealtimeAllowanceLeave(void) { --tState.allowanceDepth; }

#if defined(QSD_SANITIZED)

/* The sanitizer runtimes interpose the same functions; the checker is compiled out. */
int qsd_rt_available(void) { return 0; }

#else

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

int qsd_rt_available(void) { return 1; }

/* ---- allocator ---- */

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);
extern void* __libc_valloc(size_t);
extern void* __libc_pvalloc(size_t);

void* malloc(size_t size) {
    qsd_rt_note(kQSDRtAllocation, "malloc");
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    qsd_rt_note(kQSDRtAllocation, "calloc");
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    qsd_rt_note(kQSDRtAllocation, "realloc");
    return __libc_realloc(pointer, size);
}

void free(void* pointer) {
    if (pointer) qsd_rt_note(kQSDRtAllocation, "free");
    __libc_free(pointer);
}

static int isPowerOfTwo(size_t value) { return value && !(value & (value - 1)); }

void* aligned_alloc(size_t alignment, size_t size) {
    qsd_rt_note(kQSDRtAllocation, "aligned_alloc");
    if (!isPowerOfTwo(alignment)) {
        errno = EINVAL;
        return NULL;
    }
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    qsd_rt_note(kQSDRtAllocation, "posix_memalign");
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer) return ENOMEM;
    *result = pointer;
    return 0;
}

void* memalign(size_t alignment, size_t size) {
    qsd_rt_note(kQSDRtAllocation, "memalign");
    return __libc_memalign(alignment, size);
}

void* valloc(size_t size) {
    qsd_rt_note(kQSDRtAllocation, "valloc");
    return __libc_valloc(size);
}

void* pvalloc(size_t size) {
    qsd_rt_note(kQSDRtAllocation, "pvalloc");
    return __libc_pvalloc(size);
}

/* ---- forwarding to the next definition ---- */

static __thread int tResolving __attribute__((tls_model("initial-exec")));

static void* resolveNext(void** slot, const char* name) {
    void* next = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (next) return next;
    /* dlsym must not need the very function it is resolving; stop rather than recurse forever. */
    if (tResolving) abort();
    tResolving = 1;
    next = dlsym(RTLD_NEXT, name);
    tResolving = 0;
    if (!next) abort();
    __atomic_store_n(slot, next, __ATOMIC_RELEASE);
    return next;
}

#define NEXT(name) ((__typeof__(&name))resolveNext(&next_##name, #name))
#define FORWARD_DECL(name) static void* next_##name

/* ---- locks that can block ---- */

#define LOCK_1(name, T1)                \
    FORWARD_DECL(name);                 \
    int name(T1 a) {                    \
        qsd_rt_note(kQSDRtLock, #name); \
        return NEXT(name)(a);           \
    }
#define LOCK_2(name, T1, T2)            \
    FORWARD_DECL(name);                 \
    int name(T1 a, T2 b) {              \
        qsd_rt_note(kQSDRtLock, #name); \
        return NEXT(name)(a, b);        \
    }
#define LOCK_3(name, T1, T2, T3)        \
    FORWARD_DECL(name);                 \
    int name(T1 a, T2 b, T3 c) {        \
        qsd_rt_note(kQSDRtLock, #name); \
        return NEXT(name)(a, b, c);     \
    }
#define LOCK_4(name, T1, T2, T3, T4)    \
    FORWARD_DECL(name);                 \
    int name(T1 a, T2 b, T3 c, T4 d) {  \
        qsd_rt_note(kQSDRtLock, #name); \
        return NEXT(name)(a, b, c, d);  \
    }

LOCK_1(pthread_mutex_lock, pthread_mutex_t*)
LOCK_2(pthread_mutex_timedlock, pthread_mutex_t* restrict, const struct timespec* restrict)
LOCK_3(pthread_mutex_clocklock, pthread_mutex_t* restrict, clockid_t, const struct timespec* restrict)
LOCK_1(pthread_rwlock_rdlock, pthread_rwlock_t*)
LOCK_1(pthread_rwlock_wrlock, pthread_rwlock_t*)
LOCK_2(pthread_rwlock_timedrdlock, pthread_rwlock_t* restrict, const struct timespec* restrict)
LOCK_2(pthread_rwlock_timedwrlock, pthread_rwlock_t* restrict, const struct timespec* restrict)
LOCK_1(pthread_spin_lock, pthread_spinlock_t*)
LOCK_2(pthread_cond_wait, pthread_cond_t* restrict, pthread_mutex_t* restrict)
LOCK_3(pthread_cond_timedwait, pthread_cond_t* restrict, pthread_mutex_t* restrict, const struct timespec* restrict)
LOCK_4(pthread_cond_clockwait, pthread_cond_t* restrict, pthread_mutex_t* restrict, clockid_t,
       const struct timespec* restrict)
LOCK_1(sem_wait, sem_t*)
LOCK_2(sem_timedwait, sem_t* restrict, const struct timespec* restrict)
LOCK_3(sem_clockwait, sem_t* restrict, clockid_t, const struct timespec* restrict)

/* ---- system calls ---- */

#define CALL(name, Result, PARAMS, ARGS)      \
    FORWARD_DECL(name);                       \
    Result name PARAMS {                      \
        qsd_rt_note(kQSDRtSystemCall, #name); \
        return NEXT(name) ARGS;               \
    }

CALL(read, ssize_t, (int fd, void* buf, size_t n), (fd, buf, n))
CALL(write, ssize_t, (int fd, const void* buf, size_t n), (fd, buf, n))
CALL(pread, ssize_t, (int fd, void* buf, size_t n, off_t at), (fd, buf, n, at))
CALL(pwrite, ssize_t, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at))
CALL(readv, ssize_t, (int fd, const struct iovec* v, int n), (fd, v, n))
CALL(writev, ssize_t, (int fd, const struct iovec* v, int n), (fd, v, n))
CALL(close, int, (int fd), (fd))
CALL(mmap, void*, (void* at, size_t n, int prot, int flags, int fd, off_t offset), (at, n, prot, flags, fd, offset))
CALL(mmap64, void*, (void* at, size_t n, int prot, int flags, int fd, off64_t offset), (at, n, prot, flags, fd, offset))
CALL(munmap, int, (void* at, size_t n), (at, n))
CALL(nanosleep, int, (const struct timespec* wanted, struct timespec* left), (wanted, left))
CALL(clock_nanosleep, int, (clockid_t clock, int flags, const struct timespec* wanted, struct timespec* left),
     (clock, flags, wanted, left))
CALL(usleep, int, (useconds_t us), (us))
CALL(sleep, unsigned, (unsigned seconds), (seconds))
CALL(sched_yield, int, (void), ())
CALL(poll, int, (struct pollfd * fds, nfds_t n, int timeout), (fds, n, timeout))

/* open and openat carry a mode only when they may create a file. */
static int takesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

#define OPEN_LIKE(name)                          \
    FORWARD_DECL(name);                          \
    int name(const char* path, int flags, ...) { \
        qsd_rt_note(kQSDRtSystemCall, #name);    \
        mode_t mode = 0;                         \
        if (takesMode(flags)) {                  \
            va_list args;                        \
            va_start(args, flags);               \
            mode = va_arg(args, mode_t);         \
            va_end(args);                        \
        }                                        \
        return NEXT(name)(path, flags, mode);    \
    }
#define OPENAT_LIKE(name)                                 \
    FORWARD_DECL(name);                                   \
    int name(int dir, const char* path, int flags, ...) { \
        qsd_rt_note(kQSDRtSystemCall, #name);             \
        mode_t mode = 0;                                  \
        if (takesMode(flags)) {                           \
            va_list args;                                 \
            va_start(args, flags);                        \
            mode = va_arg(args, mode_t);                  \
            va_end(args);                                 \
        }                                                 \
        return NEXT(name)(dir, path, flags, mode);        \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

/* syscall() is how futex waits and wakes are made (atomic wait/notify, hand-rolled locks). Its
 * arguments are forwarded as the six machine words the kernel interface takes. */
FORWARD_DECL(syscall);
long syscall(long number, ...) {
    qsd_rt_note(kQSDRtSystemCall, "syscall");
    va_list args;
    va_start(args, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
    va_end(args);
    return NEXT(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#endif
