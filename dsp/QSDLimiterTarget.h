// The look-ahead limiters' target: the reduction in dB that brings a window's peak to the ceiling
// of -0.1 dBFS, times the ratio's slope; 0 where the peak is at or below the ceiling.
//   target[i] = (-0.1 - 20 log10 peak[i]) slope when 20 log10 peak[i] > -0.1, else 0
// The logarithm is the vector one of QSDFastMath.h, four frames at a time. Answers whether any
// target is not 0. limiterTargetRows does several runs in one call.
//
// Threads: any (the render thread: no allocation, lock or system call).
#pragma once
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDDecibels.h>
#include <QSDFastMath.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qsd {

// Peaks below this are more than 0.07 dB under the ceiling: their target is 0 without a logarithm
// (which, within 1e-13, would say the same). A caller that finds every peak of a run below it may
// take the run's targets as 0 without the call.
constexpr double kLimiterClearlyBelow = 0.98;

// Whether every peak of the `rows` runs of n (peaks[r]) is below kLimiterClearlyBelow: their targets
// are then all 0, with no call to limiterTargets. Two peaks a compare, the results gathered as bits
// (a running maximum would be a chain of scalar steps).
inline bool limiterPeaksClearlyBelow(const double* const* peaks, std::uint32_t rows, std::uint32_t n) {
    typedef double Two __attribute__((vector_size(16)));
    typedef long long TwoMasks __attribute__((vector_size(16)));
    TwoMasks reaching = {0, 0};
    bool last = false;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const double* peak = peaks[r];
        std::uint32_t i = 0;
        for (; i + 2 <= n; i += 2) {
            Two v;
            std::memcpy(&v, peak + i, sizeof v);
            reaching |= v >= kLimiterClearlyBelow;
        }
        if (i < n) last = last || peak[i] >= kLimiterClearlyBelow;
    }
    return !(reaching[0] | reaching[1]) && !last;
}

namespace detail {
// One run of targets (inlined into each kernel build below).
inline bool limiterTargetRun(const double* peak, double slope, double* target, std::uint32_t n) {
    constexpr double kCeilingDB = -0.1;
    constexpr double kClearlyBelow = kLimiterClearlyBelow;
    using V = fastmath::Doubles<4>;
    bool any = false;
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        V p;
        std::memcpy(&p, peak + i, sizeof p);
        const auto below = p < kClearlyBelow;
        if (below[0] & below[1] & below[2] & below[3]) {
            std::memset(target + i, 0, sizeof(V));
            continue;
        }
        const V level = kDecibelsPerNeper * fastmath::log<4>(p);
        const V t = level > kCeilingDB ? (kCeilingDB - level) * slope : V{};
        std::memcpy(target + i, &t, sizeof t);
        any |= t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0 || t[3] != 0.0;
    }
    for (; i < n; ++i) {
        const double level = kDecibelsPerNeper * std::log(peak[i]);
        target[i] = level > kCeilingDB ? (kCeilingDB - level) * slope : 0.0;
        any |= target[i] != 0.0;
    }
    return any;
}
}  // namespace detail

inline bool limiterTargets(const double* peak, double slope, double* target, std::uint32_t n) {
    return qsd::dispatchKernel([](const double* peak, double slope, double* target,
                                  std::uint32_t n) { return detail::limiterTargetRun(peak, slope, target, n); },
                               peak, slope, target, n);
}

// The same for `rows` runs of n at once (peaks[r] into targets[r]; rows <= 32), in one call for a
// limiter's channels and stages. Bit r of the answer: a target of run r is not 0.
inline std::uint32_t limiterTargetRows(const double* const* peaks, double* const* targets, std::uint32_t rows,
                                       double slope, std::uint32_t n) {
    return qsd::dispatchKernel(
        [](const double* const* peaks, double* const* targets, std::uint32_t rows, double slope, std::uint32_t n) {
            std::uint32_t any = 0;
            for (std::uint32_t r = 0; r < rows; ++r)
                if (detail::limiterTargetRun(peaks[r], slope, targets[r], n)) any |= 1u << r;
            return any;
        },
        peaks, targets, rows, slope, n);
}

}  // namespace qsd

#pragma GCC diagnostic pop
