// Decibels against nepers: a gain of x dB is the factor e^(x * kNepersPerDecibel), and a factor g is
// kDecibelsPerNeper * ln(g) dB. Both constants are the doubles nearest to ln(10) / 20 and 20 / ln(10),
// so every gain law that converts through them agrees to the last bit.
//
// Threads: constants; any thread.
#pragma once

namespace qsd {

inline constexpr double kNepersPerDecibel = 0.11512925464970228;  // ln(10) / 20
inline constexpr double kDecibelsPerNeper = 8.685889638065037;    // 20 / ln(10)

}  // namespace qsd
