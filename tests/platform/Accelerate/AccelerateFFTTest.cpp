// Real and complex FFTs: vDSP's packing (DC in realp[0], Nyquist in imagp[0]) and scaling (forward is
// twice the DFT, inverse unscaled), against a long-double DFT; the in-place fallback kernels too.
#include "AccelerateTestSupport.h"
#include "QSDPageFaults.h"
#include "FFTKernels.h"
#include "SplitFFT.h"

#include <gtest/gtest.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <type_traits>
#include <vector>

namespace {

using Spectrum = std::vector<std::complex<long double>>;

Spectrum dft(const std::vector<std::complex<long double>>& x, int sign) {
    const std::size_t n = x.size();
    Spectrum out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const long double angle = sign * 2.0L * std::numbers::pi_v<long double> *
                                      static_cast<long double>((k * t) % n) / static_cast<long double>(n);
            sum += x[t] * std::complex<long double>(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

template <class T>
Spectrum realDft(const std::vector<T>& x) {
    return dft(std::vector<std::complex<long double>>(x.begin(), x.end()), -1);
}

// Precision-generic access to the platform's two setups and split types.
template <class T>
struct Api;
template <>
struct Api<float> {
    using Split = DSPSplitComplex;
    using Setup = FFTSetup;
    static constexpr double kTolerance = 2e-6;
    static Setup create(vDSP_Length n) { return vDSP_create_fftsetup(n, kFFTRadix2); }
    static void destroy(Setup s) { vDSP_destroy_fftsetup(s); }
    static void zrip(Setup s, const Split* c, vDSP_Stride ic, vDSP_Length n, FFTDirection d) {
        vDSP_fft_zrip(s, c, ic, n, d);
    }
    static void zip(Setup s, const Split* c, vDSP_Stride ic, vDSP_Length n, FFTDirection d) {
        vDSP_fft_zip(s, c, ic, n, d);
    }
};
template <>
struct Api<double> {
    using Split = DSPDoubleSplitComplex;
    using Setup = FFTSetupD;
    static constexpr double kTolerance = 1e-13;
    static Setup create(vDSP_Length n) { return vDSP_create_fftsetupD(n, kFFTRadix2); }
    static void destroy(Setup s) { vDSP_destroy_fftsetupD(s); }
    static void zrip(Setup s, const Split* c, vDSP_Stride ic, vDSP_Length n, FFTDirection d) {
        vDSP_fft_zripD(s, c, ic, n, d);
    }
    static void zip(Setup s, const Split* c, vDSP_Stride ic, vDSP_Length n, FFTDirection d) {
        vDSP_fft_zipD(s, c, ic, n, d);
    }
};

// x packed even/odd into a split pair with stride ic, as vDSP_ctoz packs it.
template <class T>
struct Packed {
    std::vector<T> re, im;
    vDSP_Stride stride;
    Packed(const std::vector<T>& x, vDSP_Stride ic) : re(x.size() / 2 * ic), im(x.size() / 2 * ic), stride(ic) {
        for (std::size_t n = 0; n < x.size() / 2; ++n) {
            re[n * ic] = x[2 * n];
            im[n * ic] = x[2 * n + 1];
        }
    }
    typename Api<T>::Split split() { return {re.data(), im.data()}; }
    T r(std::size_t k) const { return re[k * stride]; }
    T i(std::size_t k) const { return im[k * stride]; }
};

template <class T>
void expectPackedIsTwiceTheDft(const Packed<T>& packed, const std::vector<T>& x, const char* what) {
    const std::size_t n = x.size();
    const Spectrum X = realDft(x);
    const double tol = Api<T>::kTolerance * static_cast<double>(n);
    EXPECT_NEAR(packed.r(0), 2 * X[0].real(), tol) << what << " DC, N = " << n;
    EXPECT_NEAR(packed.i(0), 2 * X[n / 2].real(), tol) << what << " Nyquist, N = " << n;
    for (std::size_t k = 1; k < n / 2; ++k) {
        ASSERT_NEAR(packed.r(k), 2 * X[k].real(), tol) << what << " bin " << k << ", N = " << n;
        ASSERT_NEAR(packed.i(k), 2 * X[k].imag(), tol) << what << " bin " << k << ", N = " << n;
    }
}

template <class T>
class vDSPRealFFT : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(vDSPRealFFT, Precisions);

}  // namespace

TYPED_TEST(vDSPRealFFT, ForwardIsTwiceTheDftInThePlatformPacking) {
    using T = TypeParam;
    auto setup = Api<T>::create(11);
    ASSERT_NE(setup, nullptr);
    for (vDSP_Length log2n : {1, 2, 3, 4, 7, 11}) {
        for (vDSP_Stride stride : {1, 3}) {
            const auto x = qsd::test::randomVector<T>(std::size_t{1} << log2n, 60 + log2n);
            Packed<T> packed(x, stride);
            auto split = packed.split();
            Api<T>::zrip(setup, &split, stride, log2n, kFFTDirection_Forward);
            expectPackedIsTwiceTheDft(packed, x, stride == 1 ? "unit stride" : "stride 3");
        }
    }
    Api<T>::destroy(setup);
}

TYPED_TEST(vDSPRealFFT, DcNyquistAndACosineLandWhereThePackingSays) {
    using T = TypeParam;
    const std::size_t n = 64;
    auto setup = Api<T>::create(6);
    struct Case {
        const char* name;
        T (*signal)(std::size_t);
        std::size_t bin;  // 0 = DC (realp[0]), n/2 = Nyquist (imagp[0])
        double expected;  // the only non-zero value
    };
    const Case cases[] = {
        {"constant", [](std::size_t) { return T(1); }, 0, 2.0 * n},
        {"alternating", [](std::size_t t) { return T(t % 2 == 0 ? 1 : -1); }, n / 2, 2.0 * n},
        {"cosine at bin 5", [](std::size_t t) { return static_cast<T>(std::cos(2 * std::numbers::pi * 5 * t / 64.0)); },
         5, static_cast<double>(n)},  // twice the DFT's N/2
    };
    for (const auto& c : cases) {
        std::vector<T> x(n);
        for (std::size_t t = 0; t < n; ++t) x[t] = c.signal(t);
        Packed<T> packed(x, 1);
        auto split = packed.split();
        Api<T>::zrip(setup, &split, 1, 6, kFFTDirection_Forward);
        for (std::size_t k = 0; k < n / 2; ++k) {
            const double re = k == 0 ? (c.bin == 0 ? c.expected : 0) : (k == c.bin ? c.expected : 0);
            const double im = k == 0 ? (c.bin == n / 2 ? c.expected : 0) : 0;
            EXPECT_NEAR(packed.r(k), re, 1e-4) << c.name << " realp[" << k << "]";
            EXPECT_NEAR(packed.i(k), im, 1e-4) << c.name << " imagp[" << k << "]";
        }
    }
    Api<T>::destroy(setup);
}

TYPED_TEST(vDSPRealFFT, ForwardThenInverseGivesTwoNTimesTheInput) {
    using T = TypeParam;
    auto setup = Api<T>::create(12);
    for (vDSP_Length log2n : {1, 5, 10, 12}) {
        const std::size_t n = std::size_t{1} << log2n;
        const auto x = qsd::test::randomVector<T>(n, 70 + log2n);
        Packed<T> packed(x, 1);
        auto split = packed.split();
        Api<T>::zrip(setup, &split, 1, log2n, kFFTDirection_Forward);
        Api<T>::zrip(setup, &split, 1, log2n, kFFTDirection_Inverse);
        for (std::size_t t = 0; t < n / 2; ++t) {
            ASSERT_NEAR(packed.r(t), 2.0 * n * x[2 * t], Api<T>::kTolerance * 4 * n) << "N = " << n;
            ASSERT_NEAR(packed.i(t), 2.0 * n * x[2 * t + 1], Api<T>::kTolerance * 4 * n) << "N = " << n;
        }
    }
    Api<T>::destroy(setup);
}

TYPED_TEST(vDSPRealFFT, InverseIsTheUnscaledInverseDftOfThePackedSpectrum) {
    using T = TypeParam;
    // A spectrum with DC 3, Nyquist -1 and bin 2 = 1 - 2i gives
    // x[t] = 3 + (-1)^t * -1 + 2 Re((1 - 2i) e^(2 pi i 2 t / N)).
    const std::size_t n = 16;
    auto setup = Api<T>::create(4);
    std::vector<T> re(n / 2, 0), im(n / 2, 0);
    re[0] = 3;
    im[0] = -1;
    re[2] = 1;
    im[2] = -2;
    typename Api<T>::Split split{re.data(), im.data()};
    Api<T>::zrip(setup, &split, 1, 4, kFFTDirection_Inverse);
    for (std::size_t t = 0; t < n; ++t) {
        const double w = 2 * std::numbers::pi * 2 * static_cast<double>(t) / n;
        const double expected = 3 - (t % 2 == 0 ? 1 : -1) + 2 * (std::cos(w) + 2 * std::sin(w));
        const T got = t % 2 == 0 ? re[t / 2] : im[t / 2];
        EXPECT_NEAR(got, expected, 1e-5) << t;
    }
    Api<T>::destroy(setup);
}

TYPED_TEST(vDSPRealFFT, ComplexTransformIsTheUnscaledDftBothWays) {
    using T = TypeParam;
    auto setup = Api<T>::create(9);
    for (vDSP_Length log2n : {0, 1, 3, 9}) {
        for (vDSP_Stride stride : {1, 2}) {
            const std::size_t n = std::size_t{1} << log2n;
            const auto a = qsd::test::randomVector<T>(n, 80), b = qsd::test::randomVector<T>(n, 81);
            std::vector<std::complex<long double>> x(n);
            std::vector<T> re(n * stride), im(n * stride);
            for (std::size_t t = 0; t < n; ++t) {
                x[t] = {a[t], b[t]};
                re[t * stride] = a[t];
                im[t * stride] = b[t];
            }
            for (FFTDirection direction : {kFFTDirection_Forward, kFFTDirection_Inverse}) {
                auto r = re, i = im;
                typename Api<T>::Split split{r.data(), i.data()};
                Api<T>::zip(setup, &split, stride, log2n, direction);
                const Spectrum X = dft(x, direction == kFFTDirection_Forward ? -1 : 1);
                for (std::size_t k = 0; k < n; ++k) {
                    ASSERT_NEAR(r[k * stride], X[k].real(), Api<T>::kTolerance * 2 * n) << n << " " << k;
                    ASSERT_NEAR(i[k * stride], X[k].imag(), Api<T>::kTolerance * 2 * n) << n << " " << k;
                }
            }
        }
    }
    Api<T>::destroy(setup);
}

TYPED_TEST(vDSPRealFFT, FallbackKernelsAgreeWithTheDft) {
    // The in-place radix-2 kernels run when a shared setup's scratch is taken by another thread.
    using T = TypeParam;
    const unsigned tableLog2 = 10;
    const std::size_t tableSize = std::size_t{1} << tableLog2;
    std::vector<T> cosine(tableSize / 2), sine(tableSize / 2);
    for (std::size_t k = 0; k < tableSize / 2; ++k) {
        cosine[k] = static_cast<T>(std::cos(2 * std::numbers::pi * k / tableSize));
        sine[k] = static_cast<T>(std::sin(2 * std::numbers::pi * k / tableSize));
    }
    const qsd::accelerate::fft::Twiddles<T> tw{cosine.data(), sine.data(), tableSize};
    for (unsigned log2n : {1u, 2u, 3u, 6u, 10u}) {
        for (vDSP_Stride stride : {1, 2}) {
            const std::size_t n = std::size_t{1} << log2n;
            const auto x = qsd::test::randomVector<T>(n, 90 + log2n);
            Packed<T> packed(x, stride);
            qsd::accelerate::fft::StridedSplit<T> view{packed.re.data(), packed.im.data(), stride};
            qsd::accelerate::fft::realForward(view, log2n, tw);
            expectPackedIsTwiceTheDft(packed, x, "fallback");
            qsd::accelerate::fft::realInverse(view, log2n, tw);
            for (std::size_t t = 0; t < n / 2; ++t) {
                ASSERT_NEAR(packed.r(t), 2.0 * n * x[2 * t], Api<T>::kTolerance * 4 * n);
                ASSERT_NEAR(packed.i(t), 2.0 * n * x[2 * t + 1], Api<T>::kTolerance * 4 * n);
            }
        }
    }
}

// The library's own passes, at every size they serve (radix-4 passes alone and with the closing
// radix-2 pass, results in either array), in both precisions and both kernel builds, against the
// radix-2 kernels in long double; nothing past the N/2 values of each array is written. The first
// size beyond them (FFTW in single precision, the radix-2 kernels in double) too.
TYPED_TEST(vDSPRealFFT, OwnPassesAtEverySizeMatchALongDoubleTransformBothWays) {
    using T = TypeParam;
    using Own = qsd::accelerate::fft::SplitFFT<T>;
    using Wide = long double;
    constexpr T kGuard = -7;
    constexpr std::size_t kTail = 16;
    // Float rounding grows with log2 N: a few epsilons per pass of the largest value.
    const double tolerance = 8 * std::numeric_limits<T>::epsilon();
    for (unsigned log2n = Own::kMinLog2n; log2n <= Own::kMaxLog2n + 1; ++log2n) {
        const std::size_t n = std::size_t{1} << log2n, m = n / 2;
        std::vector<Wide> cosine(m), sine(m);
        for (std::size_t k = 0; k < m; ++k) {
            cosine[k] = std::cos(2 * std::numbers::pi_v<Wide> * static_cast<Wide>(k) / static_cast<Wide>(n));
            sine[k] = std::sin(2 * std::numbers::pi_v<Wide> * static_cast<Wide>(k) / static_cast<Wide>(n));
        }
        const qsd::accelerate::fft::Twiddles<Wide> tw{cosine.data(), sine.data(), n};
        auto setup = Api<T>::create(log2n);
        ASSERT_NE(setup, nullptr);
        const auto input = qsd::test::randomVector<T>(n, 300 + log2n);
        for (FFTDirection direction : {kFFTDirection_Forward, kFFTDirection_Inverse}) {
            std::vector<Wide> wantRe(m), wantIm(m);
            for (std::size_t k = 0; k < m; ++k) {
                wantRe[k] = input[2 * k];
                wantIm[k] = input[2 * k + 1];
            }
            const qsd::accelerate::fft::StridedSplit<Wide> want{wantRe.data(), wantIm.data(), 1};
            if (direction == kFFTDirection_Forward) {
                qsd::accelerate::fft::realForward(want, log2n, tw);
            } else {
                qsd::accelerate::fft::realInverse(want, log2n, tw);
            }
            Wide largest = 0;
            for (std::size_t k = 0; k < m; ++k)
                largest = std::max({largest, std::fabs(wantRe[k]), std::fabs(wantIm[k])});
            qsd::test::forEachKernelBuild([&] {
                std::vector<T> re(m + kTail, kGuard), im(m + kTail, kGuard);
                for (std::size_t k = 0; k < m; ++k) {
                    re[k] = input[2 * k];
                    im[k] = input[2 * k + 1];
                }
                typename Api<T>::Split split{re.data(), im.data()};
                Api<T>::zrip(setup, &split, 1, log2n, direction);
                Wide worst = 0;
                for (std::size_t k = 0; k < m; ++k)
                    worst = std::max({worst, std::fabs(re[k] - wantRe[k]), std::fabs(im[k] - wantIm[k])});
                EXPECT_LT(static_cast<double>(worst / largest), tolerance * log2n)
                    << "N = " << n << (direction == kFFTDirection_Forward ? " forward" : " inverse");
                for (std::size_t k = m; k < m + kTail; ++k) {
                    ASSERT_EQ(re[k], kGuard) << "N = " << n;
                    ASSERT_EQ(im[k], kGuard) << "N = " << n;
                }
            });
        }
        Api<T>::destroy(setup);
    }
}

// A setup's scratch is written when it is made, so a transform never faults a fresh page in: an
// effect makes its setups at init and may transform on the render thread. Another setup of the same
// size runs first (its code and shared tables are present then), and freed heap pages go back to the
// system, so only the new setup's own memory can fault. The sizes of the own passes and, in single
// precision, one of FFTW's.
TYPED_TEST(vDSPRealFFT, AFreshSetupsFirstTransformFaultsNoPageIn) {
    using T = TypeParam;
    if (!qsd::test::kLargeArraysAbsentUntilUsed) GTEST_SKIP() << "the sanitizers' allocators touch memory of their own";
    const vDSP_Length largest = qsd::accelerate::fft::SplitFFT<T>::kMaxLog2n + (std::is_same_v<T, float> ? 1 : 0);
    for (vDSP_Length log2n : {vDSP_Length{6}, vDSP_Length{10}, largest - 1, largest}) {
        const std::size_t m = std::size_t{1} << (log2n - 1);
        std::vector<T> re(m, T(1)), im(m, T(-1));
        typename Api<T>::Split split{re.data(), im.data()};
        auto warm = Api<T>::create(log2n);
        ASSERT_NE(warm, nullptr);
        Api<T>::zrip(warm, &split, 1, log2n, kFFTDirection_Forward);
        Api<T>::zrip(warm, &split, 1, log2n, kFFTDirection_Inverse);
        malloc_trim(0);
        for (FFTDirection direction : {kFFTDirection_Forward, kFFTDirection_Inverse}) {
            auto fresh = Api<T>::create(log2n);
            ASSERT_NE(fresh, nullptr);
            const long before = qsd::test::threadPageFaults();
            Api<T>::zrip(fresh, &split, 1, log2n, direction);
            EXPECT_EQ(qsd::test::threadPageFaults() - before, 0) << "N = 2^" << log2n << " direction " << direction;
            Api<T>::destroy(fresh);
            malloc_trim(0);
        }
        Api<T>::destroy(warm);
    }
}

TEST(vDSPFFTSetup, RejectsWhatItCannotDoAndIgnoresOversizedCalls) {
    EXPECT_EQ(vDSP_create_fftsetup(4, kFFTRadix3), nullptr);
    EXPECT_EQ(vDSP_create_fftsetupD(25, kFFTRadix2), nullptr);
    vDSP_destroy_fftsetup(nullptr);
    vDSP_destroy_fftsetupD(nullptr);

    FFTSetup setup = vDSP_create_fftsetup(4, kFFTRadix2);
    ASSERT_NE(setup, nullptr);
    std::vector<float> re(32, 1.0f), im(32, 2.0f);
    DSPSplitComplex split{re.data(), im.data()};
    vDSP_fft_zrip(setup, &split, 1, 5, kFFTDirection_Forward);  // larger than the setup
    vDSP_fft_zrip(setup, &split, 1, 0, kFFTDirection_Forward);  // no real transform of one sample
    vDSP_fft_zip(setup, &split, 1, 5, kFFTDirection_Forward);
    for (std::size_t k = 0; k < 32; ++k) {
        ASSERT_EQ(re[k], 1.0f);
        ASSERT_EQ(im[k], 2.0f);
    }
    vDSP_destroy_fftsetup(setup);
}

bool fftwMapped() {
    return dl_iterate_phdr([](dl_phdr_info* info, std::size_t,
                              void*) { return std::strstr(info->dlpi_name, "libfftw3f") != nullptr ? 1 : 0; },
                           nullptr) != 0;
}

// FFTW is opened only by a single-precision setup larger than the library's own passes serve: a
// process whose effects make only setups of the sizes they use (or transform only in double
// precision) never loads it. Run in a fresh process (the threadsafe style starts the test program
// again), since another test may have made a large setup already.
TEST(vDSPFFTSetupDeathTest, FFTWIsLoadedOnlyBySetupsBeyondTheOwnPasses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FFTSetupD design = vDSP_create_fftsetupD(10, kFFTRadix2);
            bool made = design != nullptr;
            for (vDSP_Length log2n = 1; log2n <= qsd::accelerate::fft::SplitFFT<float>::kMaxLog2n; ++log2n) {
                FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
                made = made && setup != nullptr;
                vDSP_destroy_fftsetup(setup);
            }
            const bool before = fftwMapped();
            FFTSetup large = vDSP_create_fftsetup(qsd::accelerate::fft::SplitFFT<float>::kMaxLog2n + 1, kFFTRadix2);
            const bool after = fftwMapped();
            vDSP_destroy_fftsetup(large);
            vDSP_destroy_fftsetupD(design);
            std::exit(made && large && !before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
