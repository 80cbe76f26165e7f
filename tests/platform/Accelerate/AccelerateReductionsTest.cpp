// Maxima with their indices, sums and means.
#include "AccelerateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(vDSPReductions, MaxWithIndexReportsTheFirstOfEqualMaxima) {
    const std::vector<double> a = {0.5, 3.0, -4.0, 3.0, 1.0, 3.0};
    double value = 0;
    vDSP_Length index = 99;
    vDSP_maxviD(a.data(), 1, &value, &index, a.size());
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(index, 1u);
    // A window that starts at the second maximum reports position 0, not a later tie.
    vDSP_maxviD(a.data() + 3, 1, &value, &index, 3);
    EXPECT_EQ(index, 0u);

    std::vector<float> f = {-1.0f, -1.0f, -2.0f};
    float fv = 0;
    vDSP_maxvi(f.data(), 1, &fv, &index, f.size());
    EXPECT_EQ(fv, -1.0f);
    EXPECT_EQ(index, 0u);
}

TEST(vDSPReductions, IndexCountsElementsIncludingTheStride) {
    // Logical elements 2, 7, 7, 1 at stride 3: the maximum is logical element 1, element 3 in memory.
    std::vector<double> a = {2, 0, 0, 7, 0, 0, 7, 0, 0, 1};
    double value = 0;
    vDSP_Length index = 0;
    vDSP_maxviD(a.data(), 3, &value, &index, 4);
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(index, 3u);
    vDSP_maxmgviD(a.data(), 3, &value, &index, 4);
    EXPECT_EQ(index, 3u);
}

TEST(vDSPReductions, MaxMagnitudeWithIndex) {
    struct Case {
        std::vector<double> a;
        double magnitude;
        vDSP_Length index;
    };
    const Case cases[] = {
        {{0.1, -5.0, 4.0, 5.0}, 5.0, 1},  // a negative value wins on magnitude; the first of a tie
        {{-0.0, 0.0, 0.0}, 0.0, 0},
        {{2.0, -2.0, 1.0}, 2.0, 0},
        {{std::nan(""), 1.0, -3.0}, 3.0, 2},  // NaN is passed over
    };
    for (const auto& c : cases) {
        double m = -1;
        vDSP_Length i = 99;
        vDSP_maxmgviD(c.a.data(), 1, &m, &i, c.a.size());
        EXPECT_EQ(m, c.magnitude);
        EXPECT_EQ(i, c.index);
        float mf = -1;
        std::vector<float> af(c.a.begin(), c.a.end());
        vDSP_maxmgvi(af.data(), 1, &mf, &i, af.size());
        EXPECT_EQ(mf, static_cast<float>(c.magnitude));
        EXPECT_EQ(i, c.index);
    }
}

TEST(vDSPReductions, EmptyVectorsGiveTheNeutralValues) {
    double value = 42;
    vDSP_Length index = 42;
    vDSP_maxviD(nullptr, 1, &value, &index, 0);
    EXPECT_EQ(value, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(index, 0u);
    vDSP_maxmgviD(nullptr, 1, &value, &index, 0);
    EXPECT_EQ(value, 0.0);
    float mean = 42;
    vDSP_meanv(nullptr, 1, &mean, 0);
    EXPECT_EQ(mean, 0.0f);
}

TEST(vDSPReductions, SumsMeansAndExtremesMatchPlainLoops) {
    for (vDSP_Stride stride : {1, 2, -1}) {
        auto a = qsd::test::randomStrided<float>(1001, stride, 11);
        double sum = 0, squares = 0, mx = -1e9, mn = 1e9, mg = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            sum += a[i];
            squares += static_cast<double>(a[i]) * a[i];
            mx = std::max<double>(mx, a[i]);
            mn = std::min<double>(mn, a[i]);
            mg = std::max<double>(mg, std::fabs(a[i]));
        }
        float r = 0;
        vDSP_sve(a.base(), stride, &r, a.size());
        EXPECT_NEAR(r, sum, 1e-4);
        vDSP_meanv(a.base(), stride, &r, a.size());
        EXPECT_NEAR(r, sum / 1001.0, 1e-6);
        vDSP_svesq(a.base(), stride, &r, a.size());
        EXPECT_NEAR(r, squares, 1e-3);
        vDSP_maxv(a.base(), stride, &r, a.size());
        EXPECT_EQ(r, static_cast<float>(mx));
        vDSP_minv(a.base(), stride, &r, a.size());
        EXPECT_EQ(r, static_cast<float>(mn));
        vDSP_maxmgv(a.base(), stride, &r, a.size());
        EXPECT_EQ(r, static_cast<float>(mg));
    }
}
