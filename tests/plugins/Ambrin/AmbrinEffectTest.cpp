// Ambrin as a host runs it: the Ambrinhall bundle loaded through the host library, rendering audio
// with and without a host transport.
#include <gtest/gtest.h>

#include <QSDRealtimeChecker.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "AmbrinProcessor.h"
#include "AmbrinUnit.h"

namespace {

using namespace qsd::test;
using ambrin::test::AmbrinUnit;
using ambrin::test::HostTransport;
using ambrin::test::noise;
using ambrin::test::tone;
using P = QSDAmbrinParameters;
using Channels = std::vector<std::vector<float>>;

class AmbrinEffect : public ::testing::Test {
protected:
    // Each test gets its own TempHome, created before the test body and destroyed after it.
    TempHome home;
};

TEST_F(AmbrinEffect, InitializeAcceptsStereoOnly) {
    struct Case {
        UInt32 in, out;
        OSStatus status;
    } cases[] = {{2, 2, noErr},
                 {1, 2, kAudioUnitErr_FormatNotSupported},
                 {1, 1, kAudioUnitErr_FormatNotSupported},
                 {2, 1, kAudioUnitErr_FormatNotSupported}};
    for (const Case& c : cases) {
        // Each case uses a fresh unit, so one failed initialize cannot affect the next case.
        AmbrinUnit u;
        ASSERT_NE(u.au, nullptr);
        EXPECT_EQ(u.initialize(c.in, c.out, 44100), c.status) << c.in << " in, " << c.out << " out";
    }
}

// The transport decides the soft start: a host reporting "playing" from its first block fades the
// render in over Soft Start Time; a host without callbacks, a stopped one or a failing one never
// does. Amount 0 leaves the signal itself untouched.
TEST_F(AmbrinEffect, SoftStartFollowsTheHostTransport) {
    enum Host { kPlaying, kStopped, kFailing, kNone };
    struct Case {
        const char* name;
        Host host;
        float softStart;
        // The fade length in samples is the soft-start time in milliseconds times 44.1: 250 ms
        // gives 11025 and 1000 ms gives 44100.
        size_t fade;  // 0: output equals input throughout
    } cases[] = {
        {"playing, 250 ms", kPlaying, 250, 11025},
        {"playing, 0 ms", kPlaying, 0, 0},
        {"playing, 1000 ms", kPlaying, 1000, 44100},
        {"no callbacks", kNone, 250, 0},
        {"stopped", kStopped, 250, 0},
        {"failing host", kFailing, 250, 0},
    };
    const Channels input = {noise(65536, 1), noise(65536, 2)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AmbrinUnit u;
        HostTransport transport;
        // The kNone case also reports playing but is never connected, so the unit never asks it.
        transport.playing = c.host != kStopped;
        // The failing host says it is playing but returns -1, and no fade is expected.
        transport.status = c.host == kFailing ? OSStatus(-1) : OSStatus(noErr);
        if (c.host != kNone) {
            ASSERT_EQ(u.connect(transport), noErr);
        }
        u.set(P::kAmount, 0);
        u.set(P::kSoftStartTime, c.softStart);
        ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
        // Zero latency lets the test compare output and input at the same sample index.
        EXPECT_EQ(u.latencySamples(), 0u);
        u.source.channels = input;
        const Channels out = u.render(input[0].size());
        if (c.host != kNone) {
            // 128 calls for 65536 frames means one transport query per 512-frame render slice.
            EXPECT_EQ(transport.calls, 128) << "asked once per render call";
        }
        // From c.fade on, the output must equal the input; when fade is 0, that covers the whole
        // signal.
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = c.fade; i < input[ch].size(); ++i)
                ASSERT_NEAR(out[ch][i], input[ch][i], 1e-5) << ch << " " << i;
        if (c.fade == 0) continue;
        // Silent at once, halfway at half the time, the input itself from the end of the fade on.
        EXPECT_LT(std::fabs(out[0][0]), 1e-4);
        // At the fade's midpoint (sample 5512 for 250 ms), the gain must be 0.5.
        EXPECT_NEAR(out[0][c.fade / 2] / input[0][c.fade / 2], 0.5, 0.01);
        // 10% before the end the fade is still under way, so it does not finish early.
        EXPECT_LT(std::fabs(out[1][c.fade - c.fade / 10]), std::fabs(input[1][c.fade - c.fade / 10]));
    }
}

TEST_F(AmbrinEffect, TransportStartingLaterFadesInFromThatBlock) {
    AmbrinUnit u;
    HostTransport transport;
    transport.playing = false;
    ASSERT_EQ(u.connect(transport), noErr);
    u.set(P::kAmount, 0);
    ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
    u.source.channels.assign(2, std::vector<float>(32768, 0.5f));
    Channels out = u.render(4096);
    EXPECT_NEAR(out[0][4095], 0.5, 1e-6);
    transport.playing = true;
    out = u.render(16384);
    // The first block after the transport starts begins a new fade from silence.
    EXPECT_LT(out[0][0], 1e-4);
    // 11024 is the last sample of an 11025-sample fade, which is 250 ms at 44.1 kHz.
    EXPECT_NEAR(out[1][11024], 0.5, 1e-6);
}

size_t onset(const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 1e-9f) return i;
    return x.size();
}

// Amount 100, Angle 60, Realism 0 at 44.1 kHz: the feed is delayed by 12 samples; Standard
// realism glides it to 0.
TEST_F(AmbrinEffect, FeedDelayFollowsAngleAndRealism) {
    AmbrinUnit u;
    ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
    u.source.channels.assign(2, std::vector<float>(3 * 44100));
    u.source.channels[0][2000] = 1;
    Channels out = u.render(8192);
    // The unit is left at its defaults, so the feed reaches the right side 12 samples after the
    // impulse.
    EXPECT_EQ(onset(out[1]), 2000u + 12);
    EXPECT_EQ(onset(out[0]), 2000u);
    u.set(P::kAmbrinRealism, 2);
    // The glide takes 250 ms × 12/18, about 7350 samples, so 22050 frames cover it with room to
    // spare.
    u.render(22050);  // the glide takes 250 ms x 12/18
    // The next render starts at source position 8192 + 22050, so the impulse falls at 3000 within
    // that block. An onset of 3000 then means zero delay.
    u.source.channels[0][8192 + 22050 + 3000] = 1;
    out = u.render(8192);
    EXPECT_EQ(onset(out[1]), 3000u);
}

// The cross path's complex amplitude at frequency hz over [from, from + count).
std::complex<double> phasorAt(const std::vector<float>& x, size_t from, size_t count, double hz, double fs) {
    std::complex<double> acc = 0;
    for (size_t k = 0; k < count; ++k)
        acc += double(x[from + k]) * std::polar(1.0, -2.0 * M_PI * hz * double(from + k) / fs);
    // Scaling by 2 / count gives the peak amplitude of a real sinusoid when count spans whole
    // periods; 44100 samples at 20 Hz is exactly 20 periods.
    return acc * 2.0 / double(count);
}

// A tone on the left only reaches the right at the cross level: 0.941 (Amount 100) x -3 dB x the
// level compensation 0.806, times the 800 Hz shelf. The allpass of Realism 0 keeps that level and
// turns the phase by a quarter period at its 20 Hz corner.
TEST_F(AmbrinEffect, ToneOnTheLeftReachesTheRightAtTheCrossLevel) {
    const double fs = 44100;
    std::complex<double> right[2];
    for (float realism : {0.0f, 1.0f}) {
        AmbrinUnit u;
        u.set(P::kAmbrinRealism, realism);
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.source.channels = {tone(2 * 44100, 20, fs), std::vector<float>(2 * 44100)};
        const Channels out = u.render(2 * 44100);
        right[int(realism)] = phasorAt(out[1], 44100, 44100, 20, fs) / 0.5;
    }
    // 0.941 × 0.70795 gives 0.6662, and 1 − 0.205672 × 0.941 gives 0.8065, so cross is about
    // 0.5373.
    const double g = 0.941, cross = g * 0.7079457843841379 * (1 - 0.205672 * g);
    EXPECT_NEAR(std::abs(right[1]), cross, cross * 0.01) << "the shelf is flat at 20 Hz";
    EXPECT_NEAR(std::abs(right[0]), std::abs(right[1]), cross * 0.005);
    // Both realism settings share the delay and shelf, so the ratio keeps only the allpass phase.
    // fabs accepts a quarter turn of either sign.
    EXPECT_NEAR(std::fabs(std::arg(right[0] / right[1])), M_PI / 2, 0.02) << "a quarter period at the corner";
}

TEST_F(AmbrinEffect, AngleChangeGlidesWithoutClicks) {
    const double fs = 44100;
    AmbrinUnit u;
    u.set(P::kAmbrinRealism, 1);
    u.set(P::kAngle, 0);
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    u.source.channels = {tone(44100, 500, fs), std::vector<float>(44100)};
    const Channels before = u.render(8192);
    u.set(P::kAngle, 75);
    // The glide from 0 to 15 samples lasts 15/18 × 250 ms, about 9188 samples, so 9216 frames
    // cover it.
    const Channels during = u.render(9216);
    auto curvature = [](const std::vector<float>& x, size_t from) {
        double m = 0;
        for (size_t i = from + 2; i < x.size(); ++i)
            m = std::max(m, std::fabs(double(x[i]) - 2 * double(x[i - 1]) + double(x[i - 2])));
        return m;
    };
    // The steady curvature is measured from 4096, past the tone's onset. A whole-sample jump of
    // the read point would exceed it.
    EXPECT_LT(curvature(during[1], 0), curvature(before[1], 4096) * 1.1);
}

TEST_F(AmbrinEffect, MonitoringSwitchesAndTheirCrossfades) {
    struct Case {
        const char* name;
        std::vector<UInt32> on;
        // Dim multiplies by 0.1, which is −20 dB. Mono is symmetric, so adding Flip leaves it
        // unchanged.
        double ll, lr, rl, rr;  // left = ll L + lr R, right = rl L + rr R
    } cases[] = {
        {"mono", {P::kMono}, 0.5, 0.5, 0.5, 0.5},
        {"mono + flip = mono", {P::kMono, P::kFlipLR}, 0.5, 0.5, 0.5, 0.5},
        {"polarity + mono", {P::kPolarity, P::kMono}, 0.5, -0.5, 0.5, -0.5},
        {"flip", {P::kFlipLR}, 0, 1, 1, 0},
        {"dim", {P::kDim}, 0.1, 0, 0, 0.1},
    };
    const Channels input = {noise(16384, 3), noise(16384, 4)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AmbrinUnit u;
        u.set(P::kAmount, 0);
        for (UInt32 id : c.on) u.set(id, 1);
        ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
        u.source.channels = input;
        const Channels out = u.render(16384);
        // Only the second half is checked, so any switch fade at the start is over.
        for (size_t i = 8192; i < 16384; ++i) {
            ASSERT_NEAR(out[0][i], c.ll * input[0][i] + c.lr * input[1][i], 1e-5) << i;
            ASSERT_NEAR(out[1][i], c.rl * input[0][i] + c.rr * input[1][i], 1e-5) << i;
        }
    }

    // Dim and Polarity set together fade once, over 150 ms; Mono set during that fade follows it.
    AmbrinUnit u;
    u.set(P::kAmount, 0);
    ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
    // The channels are held at constant levels, L = 1 and R = 0.5, so each gain can be read
    // straight off a sample.
    u.source.channels = {std::vector<float>(65536, 1.0f), std::vector<float>(65536, 0.5f)};
    u.render(8192);
    u.set(P::kDim, 1);
    // Both switches are set before the same render, so they share one fade.
    u.set(P::kPolarity, 1);
    Channels out = u.render(1024);
    u.set(P::kMono, 1);
    const Channels rest = u.render(16384);
    out[1].insert(out[1].end(), rest[1].begin(), rest[1].end());
    out[0].insert(out[0].end(), rest[0].begin(), rest[0].end());
    // 6615 samples is 150 ms at 44.1 kHz, and index 6615 − 441 is 10 ms before the end. The right
    // channel goes from 0.5 to −0.5 × 0.1 = −0.05.
    EXPECT_GT(out[1][6615 - 441], -0.05 + 1e-4) << "still fading 10 ms before the end";
    EXPECT_NEAR(out[1][6614], -0.05, 1e-6) << "right: 0.5 -> -0.05 in one 150 ms fade";
    EXPECT_NEAR(out[0][6655], 0.1, 1e-6) << "held to the end of the block";
    // 6656 = 13 × 512 is the first 512-frame block boundary after the fade ends at 6615. Mono, set
    // mid-fade, starts there.
    EXPECT_LT(out[0][6656 + 100], 0.1) << "the mono fade starts with the next block";
    // Once both fades are over, (1 − 0.5) / 2 × 0.1 gives 0.025 on both sides.
    EXPECT_NEAR(out[0][6656 + 6615], 0.025, 1e-6) << "dimmed (L - R) / 2";
    EXPECT_NEAR(out[1][6656 + 6615], 0.025, 1e-6);
}

TEST_F(AmbrinEffect, BalanceFollowsTheQuadraticLaw) {
    struct Case {
        float balance;
        float left, right;
    } cases[] = {{-100, 1, 0}, {50, 0.25f, 1}, {-50, 1, 0.25f}, {100, 0, 1}};
    for (const Case& c : cases) {
        AmbrinUnit u;
        u.set(P::kAmount, 0);
        u.set(P::kLRBalance, c.balance);
        ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
        u.source.channels.assign(2, std::vector<float>(4096, 0.8f));
        const Channels out = u.render(4096);
        // Reading at sample 100 shows that the balance holds from the start, with no glide.
        EXPECT_NEAR(out[0][100], 0.8f * c.left, 1e-6) << c.balance;
        EXPECT_NEAR(out[1][4000], 0.8f * c.right, 1e-6) << c.balance;
    }
}

TEST_F(AmbrinEffect, BassGainShapesTheLowestFrequencies) {
    const double fs = 44100;
    for (float gain : {9.0f, -9.0f}) {
        double db[2];
        int k = 0;
        for (double hz : {30.0, 15000.0}) {
            AmbrinUnit u;
            u.set(P::kAmount, 0);
            u.set(P::kBassGain, gain);
            ASSERT_EQ(u.initialize(2, 2, fs), noErr);
            u.source.channels = {tone(44100, hz, fs), tone(44100, hz, fs)};
            const Channels out = u.render(44100);
            // Measuring over the second half lets the filter settle; dividing by 0.5 turns the
            // amplitude into decibels against the input.
            db[k++] = ambrin::test::dB(ambrin::test::amplitudeAt(out[0], 22050, 22050, hz, fs) / 0.5);
        }
        EXPECT_NEAR(db[0], gain, 0.3) << "the lowest frequencies by about the gain";
        EXPECT_NEAR(db[1], 0, 0.3) << "the highest nearly flat";
    }
}

// Output gain has no ramp data of its own: it glides like the other effects' output gains, 150 ms
// per 12 dB in decibels, and its first value is taken at once.
TEST_F(AmbrinEffect, OutputGainStartsAtItsValueAndGlidesInDecibels) {
    AmbrinUnit u;
    u.set(P::kAmount, 0);
    u.set(P::kOutputGain, -12);
    ASSERT_EQ(u.initialize(2, 2, 48000), noErr);
    u.source.channels.assign(2, std::vector<float>(48000, 1.0f));
    Channels out = u.render(4096);
    // −12 dB gives 0.2512 from the very first sample.
    EXPECT_NEAR(out[0][0], std::pow(10.0, -12.0 / 20), 1e-6);
    u.set(P::kOutputGain, 0);
    out = u.render(8192);
    // 75 ms is 3600 samples at 48 kHz. A glide in decibels is at −6 dB there; a linear glide would
    // be at (0.251 + 1) / 2 = 0.626, about −4.1 dB.
    EXPECT_NEAR(ambrin::test::dB(out[0][3600]), -6, 0.05) << "halfway in dB at 75 ms";
    // 7199 is the last sample of the 7200-sample (150 ms) glide.
    EXPECT_NEAR(out[1][7199], 1.0, 1e-6) << "there at 150 ms";
}

TEST_F(AmbrinEffect, LongSilenceAfterABurstLeavesNoDenormals) {
    AmbrinUnit u;
    u.set(P::kAmount, 150);
    u.set(P::kBassGain, 9);
    ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
    // Twenty seconds: long enough for the slowest state (the 20 Hz allpass) to decay through the
    // denormal range.
    const size_t frames = 20 * 44100;
    u.source.channels = {noise(8192, 5, 1.0), noise(8192, 6, 1.0)};
    const Channels out = u.render(frames, 4096);
    size_t denormals = 0;
    for (const auto& ch : out)
        for (float v : ch) denormals += v != 0 && std::fabs(v) < FLT_MIN;
    EXPECT_EQ(denormals, 0u);
    EXPECT_EQ(out[0].back(), 0.0f);
}

TEST_F(AmbrinEffect, NonFiniteInputDoesNotPoisonIt) {
    AmbrinUnit u;
    ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
    u.source.channels = {tone(44100, 330, 44100), tone(44100, 440, 44100)};
    for (size_t i = 4000; i < 4100; ++i) {
        u.source.channels[0][i] = std::numeric_limits<float>::quiet_NaN();
        u.source.channels[1][i] = std::numeric_limits<float>::infinity();
    }
    const Channels out = u.render(44100);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < out[c].size(); ++i) ASSERT_TRUE(std::isfinite(out[c][i])) << c << " " << i;
    // The 330 Hz tone still reaches the left output in the second half, so the state recovered
    // after the bad samples.
    EXPECT_GT(ambrin::test::amplitudeAt(out[0], 22050, 22050, 330, 44100), 0.2);
}

TEST_F(AmbrinEffect, RenderIsRealtimeSafeWithEverySwitchMoving) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    AmbrinUnit u;
    HostTransport transport;
    ASSERT_EQ(u.connect(transport), noErr);
    ASSERT_EQ(u.initialize(2, 2, 48000), noErr);
    u.source.channels = {noise(48000 * 4, 7), noise(48000 * 4, 8)};
    // These blocks are rendered before the realtime scope opens, so first-use work falls outside
    // the check.
    ASSERT_TRUE(u.renderBlocksInPlace(4));
    qsd::test::RealtimeScope scope;
    // Each parameter cycles with its own period (2, 3, 4 or 5), so the combination changes every
    // step and glides and crossfades keep starting.
    for (int step = 0; step < 24; ++step) {
        u.set(P::kAmount, float(step % 3) * 60);
        u.set(P::kAngle, float(step % 4) * 20);
        u.set(P::kAmbrinRealism, float(step % 3));
        u.set(P::kBassGain, float(step % 5) * 3 - 6);
        u.set(P::kTrebleFreq, float(1000 + step * 700));
        // Adding the id to step staggers the switches, so they do not all flip together.
        for (UInt32 id : {P::kMono, P::kFlipLR, P::kPolarity, P::kDim}) u.set(id, float((step + int(id)) % 2));
        u.set(P::kLRBalance, float(step % 2) * 40 - 20);
        u.set(P::kOutputGain, float(step % 2) * -6);
        u.set(P::kMasterOnOff, float(step % 5 != 0));
        transport.playing = step % 3 != 0;
        ASSERT_TRUE(u.renderBlocksInPlace(4));
    }
    // The scope is stopped before it is read, so the assertion's own work is not checked.
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
