// One FFT setup shared by several threads at once, as the platform allows: every transform must
// still be exact, whichever thread gets the setup's scratch and whichever runs the in-place kernels.
#include "../AccelerateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST(vDSPSharedFFTSetup, ConcurrentTransformsStayCorrect) {
    constexpr vDSP_Length kLog2n = 10;
    constexpr std::size_t kN = std::size_t{1} << kLog2n;
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    FFTSetup setup = vDSP_create_fftsetup(kLog2n, kFFTRadix2);
    ASSERT_NE(setup, nullptr);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto x = qsd::test::randomVector<float>(kN, 200 + t);
            std::vector<float> re(kN / 2), im(kN / 2);
            DSPSplitComplex split{re.data(), im.data()};
            for (int round = 0; round < kRounds; ++round) {
                vDSP_ctoz(reinterpret_cast<const DSPComplex*>(x.data()), 2, &split, 1, kN / 2);
                vDSP_fft_zrip(setup, &split, 1, kLog2n, kFFTDirection_Forward);
                // DC of the packed result is twice the sum of the input.
                double sum = 0;
                for (float v : x) sum += v;
                if (std::fabs(re[0] - 2 * sum) > 1e-3) ++failures;
                vDSP_fft_zrip(setup, &split, 1, kLog2n, kFFTDirection_Inverse);
                for (std::size_t n = 0; n < kN / 2; ++n) {
                    if (std::fabs(re[n] - 2.0 * kN * x[2 * n]) > 2e-2 ||
                        std::fabs(im[n] - 2.0 * kN * x[2 * n + 1]) > 2e-2) {
                        ++failures;
                        break;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    vDSP_destroy_fftsetup(setup);
}

TEST(vDSPSharedFFTSetup, SetupsMadeAndFreedOnSeveralThreads) {
    // FFTW's planner is not thread-safe; creation and destruction must serialise it.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                FFTSetupD setup = vDSP_create_fftsetupD(6 + (t + round) % 5, kFFTRadix2);
                if (!setup) {
                    ++failures;
                    continue;
                }
                std::vector<double> re(32, 1.0), im(32, 1.0);
                DSPDoubleSplitComplex split{re.data(), im.data()};
                vDSP_fft_zripD(setup, &split, 1, 6, kFFTDirection_Forward);
                if (re[0] != 128.0) ++failures;  // twice the sum of 64 ones
                vDSP_destroy_fftsetupD(setup);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Setups of one size share the process's FFTW plans (a size above what the library's own passes
// serve): made by whichever setup comes first, run by every setup on its own scratch at once, and
// still there after all of them are gone.
TEST(vDSPSharedFFTSetup, SetupsOfOneSizeShareTheirPlansAcrossThreads) {
    constexpr vDSP_Length kLog2n = 15;
    constexpr std::size_t kN = std::size_t{1} << kLog2n;
    constexpr double kTolerance = 2.0 * kN * 1e-5;  // of a round trip that gives 2N times the input
    std::atomic<int> failures{0};
    const auto work = [&](int seed) {
        FFTSetup setup = vDSP_create_fftsetup(kLog2n, kFFTRadix2);
        if (!setup) {
            ++failures;
            return;
        }
        const auto x = qsd::test::randomVector<float>(kN, unsigned(300 + seed));
        std::vector<float> re(kN / 2), im(kN / 2);
        DSPSplitComplex split{re.data(), im.data()};
        for (int round = 0; round < 20; ++round) {
            vDSP_ctoz(reinterpret_cast<const DSPComplex*>(x.data()), 2, &split, 1, kN / 2);
            vDSP_fft_zrip(setup, &split, 1, kLog2n, kFFTDirection_Forward);
            vDSP_fft_zrip(setup, &split, 1, kLog2n, kFFTDirection_Inverse);
            for (std::size_t n = 0; n < kN / 2; ++n)
                if (std::fabs(re[n] - 2.0 * kN * x[2 * n]) > kTolerance ||
                    std::fabs(im[n] - 2.0 * kN * x[2 * n + 1]) > kTolerance) {
                    ++failures;
                    break;
                }
        }
        vDSP_destroy_fftsetup(setup);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
    for (auto& thread : threads) thread.join();
    work(9);  // after every setup of the size is gone
    EXPECT_EQ(failures.load(), 0);
}
