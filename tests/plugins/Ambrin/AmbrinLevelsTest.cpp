// Balance, soft start and output gain measured on the processor (Amount 0, so the feed leaves the
// channels as they are), on constant input so that the output is the gain itself.
#include <gtest/gtest.h>

#include <cmath>

#include "AmbrinProcessor.h"

namespace {

using namespace ambrin::test;

// At this rate the frame counts below are times: 11025 frames are 250 ms, 6615 are 150 ms, 882 are
// 20 ms and 441 are 10 ms.
constexpr double kFs = 44100;

// The base constructor fills every row with its default first, so only Amount differs, and render
// pushes that 0 with the rest before each block.
struct PlainProcessor : Processor {
    PlainProcessor() : Processor(kFs) { values[P::kAmount] = 0; }
};

// Both channels held at 1, so each output sample equals the gain applied to that channel.
Stereo ones(size_t frames) { return Stereo{std::vector<float>(frames, 1.0f), std::vector<float>(frames, 1.0f)}; }

// The attenuated side follows (1 - |balance|/100)^2 while the other stays at 1: -50 gives a right
// of 0.5^2 = 0.25, and 20 gives a left of 0.8^2 = 0.64. Checking from sample 0 shows there is no
// glide from centre at the start.
TEST(AmbrinBalance, QuadraticLawFromTheFirstBlock) {
    struct Case {
        float balance;
        double left, right;
    } cases[] = {{-100, 1, 0}, {-50, 1, 0.25}, {0, 1, 1}, {50, 0.25, 1}, {100, 0, 1}, {20, 0.64, 1}};
    for (const Case& c : cases) {
        PlainProcessor p;
        p.values[P::kLRBalance] = c.balance;
        const Stereo out = p.render(ones(2048));
        for (size_t i = 0; i < 2048; ++i) {
            ASSERT_NEAR(out[0][i], c.left, 1e-6) << c.balance << " at " << i;
            ASSERT_NEAR(out[1][i], c.right, 1e-6) << c.balance << " at " << i;
        }
    }
}

// After 1024 frames at centre the balance jumps to 100. Left must glide down to 0 over 11025
// frames (250 ms) and right must stay at 1.
TEST(AmbrinBalance, ChangeGlidesOverAQuarterSecond) {
    PlainProcessor p;
    const Stereo in = ones(44100);
    Stereo out;
    p.render(in, out, 0, 1024);
    p.values[P::kLRBalance] = 100;
    p.render(in, out, 1024, 44100 - 1024);
    EXPECT_GT(out[0][1024], 0.99) << "no jump";
    // The 1e-7 allowance lets neighbouring samples differ by float rounding without counting as a
    // rise.
    for (size_t i = 1025; i < 1024 + 11025; ++i) ASSERT_LE(out[0][i], out[0][i - 1] + 1e-7) << i;
    EXPECT_GT(out[0][1024 + 11025 / 2], 0.1);
    EXPECT_NEAR(out[0][1024 + 11025], 0.0, 1e-6) << "silent after 250 ms";
    EXPECT_NEAR(out[1][30000], 1.0, 1e-6);
}

// Fade length is the set time at 44.1 kHz, so 250 ms gives 11025 frames and 20 ms gives 882. A
// time of 0 leaves every sample at exactly 1.
TEST(AmbrinSoftStart, TransportStartFadesInOverTheSetTime) {
    struct Case {
        float ms;
        size_t frames;  // 0: no fade at all
    } cases[] = {{250, 11025}, {1000, 44100}, {20, 882}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ms << " ms");
        PlainProcessor p;
        p.values[P::kSoftStartTime] = c.ms;
        p.dsp.setIsPlaying(true);
        // The 4096 frames past the fade show it stays at full level afterwards.
        const Stereo out = p.render(ones(c.frames + 4096));
        if (c.frames == 0) {
            for (size_t i = 0; i < out[0].size(); ++i) ASSERT_EQ(out[0][i], 1.0f) << i;
            continue;
        }
        EXPECT_LT(out[0][0], 1e-4) << "silent at once";
        for (size_t i = 1; i < c.frames; ++i) ASSERT_GE(out[0][i], out[0][i - 1]) << i;
        // Five percent before the end it must still be below 0.999, so the fade takes the whole
        // set time.
        EXPECT_LT(out[0][c.frames - c.frames / 20], 0.999);
        // At the fade's middle the gain is 0.5, so it rises evenly in amplitude.
        EXPECT_NEAR(out[1][c.frames / 2], 0.5, 0.01);
        for (size_t i = c.frames - 1; i < out[0].size(); ++i) ASSERT_EQ(out[1][i], 1.0f) << i;
    }
}

TEST(AmbrinSoftStart, OnlyARisingTransportEdgeFades) {
    PlainProcessor p;
    const Stereo in = ones(8 * 44100);
    Stereo out;
    p.render(in, out, 0, 4096);  // stopped: untouched
    EXPECT_EQ(out[0][4095], 1.0f);
    p.dsp.setIsPlaying(true);
    p.render(in, out, 4096, 4096);
    EXPECT_LT(out[0][4096], 1e-6) << "start: silent, then rising";
    p.dsp.setIsPlaying(false);  // a stop does not interrupt the fade
    p.render(in, out, 8192, 16384);
    EXPECT_GT(out[0][8192], out[0][8191]);
    // The fade started at 4096 ends 11025 frames later, inside this render, even though the
    // transport stopped meanwhile.
    EXPECT_EQ(out[0][4096 + 11025], 1.0f);
    p.dsp.setIsPlaying(true);  // started again: a new fade
    p.render(in, out, 24576, 4096);
    EXPECT_LT(out[0][24576], 1e-6);
    p.render(in, out, 28672, 16384);  // still playing: no further fade
    EXPECT_EQ(out[0][28672 + 16383], 1.0f);
}

// Output gain glides in decibels, 150 ms per 12 dB, and takes its first value at once.
TEST(AmbrinOutputGain, FirstValueAtOnceThenGlidesInDecibels) {
    PlainProcessor p;
    p.values[P::kOutputGain] = -12;
    const Stereo in = ones(44100);
    Stereo out;
    p.render(in, out, 0, 4096);
    // -12 dB is 10^(-12/20), about 0.251, applied from the first sample.
    const double minus12 = std::pow(10.0, -12.0 / 20);
    for (size_t i = 0; i < 4096; ++i) ASSERT_NEAR(out[0][i], minus12, 1e-6) << i;
    p.values[P::kOutputGain] = 12;  // 24 dB of travel: 300 ms
    p.render(in, out, 4096, 44100 - 4096);
    // 13230 frames are 300 ms, twice the 6615 frames of a 12 dB ramp.
    const size_t travel = 13230;
    // The midpoint of -12 and +12 dB is 0 dB.
    EXPECT_NEAR(dB(out[0][4096 + travel / 2]), 0.0, 0.05) << "the midpoint in dB, not in amplitude";
    EXPECT_LT(out[0][4096 + travel - 441], std::pow(10.0, 11.99 / 20)) << "still rising 10 ms before the end";
    // From the ramp's last frame on, the right channel sits at +12 dB.
    for (size_t i = 4096 + travel - 1; i < out[0].size(); ++i) ASSERT_NEAR(dB(out[1][i]), 12.0, 1e-4) << i;
}

// At 150 ms per 12 dB, a 1 dB step would take about 551 frames. The test instead expects the glide
// to last 6615 / 4 = 1653 frames, so a small change is stretched to a quarter of the ramp time.
TEST(AmbrinOutputGain, SmallChangeTakesAQuarterOfTheRampTime) {
    PlainProcessor p;
    const Stereo in = ones(8192);
    Stereo out;
    // The first block at the default 0 dB fixes the starting point of the glide.
    p.render(in, out, 0, 1024);
    p.values[P::kOutputGain] = -1;
    p.render(in, out, 1024, 8192 - 1024);
    const size_t quarter = 6615 / 4;  // 150 ms / 4
    // 100 frames before the end the level must lie between -0.9 and -1.0 dB, so it is still
    // moving.
    EXPECT_LT(dB(out[0][1024 + quarter - 100]), -0.9);
    EXPECT_GT(dB(out[0][1024 + quarter - 100]), -1.0);
    EXPECT_NEAR(dB(out[0][1024 + quarter]), -1.0, 1e-4);
}

}  // namespace
