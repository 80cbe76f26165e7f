// vDSP_conv (correlation with a positive filter stride, convolution with a negative one) and the
// decimating FIR vDSP_desamp, against double-precision plain loops.
#include "AccelerateTestSupport.h"

#include <Accelerate/QSDConvolvePair.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using qsd::test::randomStrided;
using qsd::test::StridedVector;

namespace {

struct ConvCase {
    vDSP_Stride ia, iff, ic;
    std::size_t n, p;
};

// Unit strides with block-sized and odd lengths (the vectorised path and its tail), fewer outputs
// than one block (the short-block path, as a FIR head over a 16-frame render), a one-tap filter, and
// negative and wide strides on each operand.
const ConvCase kConvCases[] = {
    {1, 1, 1, 512, 64},  {1, -1, 1, 512, 63}, {1, 1, 1, 517, 2048}, {1, -1, 1, 5, 300},
    {1, -1, 1, 16, 128}, {1, -1, 1, 24, 513}, {1, 1, 1, 93, 6},     {1, 1, 1, 16, 3},
    {1, 1, 1, 100, 1},   {1, -1, 1, 75, 40},  {2, 1, 1, 40, 17},    {1, -2, 3, 33, 9},
    {-1, 1, 1, 20, 5},   {1, 1, -1, 100, 33}, {-2, -1, 2, 70, 12},  {1, 1, 1, 0, 8},
};

template <class T>
void checkConvolution(void (*routine)(const T*, vDSP_Stride, const T*, vDSP_Stride, T*, vDSP_Stride, vDSP_Length,
                                      vDSP_Length),
                      double relativeTolerance) {
    for (const auto& c : kConvCases) {
        auto a = randomStrided<T>(c.n + c.p - 1, c.ia, 41);
        auto f = randomStrided<T>(c.p, c.iff, 42);
        StridedVector<T> out(c.n, c.ic);
        routine(a.base(), c.ia, f.base(), c.iff, out.base(), c.ic, c.n, c.p);
        for (std::size_t i = 0; i < c.n; ++i) {
            double expected = 0, scale = 0;
            for (std::size_t k = 0; k < c.p; ++k) {
                expected += static_cast<double>(a[i + k]) * f[k];
                scale += std::fabs(static_cast<double>(a[i + k]) * f[k]);
            }
            ASSERT_NEAR(out[i], expected, relativeTolerance * scale + 1e-30)
                << "output " << i << " of case IA " << c.ia << " IF " << c.iff << " IC " << c.ic << " N " << c.n
                << " P " << c.p;
        }
        EXPECT_TRUE(out.gapsUntouched());
    }
}

}  // namespace

TEST(vDSPConvolution, MatchesPlainLoopForEveryStrideLayout) {
    qsd::test::forEachKernelBuild([] {
        checkConvolution<float>(vDSP_conv, 1e-6);
        checkConvolution<double>(vDSP_convD, 1e-14);
    });
}

TEST(vDSPConvolution, NegativeFilterStrideConvolvesPositiveCorrelates) {
    // An impulse at input position j: convolution returns the filter in its stored order, correlation
    // returns it reversed.
    const std::vector<float> h = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    const std::size_t p = h.size(), n = 40, j = 12;
    std::vector<float> x(n + p - 1, 0.0f);
    x[j] = 1.0f;
    std::vector<float> convolved(n), correlated(n);
    vDSP_conv(x.data(), 1, h.data() + p - 1, -1, convolved.data(), 1, n, p);
    vDSP_conv(x.data(), 1, h.data(), 1, correlated.data(), 1, n, p);
    for (std::size_t i = 0; i < n; ++i) {
        // Output i sees inputs i .. i + P - 1; y[i] = sum h[q] x[i + P - 1 - q] for the convolution.
        const long q = static_cast<long>(i + p - 1) - static_cast<long>(j);
        const float conv = (q >= 0 && q < static_cast<long>(p)) ? h[q] : 0.0f;
        const long r = static_cast<long>(j) - static_cast<long>(i);
        const float corr = (r >= 0 && r < static_cast<long>(p)) ? h[r] : 0.0f;
        EXPECT_EQ(convolved[i], conv) << i;
        EXPECT_EQ(correlated[i], corr) << i;
    }
}

TEST(vDSPConvolution, FirFilterOverHistoryDelaysAnImpulseByTheTapPosition) {
    // The FIR use: history of P - 1 samples followed by the block, coefficients reversed through the
    // negative stride; a coefficient set that is a unit impulse at tap 7 delays the signal by 7.
    const std::size_t p = 16, n = 64;
    std::vector<float> coef(p, 0.0f);
    coef[7] = 1.0f;
    std::vector<float> line(p - 1 + n, 0.0f);
    const auto block = qsd::test::randomVector<float>(n, 43);
    std::copy(block.begin(), block.end(), line.begin() + (p - 1));
    std::vector<float> y(n);
    vDSP_conv(line.data(), 1, coef.data() + p - 1, -1, y.data(), 1, n, p);
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(y[k], k >= 7 ? block[k - 7] : 0.0f) << k;
}

TEST(vDSPConvolution, PairGivesBothChannelsTheBitsOfTwoSingleCalls) {
    // Output counts across the wide blocks, the short blocks of one and two vectors and the
    // one-by-one rest; tap counts with and without a remainder after the interleaved partial sums.
    const std::size_t outputs[] = {0, 1, 3, 8, 16, 24, 37, 64, 100, 128};
    const std::size_t taps[] = {1, 3, 6, 128, 130};
    qsd::test::forEachKernelBuild([&] {
        for (const std::size_t n : outputs)
            for (const std::size_t p : taps) {
                const auto a0 = qsd::test::randomVector<float>(n + p - 1, 61);
                const auto a1 = qsd::test::randomVector<float>(n + p - 1, 62);
                const auto f = qsd::test::randomVector<float>(p, 63);
                for (const vDSP_Stride iff : {vDSP_Stride(1), vDSP_Stride(-1)}) {
                    const float* taps0 = iff < 0 ? f.data() + p - 1 : f.data();
                    std::vector<float> single0(n + 1, 7.0f), single1(n + 1, 7.0f), pair0(n + 1, 7.0f),
                        pair1(n + 1, 7.0f);
                    vDSP_conv(a0.data(), 1, taps0, iff, single0.data(), 1, n, p);
                    vDSP_conv(a1.data(), 1, taps0, iff, single1.data(), 1, n, p);
                    qsd::convolvePair(a0.data(), a1.data(), taps0, iff, pair0.data(), pair1.data(), n, p);
                    // Bit for bit, and nothing written past the n outputs.
                    EXPECT_EQ(0, std::memcmp(single0.data(), pair0.data(), sizeof(float) * (n + 1)))
                        << "N " << n << " P " << p << " IF " << iff;
                    EXPECT_EQ(0, std::memcmp(single1.data(), pair1.data(), sizeof(float) * (n + 1)))
                        << "N " << n << " P " << p << " IF " << iff;
                }
            }
    });
}

TEST(vDSPDecimation, MatchesPlainLoop) {
    struct Case {
        vDSP_Stride factor;
        std::size_t n, p;
    };
    const Case cases[] = {{1, 50, 31}, {2, 256, 217}, {4, 100, 305}, {3, 7, 5}, {2, 9, 1}, {2, 0, 10}};
    qsd::test::forEachKernelBuild([&] {
        for (const auto& c : cases) {
            const std::size_t inputs = c.n == 0 ? 1 : static_cast<std::size_t>(c.factor) * (c.n - 1) + c.p;
            const auto a = qsd::test::randomVector<double>(inputs, 51);
            const auto f = qsd::test::randomVector<double>(c.p, 52);
            std::vector<double> out(c.n + 1, 777.0);
            vDSP_desampD(a.data(), c.factor, f.data(), out.data(), c.n, c.p);
            std::vector<float> af(a.begin(), a.end()), ff(f.begin(), f.end()), outf(c.n + 1, 777.0f);
            vDSP_desamp(af.data(), c.factor, ff.data(), outf.data(), c.n, c.p);
            for (std::size_t i = 0; i < c.n; ++i) {
                double expected = 0, scale = 0;
                for (std::size_t k = 0; k < c.p; ++k) {
                    expected += a[i * c.factor + k] * f[k];
                    scale += std::fabs(a[i * c.factor + k] * f[k]);
                }
                ASSERT_NEAR(out[i], expected, 1e-14 * scale) << i;
                ASSERT_NEAR(outf[i], expected, 1e-6 * scale) << i;
            }
            EXPECT_EQ(out[c.n], 777.0);
            EXPECT_EQ(outf[c.n], 777.0f);
        }
    });
}
