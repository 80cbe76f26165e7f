/* The host clock: a monotonic tick count in nanoseconds (CLOCK_MONOTONIC), so the timebase is 1/1.
 * Reading it goes through the vDSO and makes no system call: safe on the render thread. */
#pragma once
#include <stdint.h>
#include <time.h>

typedef int kern_return_t;
#define KERN_SUCCESS 0
#define KERN_INVALID_ARGUMENT 4

typedef struct mach_timebase_info {
    uint32_t numer;
    uint32_t denom;
} mach_timebase_info_data_t;
typedef mach_timebase_info_data_t* mach_timebase_info_t;

/* Ticks since an arbitrary origin (boot); never goes backwards. */
static inline uint64_t mach_absolute_time(void) {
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
