// The two-lane exponentials of PX9's per-sample loops against the library's exp, across the range
// the compressor uses and at the clamps.
#include <gtest/gtest.h>

#include <QSDPX9FastExp.h>

#include <cmath>

namespace {

using QSDPX9FastExp::Pair;

TEST(PX9FastExp, MatchesTheLibraryToFourteenDigits) {
    double worst = 0;
    for (double x = -745; x <= 709; x += 0.0137) {
        const Pair y = QSDPX9FastExp::exp(Pair{x, -x * 0.5});
        for (int lane = 0; lane < 2; ++lane) {
            const double want = std::exp(lane ? -x * 0.5 : x);
            if (std::fabs(lane ? -x * 0.5 : x) > 700) continue;  // clamped: below
            worst = std::max(worst, std::fabs(y[lane] / want - 1));
        }
    }
    EXPECT_LT(worst, 2e-13);
    // Exact where the gain conversion needs it: 0 dB is a gain of exactly 1.
    EXPECT_EQ(QSDPX9FastExp::exp(Pair{0.0, -0.0})[0], 1.0);
    EXPECT_EQ(QSDPX9FastExp::exp(Pair{0.0, -0.0})[1], 1.0);
}

TEST(PX9FastExp, ClampsToFiniteValuesBeyondTheRange) {
    const Pair tiny = QSDPX9FastExp::exp(Pair{-1e300, -HUGE_VAL});
    const Pair huge = QSDPX9FastExp::exp(Pair{1e300, HUGE_VAL});
    for (int lane = 0; lane < 2; ++lane) {
        EXPECT_GE(tiny[lane], 0.0);
        EXPECT_LT(tiny[lane], 1e-300);
        EXPECT_TRUE(std::isfinite(huge[lane]));
        EXPECT_GT(huge[lane], 1e300);
    }
}

TEST(PX9FastExp, ShortSeriesKeepsOneMinusExpAccurate) {
    // A one-pole recursion moves by 1 - exp(-w), which is small here: the series' error must be
    // small against w, beyond the rounding of a value near 1.
    for (double w = 1e-9; w <= 1.0 / 32; w *= 1.01) {
        const Pair e = QSDPX9FastExp::expMinusSmall(Pair{w, w * 0.5});
        ASSERT_LE(std::fabs(e[0] - std::exp(-w)), 4e-16 + 5e-11 * w) << w;
        ASSERT_LE(std::fabs(e[1] - std::exp(-w * 0.5)), 4e-16 + 5e-11 * w) << w;
    }
}

}  // namespace
