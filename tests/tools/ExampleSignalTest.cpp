/*
 * Tests of the built-in example signal. It must be stereo at the asked rate, with the frame count
 * rounded from rate times seconds, and peak at -3 dB. It must be identical on every call, have
 * loud and quiet 50 ms stretches, and start at zero and end near zero.
 */
#include "ExampleSignal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qsd::render;

namespace {

// Returns the RMS of x over [from, to); callers pass only windows that are not empty.
double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace

TEST(ExampleSignal, StereoOfTheAskedLengthWithAMinus3dBPeak) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const PlanarAudio s = makeExampleSignal(rate, 2.5);
        ASSERT_EQ(s.channels.size(), 2u);
        EXPECT_EQ(s.sampleRate, rate);
        // For example, 44100 Hz for 2.5 s gives 110250 frames.
        EXPECT_EQ(s.frameCount(), static_cast<size_t>(std::llround(rate * 2.5)));
        float peak = 0;
        for (const auto& c : s.channels)
            for (float v : c) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
        // A peak of -3 dB is an amplitude of about 0.708.
        EXPECT_NEAR(20 * std::log10(peak), -3.0, 0.01);
    }
}

TEST(ExampleSignal, SameSamplesOnEveryRun) {
    EXPECT_EQ(makeExampleSignal(48000, 1.0).channels, makeExampleSignal(48000, 1.0).channels);
}

TEST(ExampleSignal, HasQuietAndLoudStretchesAndNoClickAtTheEnds) {
    // Dynamics matter: compressors and limiters need hits over a quieter bed.
    const PlanarAudio s = makeExampleSignal(48000, 4.0);
    const auto& l = s.channels[0];
    double loudest = 0, quietest = 1e9;
    // 2400 frames is 50 ms at 48000 Hz, and a last window that is not full is skipped.
    for (size_t i = 0; i + 2400 <= l.size(); i += 2400) {
        const double level = rms(l, i, i + 2400);  // 50 ms windows
        loudest = std::max(loudest, level);
        quietest = std::min(quietest, level);
    }
    // More than 10 dB means the loudest window's RMS is over about 3.16 times that of the
    // quietest.
    EXPECT_GT(20 * std::log10(loudest / quietest), 10.0);
    EXPECT_EQ(l.front(), 0.0f);
    EXPECT_LT(std::fabs(l.back()), 1e-3f);
    // The two channels differ (panned sources), so stereo handling is exercised.
    EXPECT_NE(s.channels[0], s.channels[1]);
}
