// Reads a delay line at fractional positions with a six-point, fifth-order polynomial: the curve
// passes through the two samples around each position with first and second derivatives from
// fourth-order central differences at both ends, so neighbouring intervals join smoothly (no
// zipper when a modulated delay sweeps across sample boundaries).
//
// Render-thread safe: no allocation, no state.
#pragma once
#include <Accelerate/QSDKernelDispatch.h>

#include <cmath>
#include <cstdint>

namespace qsd {
// One read of that curve: source interpolated at index i + position (position >= 0, source readable
// from floor(i + position) - 2 to floor(i + position) + 3); position becomes its whole part. Inlined
// into the kernel that calls it, so a kernel may read and go on with the value in one pass.
template <typename T>
[[gnu::always_inline]] inline T interpolateSixPoint(const T* source, std::uint32_t i, T& position) {
    // 1/24 as the literal the curve was tuned with (a gain error of 2e-10, far below audibility).
    constexpr T kOneOver24 = T(0.04166666666);
    const T whole = std::floor(position);
    const T a = position - whole;
    position = whole;
    const T* s = source + i + static_cast<std::int64_t>(whole);
    const T b = s[-2], c = s[-1], d = s[0], e = s[1], f = s[2], g = s[3];
    const T k1 = T(2) * (b - f) + T(16) * (e - c);
    const T k2 = T(16) * (c + e) - b - T(30) * d - f;
    const T k3 = T(-9) * b + T(39) * c - T(70) * d + T(66) * e - T(33) * f + T(7) * g;
    const T k4 = T(13) * b - T(64) * c + T(126) * d - T(124) * e + T(61) * f - T(12) * g;
    const T k5 = T(5) * (g - b) + T(25) * (c - f) + T(50) * (e - d);
    return d + a * kOneOver24 * ((((k5 * a + k4) * a + k3) * a + k2) * a + k1);
}
}  // namespace qsd

// out[k] = source interpolated at index k + positions[k], k = 0..n-1. positions[k] must be >= 0 and
// source readable from floor(k + positions[k]) - 2 to floor(k + positions[k]) + 3. The positions
// array is overwritten with the whole parts of the positions (pass a scratch array). out may be the
// positions array.
template <typename T>
void QSD_vInterpolate(const T* source, T* out, T* positions, std::uint32_t n) {
    // Dispatched to the wide build where the processor has it.
    qsd::dispatchKernel(
        [](const T* source, T* out, T* positions, std::uint32_t n) {
            for (std::uint32_t i = n; i-- > 0;) out[i] = qsd::interpolateSixPoint(source, i, positions[i]);
        },
        source, out, positions, n);
}
