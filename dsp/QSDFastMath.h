// Exponentials and logarithms for per-sample loops over GCC vectors of doubles (any lane count), as
// the gain computers need them: several lanes at once, a short chain of operations, and within
// about 1e-13 of the library's results (a few thousand-millionths of a dB in a gain computer's law).
// The library's exp and log are a call per value and cannot run lanes at once.
//
// exp2(x): x = m + j/256 + f with |f| <= 1/512, 2^m built in the exponent bits, 2^(j/256) from a table
// and 2^f = e^r by its Taylor series to r^3 (|r| <= ln2/512: below 1.5e-13 relative). x is clamped to
// +-1000: 2^-1000 (about 1e-301) stands for 0 and 2^1000 for any larger value.
// oneMinusExpMinus(u) = 1 - e^-u for u >= 0, accurate relative to its own (small) size: a one-pole
// smoother needs 1 - k to the last bits when k is close to 1, where 1 - exp(-u) would cancel.
// log(x) for x > 0 and finite: x = 2^e m, m in [1, 2), m = c (1 + r) with c = 1 + j/128 from a table
// and log(1 + r) by its series to r^7 (|r| < 1/128: below 1e-16). Zero gives -inf, infinity +inf and
// anything else outside (0, inf) NaN, as the library's log does.
//
// Threads: pure functions over constant tables filled when the library loads; any thread.
#pragma once
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// The functions are inlined into the kernels that use them; the ABI of 32-byte vectors passed by
// value outside an AVX build never comes into play.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qsd::fastmath {

// Vectors of N doubles and of N 64-bit integers (an alias template cannot carry the vector size).
template <int N>
struct Vectors;
template <>
struct Vectors<1> {
    typedef double Doubles __attribute__((vector_size(8)));
    typedef std::int64_t Ints __attribute__((vector_size(8)));
};
template <>
struct Vectors<2> {
    typedef double Doubles __attribute__((vector_size(16)));
    typedef std::int64_t Ints __attribute__((vector_size(16)));
};
template <>
struct Vectors<4> {
    typedef double Doubles __attribute__((vector_size(32)));
    typedef std::int64_t Ints __attribute__((vector_size(32)));
};
template <int N>
using Doubles = typename Vectors<N>::Doubles;
template <int N>
using Ints = typename Vectors<N>::Ints;

constexpr double kLn2 = 0.693147180559945309417;

// 2^(j / 256), j = 0..255.
inline const std::array<double, 256> kExp2Fractions = [] {
    std::array<double, 256> t{};
    for (int j = 0; j < 256; ++j) t[size_t(j)] = std::exp2(double(j) / 256);
    return t;
}();

// For m in [1 + j/128, 1 + (j+1)/128): 1 / c and log(c), with c the middle of that range.
struct LogEntry {
    double inverse, log;
};
inline const std::array<LogEntry, 128> kLogEntries = [] {
    std::array<LogEntry, 128> t{};
    for (int j = 0; j < 128; ++j) {
        const double c = 1.0 + (double(j) + 0.5) / 128;
        t[size_t(j)] = {1.0 / c, std::log(c)};
    }
    return t;
}();

template <int N>
inline Doubles<N> exp2(Doubles<N> x) {
    constexpr double kShifter = 6755399441055744.0 / 256;  // 1.5 * 2^44: adding it rounds to a multiple of 1/256
    x = x < -1000.0 ? -1000.0 : x;
    x = x > 1000.0 ? 1000.0 : x;
    const Doubles<N> shifted = x + kShifter;
    const Doubles<N> whole = shifted - kShifter;  // x rounded to 1/256
    const Doubles<N> r = (x - whole) * kLn2;      // x - whole is exact
    const Ints<N> k = std::bit_cast<Ints<N>>(shifted) - std::bit_cast<std::int64_t>(kShifter) + 1023 * 256;
    Doubles<N> fraction;
    for (int l = 0; l < N; ++l) fraction[l] = kExp2Fractions[size_t(k[l] & 255)];
    const Doubles<N> power = std::bit_cast<Doubles<N>>((k >> 8) << 52);
    const Doubles<N> p = (1.0 + r) + (r * r) * (0.5 + r * (1.0 / 6.0));
    return p * (fraction * power);
}

template <int N>
inline Doubles<N> exp(Doubles<N> x) {
    return exp2<N>(x * (1.0 / kLn2));
}

// Below this, oneMinusExpMinusSmall holds to the last bits.
constexpr double kSmallExponent = 1.0 / 32;

// 1 - e^-u for 0 <= u < 1/32 by its series to u^7 (the next term is under 5e-13 of the sum),
// evaluated in pairs of terms for a short chain.
template <int N>
inline Doubles<N> oneMinusExpMinusSmall(Doubles<N> u) {
    const Doubles<N> u2 = u * u;
    const Doubles<N> u4 = u2 * u2;
    const Doubles<N> low = (1.0 - u * 0.5) + u2 * (1.0 / 6 - u * (1.0 / 24));
    const Doubles<N> high = (1.0 / 120 - u * (1.0 / 720)) + u2 * (1.0 / 5040);
    return u * (low + u4 * high);
}

template <int N>
inline Doubles<N> oneMinusExpMinus(Doubles<N> u) {
    // Above 1/32, 1 - exp(-u) is at least 0.03 and loses at most 40 times exp's own error.
    return u < kSmallExponent ? oneMinusExpMinusSmall<N>(u) : 1.0 - exp<N>(-u);
}

template <int N>
inline Doubles<N> log(Doubles<N> x) {
    using Bits = Ints<N>;
    const Doubles<N> y = x < 0x1p-1022 ? x * 0x1p54 : x;  // subnormals scaled into the normal range
    const Bits bits = std::bit_cast<Bits>(y);
    const Bits e = ((bits >> 52) & 0x7ff) - 1023 - (x < 0x1p-1022 ? Bits{} + 54 : Bits{});
    const Bits j = (bits >> 45) & 127;
    const Doubles<N> m = std::bit_cast<Doubles<N>>((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
    Doubles<N> inverse, logC, exponent;
    for (int l = 0; l < N; ++l) {
        inverse[l] = kLogEntries[size_t(j[l])].inverse;
        logC[l] = kLogEntries[size_t(j[l])].log;
        exponent[l] = double(e[l]);
    }
    const Doubles<N> r = m * inverse - 1.0;
    const Doubles<N> series =
        r * (1.0 - r * (0.5 - r * (1.0 / 3 - r * (0.25 - r * (0.2 - r * (1.0 / 6 - r * (1.0 / 7)))))));
    Doubles<N> result = exponent * kLn2 + (logC + series);
    // The library's answers outside the positive normal and subnormal numbers.
    result = x == 0.0 ? -INFINITY : result;
    result = x == INFINITY ? INFINITY : result;
    result = x < 0.0 || x != x ? NAN : result;
    return result;
}

}  // namespace qsd::fastmath

#pragma GCC diagnostic pop
