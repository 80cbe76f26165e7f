// Interleaved/split conversions, polar form, split magnitudes, the index sort and the Hann window.
#include "AccelerateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

TEST(vDSPComplexLayout, InterleavedStrideCountsRealsAndRoundTrips) {
    // Six interleaved pairs; stride 2 takes every pair, stride 4 every other pair.
    std::vector<float> interleaved = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
    std::vector<float> re(6, 0), im(6, 0);
    DSPSplitComplex split{re.data(), im.data()};
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(interleaved.data()), 2, &split, 1, 6);
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(re[n], n + 1.0f);
        EXPECT_EQ(im[n], -(n + 1.0f));
    }
    std::vector<float> re2(6, 0), im2(6, 0);
    DSPSplitComplex every{re2.data(), im2.data()};
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(interleaved.data()), 4, &every, 2, 3);
    EXPECT_EQ(re2[0], 1.0f);
    EXPECT_EQ(re2[2], 3.0f);
    EXPECT_EQ(im2[4], -5.0f);
    EXPECT_EQ(re2[1], 0.0f);  // IZ = 2 skips

    std::vector<double> wide = {0.5, 1.5, 2.5, 3.5}, dre(2), dim(2), back(4, 0);
    DSPDoubleSplitComplex dsplit{dre.data(), dim.data()};
    vDSP_ctozD(reinterpret_cast<const DSPDoubleComplex*>(wide.data()), 2, &dsplit, 1, 2);
    vDSP_ztocD(&dsplit, 1, reinterpret_cast<DSPDoubleComplex*>(back.data()), 2, 2);
    EXPECT_EQ(back, wide);
}

TEST(vDSPComplexLayout, PolarAndRectAreInversesOnInterleavedPairs) {
    const std::vector<float> rect = {3, 4, -1, 0, 0, -2, -1, -1};
    std::vector<float> polar(8), again(8);
    vDSP_polar(rect.data(), 2, polar.data(), 2, 4);
    EXPECT_FLOAT_EQ(polar[0], 5.0f);
    EXPECT_FLOAT_EQ(polar[1], std::atan2(4.0f, 3.0f));
    EXPECT_FLOAT_EQ(polar[2], 1.0f);
    EXPECT_FLOAT_EQ(polar[3], std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(polar[5], -std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(polar[6], std::sqrt(2.0f));
    vDSP_rect(polar.data(), 2, again.data(), 2, 4);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(again[i], rect[i], 1e-6);

    std::vector<double> re = {3, 0}, im = {4, -2}, mags(2), squares(2);
    DSPDoubleSplitComplex split{re.data(), im.data()};
    vDSP_zvabsD(&split, 1, mags.data(), 1, 2);
    vDSP_zvmagsD(&split, 1, squares.data(), 1, 2);
    EXPECT_EQ(mags, (std::vector<double>{5, 2}));
    EXPECT_EQ(squares, (std::vector<double>{25, 4}));
}

TEST(vDSPIndexSort, OrdersIndicesByTheirKeys) {
    const std::vector<float> keys = {0.5f, 2.0f, -1.0f, 2.0f, 0.0f, 7.0f, 0.5f};
    struct Case {
        int order;
        std::vector<vDSP_Length> expected;
    };
    // Equal keys keep their indices in ascending order.
    const Case cases[] = {{-1, {5, 1, 3, 0, 6, 4, 2}}, {1, {2, 4, 0, 6, 1, 3, 5}}};
    for (const auto& c : cases) {
        std::vector<vDSP_Length> index = {0, 1, 2, 3, 4, 5, 6};
        vDSP_vsorti(keys.data(), index.data(), nullptr, index.size(), c.order);
        EXPECT_EQ(index, c.expected) << "order " << c.order;
    }
    // Keys are not touched, and a pre-permuted index array sorts the same way.
    std::vector<vDSP_Length> shuffled = {6, 3, 0, 5, 2, 4, 1};
    vDSP_vsorti(keys.data(), shuffled.data(), nullptr, shuffled.size(), -1);
    EXPECT_EQ(shuffled, cases[0].expected);
}

TEST(vDSPIndexSort, LargeDescendingSortWithNaNsAndManyTies) {
    // A silent (gated) frame has many equal keys; NaN keys must not break the sort.
    std::vector<double> keys = qsd::test::randomVector<double>(2048, 101, 0.0, 1.0);
    for (std::size_t i = 0; i < keys.size(); i += 3) keys[i] = 0.0;
    keys[17] = std::nan("");
    keys[900] = std::nan("");
    std::vector<vDSP_Length> index(keys.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
    vDSP_vsortiD(keys.data(), index.data(), nullptr, index.size(), -1);
    std::vector<bool> seen(keys.size(), false);
    for (auto i : index) seen[i] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 2048);  // a permutation
    for (std::size_t r = 1; r + 2 < index.size(); ++r) {
        const double prev = keys[index[r - 1]], cur = keys[index[r]];
        ASSERT_GE(prev, cur) << r;
        if (prev == cur) {
            ASSERT_LT(index[r - 1], index[r]) << r;
        }
    }
    EXPECT_TRUE(std::isnan(keys[index[2046]]));
    EXPECT_TRUE(std::isnan(keys[index[2047]]));
}

TEST(vDSPHannWindow, NormalisedFormHasUnitMeanSquare) {
    const std::size_t n = 512;
    std::vector<float> w(n);
    vDSP_hann_window(w.data(), n, vDSP_HANN_NORM);
    double meanSquare = 0;
    for (float v : w) meanSquare += static_cast<double>(v) * v / n;
    EXPECT_NEAR(meanSquare, 1.0, 1e-4);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[n / 2], 1.633f);  // periodic: the peak at N/2
    EXPECT_FLOAT_EQ(w[n / 4], 0.8165f);

    std::vector<double> half(9, -1.0);
    vDSP_hann_windowD(half.data(), 8, vDSP_HANN_DENORM | vDSP_HALF_WINDOW);
    EXPECT_DOUBLE_EQ(half[2], 0.5);
    EXPECT_DOUBLE_EQ(half[4], -1.0);  // only (N + 1) / 2 = 4 points are written
}
