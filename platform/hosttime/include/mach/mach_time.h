/* The host clock: a monotonic tick count in nanoseconds (CLOCK_MONOTONIC), so the timebase is 1/1.
 * Reading it goes through the vDSO and makes no system call: safe on the render thread.
 *
 * A host that renders faster than real time (the editor viewer drawing what its meters saw of an
 * input) sets the clock by hand with QSDHostTimeSetManual, so the readings its effect stamps and
 * the editor that ages them agree on the time the audio stands for. The setting is one per process
 * (this library is shared): effect and view bundles see it alike. */
#pragma once
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int kern_return_t;
#define KERN_SUCCESS 0
#define KERN_INVALID_ARGUMENT 4

typedef struct mach_timebase_info {
    uint32_t numer;
    uint32_t denom;
} mach_timebase_info_data_t;
typedef mach_timebase_info_data_t* mach_timebase_info_t;

/* The manual time in ticks, 0 while the clock runs by itself. Read it through mach_absolute_time. */
extern __attribute__((visibility("default"))) uint64_t QSDHostTimeManualTicks;

/* From now on every reader sees `ticks` (non-zero) until the next call; 0 gives the clock back to
 * CLOCK_MONOTONIC. Any thread. */
__attribute__((visibility("default"))) void QSDHostTimeSetManual(uint64_t ticks);

/* Ticks since an arbitrary origin (boot, or the manual setting); never goes backwards while the
 * clock runs by itself. */
static inline uint64_t mach_absolute_time(void) {
    const uint64_t manual = __atomic_load_n(&QSDHostTimeManualTicks, __ATOMIC_ACQUIRE);
    if (manual) return manual;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

/* Ticks × numer / denom = nanoseconds. */
static inline kern_return_t mach_timebase_info(mach_timebase_info_t info) {
    if (!info) return KERN_INVALID_ARGUMENT;
    info->numer = 1;
    info->denom = 1;
    return KERN_SUCCESS;
}

#ifdef __cplusplus
}
#endif
