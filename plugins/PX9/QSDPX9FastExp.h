// Exponentials for PX9's per-sample loops, two lanes at a time: the compressor's gain computer
// evaluates its two level columns side by side, and its recursion from one sample to the next waits
// on every exponential, so what counts is a short chain of operations. The library's exp is a call
// per value and cannot run two lanes at once.
//
// exp2Scaled(z) = 2^(z / 256): z = 256 m + j + f with |f| <= 1/2, 2^m built in the exponent bits,
// 2^(j/256) from a table and 2^(f/256) = exp(r) by its Taylor series to r^3 (|r| <= ln2 / 512, so
// the truncation stays below 1.5e-13 relative). Callers fold the factor 256 / ln2 into coefficients
// they compute once, which takes a multiplication off the chain. z is clamped to +-700 * 256 / ln2:
// exp(-700), about 1e-304, stands for 0.
//
// Threads: pure functions over a constant table filled when the library loads; any thread.
#pragma once
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace QSDPX9FastExp {

using Pair = double __attribute__((vector_size(16)));
using PairBits = std::int64_t __attribute__((vector_size(16)));

constexpr int kTableBits = 8;
constexpr int kTableSize = 1 << kTableBits;
// exp(x) = exp2Scaled(x * kScale).
constexpr double kScale = kTableSize / 0.69314718055994530942;

// 2^(j / 256), j = 0..255.
inline const std::array<double, kTableSize> kFractions = [] {
    std::array<double, kTableSize> t{};
    for (int j = 0; j < kTableSize; ++j) t[size_t(j)] = std::exp2(double(j) / kTableSize);
    return t;
}();

inline Pair exp2Scaled(Pair z) {
    constexpr double kLimit = 700.0 * kScale;
    constexpr double kShifter = 6755399441055744.0;    // 1.5 * 2^52: adding it rounds to an integer in the low bits
    constexpr std::int64_t kBias = 1023 * kTableSize;  // keeps the integer positive down to the limit
    z = z < -kLimit ? -kLimit : z;
    z = z > kLimit ? kLimit : z;
    const Pair shifted = z + kShifter;
    const Pair whole = shifted - kShifter;
    const Pair r = (z - whole) * (1.0 / kScale);  // z - whole is exact
    const PairBits k = std::bit_cast<PairBits>(shifted) - std::bit_cast<std::int64_t>(kShifter) + kBias;
    const PairBits j = k & (kTableSize - 1);
    const Pair fraction = Pair{kFractions[size_t(j[0])], kFractions[size_t(j[1])]};
    const Pair power = std::bit_cast<Pair>((k >> kTableBits) << 52);
    const Pair r2 = r * r;
    const Pair p = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
    return p * (fraction * power);
}

inline Pair exp(Pair x) { return exp2Scaled(x * kScale); }

// exp(-w) for w in [0, 1/32] by its Taylor series to w^5: an error below 1.4e-12, under 5e-11 of
// 1 - exp(-w). Shorter than exp2Scaled where a one-pole coefficient is usually close to 1.
inline Pair expMinusSmall(Pair w) {
    const Pair w2 = w * w;
    return (1.0 - w) + w2 * ((0.5 - w * (1.0 / 6.0)) + w2 * (1.0 / 24.0 - w * (1.0 / 120.0)));
}

}  // namespace QSDPX9FastExp
