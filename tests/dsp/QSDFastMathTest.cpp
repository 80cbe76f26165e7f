// The vector exponentials and logarithm against the library's, over the ranges the gain computers
// use, with their edges: clamping, the small-argument series, zero, infinity, NaN and subnormals.
#include <QSDFastMath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using namespace qsd::fastmath;
using V = Doubles<4>;

V all(double a, double b, double c, double d) { return V{a, b, c, d}; }

double relativeError(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

TEST(FastMath, Exp2AndExpMatchTheLibraryWithin2e13) {
    for (double x = -900; x <= 900; x += 0.37) {
        const V e2 = exp2<4>(all(x, x / 7, -x / 13, x / 1000));
        EXPECT_LT(relativeError(e2[0], std::exp2(x)), 2e-13) << x;
        EXPECT_LT(relativeError(e2[1], std::exp2(x / 7)), 2e-13) << x;
        EXPECT_LT(relativeError(e2[2], std::exp2(-x / 13)), 2e-13) << x;
        EXPECT_LT(relativeError(e2[3], std::exp2(x / 1000)), 2e-13) << x;
        const V e = exp<4>(all(x / 2, -x / 3, x / 100, 0));
        EXPECT_LT(relativeError(e[0], std::exp(x / 2)), 2e-13) << x;
        EXPECT_LT(relativeError(e[1], std::exp(-x / 3)), 2e-13) << x;
        EXPECT_LT(relativeError(e[2], std::exp(x / 100)), 2e-13) << x;
        EXPECT_EQ(e[3], 1.0);
    }
    // Clamped at +-1000: large arguments give 2^1000 and tiny ones 2^-1000, never inf or 0.
    const V edges = exp2<4>(all(5000, -5000, 1000, -1000));
    EXPECT_EQ(edges[0], std::exp2(1000.0));
    EXPECT_EQ(edges[1], std::exp2(-1000.0));
    EXPECT_EQ(edges[2], std::exp2(1000.0));
    EXPECT_EQ(edges[3], std::exp2(-1000.0));
    EXPECT_TRUE(std::isnan(exp2<4>(all(NAN, 0, 0, 0))[0]));
}

// 1 - e^-u is needed relative to its own size, also where e^-u is within 1e-9 of 1: by the series
// below 1/32, and above within 40 times exp's error.
TEST(FastMath, OneMinusExpMinusHoldsItsSmallValues) {
    for (double u = 1e-12; u < 50; u *= 1.07) {
        const V m = oneMinusExpMinus<4>(all(u, u, u, u));
        EXPECT_LT(relativeError(m[0], -std::expm1(-u)), u < kSmallExponent ? 2e-13 : 6e-12) << u;
        if (u < kSmallExponent) EXPECT_EQ(oneMinusExpMinusSmall<4>(all(u, u, u, u))[0], m[0]) << u;
    }
    EXPECT_EQ(oneMinusExpMinus<4>(all(0, 0, 0, 0))[0], 0.0);
}

TEST(FastMath, LogMatchesTheLibraryAndItsSpecialValues) {
    for (double x = 1e-300; x < 1e300; x *= 1.37) {
        const V l = log<4>(all(x, x * 1.0001, 1 / x, 0.5 + 1e-3 * std::log(x)));
        EXPECT_NEAR(l[0], std::log(x), 1e-15 * std::fabs(std::log(x)) + 4e-16) << x;
        EXPECT_NEAR(l[1], std::log(x * 1.0001), 1e-15 * std::fabs(std::log(x * 1.0001)) + 4e-16) << x;
        EXPECT_NEAR(l[2], std::log(1 / x), 1e-15 * std::fabs(std::log(1 / x)) + 4e-16) << x;
    }
    // Near 1 the logarithm is small: the error stays small beside it.
    for (double r = -0.01; r <= 0.01; r += 0.00037) {
        const double x = 1 + r;
        EXPECT_NEAR(log<4>(all(x, x, x, x))[0], std::log(x), 3e-16 + 1e-14 * std::fabs(std::log(x))) << x;
    }
    const double subnormal = std::numeric_limits<double>::denorm_min() * 12345;
    const V s = log<4>(all(0.0, INFINITY, -1.0, subnormal));
    EXPECT_EQ(s[0], -INFINITY);
    EXPECT_EQ(s[1], INFINITY);
    EXPECT_TRUE(std::isnan(s[2]));
    EXPECT_NEAR(s[3], std::log(subnormal), 1e-13);
    EXPECT_TRUE(std::isnan(log<4>(all(NAN, 1, 1, 1))[0]));
}

}  // namespace
