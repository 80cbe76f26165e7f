#include <QSDConsecRms.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(ConsecRms, ASineOverWholePeriodsReadsItsPeakWhenDoubled) {
    const std::uint32_t period = 64, window = 4 * period, n = 300;
    std::vector<double> x(n + window);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2 * M_PI * double(i) / period + 0.3);
    QSDConsecRms<double> rms(n, window);
    struct Case {
        bool doubled;
        double expected;
    };
    for (Case c : {Case{true, 1.0}, Case{false, std::sqrt(0.5)}}) {
        rms.analyze(x.data(), window, c.doubled, n);
        for (std::uint32_t i = 0; i < n; ++i) ASSERT_NEAR(rms.mOutput[i], c.expected, 1e-12) << i;
    }
}

TEST(ConsecRms, MatchesTheRootMeanSquareOfEveryWindow) {
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 0.3);
    const std::uint32_t maxFrames = 512, maxWindow = 256;
    QSDConsecRms<double> rms(maxFrames, maxWindow);
    for (std::uint32_t window : {1u, 3u, 256u}) {
        std::vector<double> x(maxFrames + window);
        for (double& v : x) v = g(rng);
        rms.analyze(x.data(), window, false, maxFrames);
        for (std::uint32_t i = 0; i < maxFrames; ++i) {
            double sum = 0;
            for (std::uint32_t k = 0; k < window; ++k) sum += x[i + k] * x[i + k];
            ASSERT_NEAR(rms.mOutput[i], std::sqrt(sum / window), 1e-9) << "W " << window << " i " << i;
        }
    }
    // W = 1, doubled: sqrt(2) |x|.
    std::vector<double> x = {0.5, -0.25, 0.0, 1.0};
    rms.analyze(x.data(), 1, true, 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rms.mOutput[i], std::sqrt(2.0) * std::fabs(x[size_t(i)]), 1e-15);
}

// After a loud passage leaves the window, the sliding sum of the quiet samples that follow can end
// a hair below zero by rounding: the output is then 0, never the root of a negative number.
TEST(ConsecRms, RoundingAfterALoudPassageNeverGivesNaN) {
    const std::uint32_t window = 3, n = 64;
    QSDConsecRms<double> rms(n, window);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int negativeSums = 0;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<double> x(n + window, 0.0);
        x[0] = 1e3 * u(rng), x[1] = u(rng), x[2] = 1e-3 * u(rng);  // quiet samples after x[2]: zeros
        // Count the trials whose plain sliding sum really goes negative, so the test shows the case.
        double sum = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            sum += x[i + window] * x[i + window] - x[i] * x[i];
            if (sum < 0) ++negativeSums;
        }
        rms.analyze(x.data(), window, true, n);
        for (std::uint32_t i = 0; i < n; ++i) ASSERT_FALSE(std::isnan(rms.mOutput[i])) << trial << " " << i;
        for (std::uint32_t i = 3; i < n; ++i) ASSERT_LT(rms.mOutput[i], 1e-4);  // rounding residue at most
    }
    EXPECT_GT(negativeSums, 0) << "no trial drove the sliding sum below zero";
}

}  // namespace
