// Polynomial evaluation, interpolating table lookup and the linear and quadratic interpolators.
#include "AccelerateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST(vDSPPolynomial, CoefficientsComeHighestPowerFirst) {
    // 2x^3 - 3x^2 + 0.5x + 4: evaluated lowest-power-first it would be 4x^3 + 0.5x^2 - 3x + 2.
    const std::vector<double> coeffs = {2.0, -3.0, 0.5, 4.0};
    const std::vector<double> x = {0.0, 1.0, -1.0, 2.0, 0.5};
    std::vector<double> y(x.size());
    vDSP_vpolyD(coeffs.data(), 1, x.data(), 1, y.data(), 1, x.size(), 3);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        EXPECT_DOUBLE_EQ(y[i], 2 * v * v * v - 3 * v * v + 0.5 * v + 4) << v;
    }
}

TEST(vDSPPolynomial, MatchesHornerOverLongStridedAndInPlaceVectors) {
    const std::vector<float> coeffs = {0.25f, -1.0f, 0.0f, 2.0f, 0.5f, -0.75f};  // degree 5
    struct Case {
        vDSP_Stride ia, ib, ic;
        std::size_t n;
    };
    const Case cases[] = {{1, 1, 1, 1000}, {1, 1, 1, 3}, {-1, 2, 1, 77}, {2, -1, -2, 65}};
    for (const auto& c : cases) {
        qsd::test::StridedVector<float> a(6, c.ia);
        for (std::size_t p = 0; p < 6; ++p) a[p] = coeffs[p];
        auto x = qsd::test::randomStrided<float>(c.n, c.ib, 21);
        qsd::test::StridedVector<float> y(c.n, c.ic);
        vDSP_vpoly(a.base(), c.ia, x.base(), c.ib, y.base(), c.ic, c.n, 5);
        for (std::size_t i = 0; i < c.n; ++i) {
            double expected = 0;
            for (float k : coeffs) expected = expected * x[i] + k;
            ASSERT_NEAR(y[i], expected, 1e-5) << i;
        }
        EXPECT_TRUE(y.gapsUntouched());
    }
    auto x = qsd::test::randomVector<float>(200, 22);
    const auto original = x;
    vDSP_vpoly(coeffs.data(), 1, x.data(), 1, x.data(), 1, x.size(), 5);  // C == B
    for (std::size_t i = 0; i < x.size(); ++i) {
        double expected = 0;
        for (float k : coeffs) expected = expected * original[i] + k;
        ASSERT_NEAR(x[i], expected, 1e-5);
    }
}

TEST(vDSPTableLookup, InterpolatesInsideAndClampsAtBothEnds) {
    const std::vector<double> table = {10.0, 20.0, 40.0, 80.0};  // M = 4, last index 3
    const double scale = 2.0, offset = 1.0;                      // p = 2x + 1
    struct Case {
        double x, expected;
    };
    const Case cases[] = {
        {-0.5, 10.0},                 // p = 0: first entry
        {-0.75, 10.0},                // p < 0: clamped to the first entry
        {-100.0, 10.0}, {0.0, 20.0},  // p = 1 exactly
        {0.25, 30.0},                 // p = 1.5: halfway between 20 and 40
        {0.875, 70.0},                // p = 2.75
        {1.0, 80.0},                  // p = 3 = M - 1: last entry
        {1.2, 80.0},                  // beyond: clamped to the last entry
        {1e30, 80.0},
    };
    for (const auto& c : cases) {
        double y = 0;
        vDSP_vtabiD(&c.x, 1, &scale, &offset, table.data(), table.size(), &y, 1, 1);
        EXPECT_DOUBLE_EQ(y, c.expected) << "x = " << c.x;
    }
    const double nan = std::nan("");
    double y = 0;
    vDSP_vtabiD(&nan, 1, &scale, &offset, table.data(), table.size(), &y, 1, 1);
    EXPECT_TRUE(std::isnan(y));
}

TEST(vDSPTableLookup, ReproducesALineSampledInTheTableAcrossStrides) {
    // A table holding 3i - 1 interpolates to exactly 3p - 1 inside, for float, with strides.
    std::vector<float> table(2047);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = 3.0f * static_cast<float>(i) - 1.0f;
    const float scale = 511.5f, offset = 1023.0f;  // the soft-clip table's mapping of [-2, 2]
    for (vDSP_Stride ia : {1, -1, 2}) {
        auto x = qsd::test::randomStrided<float>(300, ia, 31);
        for (std::size_t i = 0; i < 300; ++i) x[i] *= 2.2f;  // some beyond +-2
        qsd::test::StridedVector<float> y(300, -ia);
        vDSP_vtabi(x.base(), ia, &scale, &offset, table.data(), table.size(), y.base(), -ia, 300);
        for (std::size_t i = 0; i < 300; ++i) {
            const double p = std::clamp(511.5 * x[i] + 1023.0, 0.0, 2046.0);
            ASSERT_NEAR(y[i], 3.0 * p - 1.0, 2e-3) << i;
        }
    }
}

TEST(vDSPQuadraticInterpolation, IsExactForQuadraticsAndHitsTheSamples) {
    // Three-point quadratic interpolation reproduces any quadratic exactly, and returns the table
    // value itself at whole positions (the middle of the triple).
    std::vector<double> line(64);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const double t = static_cast<double>(i);
        line[i] = 0.5 * t * t - 3.0 * t + 2.0;
    }
    const std::vector<double> positions = {1.0, 1.25, 7.5, 20.999, 33.0, 61.75};
    std::vector<double> out(positions.size());
    // The length argument is not used, so a short value (here 8, as callers pass the block length)
    // must not limit the positions.
    vDSP_vqintD(line.data(), positions.data(), 1, out.data(), 1, positions.size(), 8);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const double t = positions[i];
        EXPECT_NEAR(out[i], 0.5 * t * t - 3.0 * t + 2.0, 1e-9) << t;
    }
}

TEST(vDSPQuadraticInterpolation, CentresOnTheIntegerPartAndNotBelowOne) {
    // A table that is not a quadratic shows which triple is used: around q = trunc(b) with q >= 1.
    const std::vector<float> a = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    const std::vector<float> b = {2.0f, 2.5f, 1.5f, 0.5f, 3.0f};
    std::vector<float> c(b.size());
    vDSP_vqint(a.data(), b.data(), 1, c.data(), 1, b.size(), a.size());
    auto kernel = [&](int q, float f) {
        return (a[q - 1] * (f * f - f) + a[q] * (2 - 2 * f * f) + a[q + 1] * (f * f + f)) / 2;
    };
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.75f);             // triple 1, 2, 3 around the peak
    EXPECT_FLOAT_EQ(c[2], 0.375f);            // triple 0, 1, 2, rising towards a[2]
    EXPECT_FLOAT_EQ(c[3], kernel(1, -0.5f));  // q raised to 1, fraction -0.5 extrapolates
    EXPECT_FLOAT_EQ(c[4], 0.0f);
    const float nan = std::nanf("");
    float out = 0;
    vDSP_vqint(a.data(), &nan, 1, &out, 1, 1, a.size());
    EXPECT_TRUE(std::isnan(out));
}

TEST(vDSPLinearInterpolation, BlendsNeighbours) {
    const std::vector<double> a = {1.0, 3.0, 7.0};
    const std::vector<double> b = {0.0, 0.5, 1.25, 1.999};
    std::vector<double> c(b.size());
    vDSP_vlintD(a.data(), b.data(), 1, c.data(), 1, b.size(), a.size());
    EXPECT_DOUBLE_EQ(c[0], 1.0);
    EXPECT_DOUBLE_EQ(c[1], 2.0);
    EXPECT_DOUBLE_EQ(c[2], 4.0);
    EXPECT_NEAR(c[3], 6.996, 1e-12);
}
