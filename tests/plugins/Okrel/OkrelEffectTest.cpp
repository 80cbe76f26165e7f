// Okrel as a host runs it: the Orvathel bundle loaded through the host library, rendering audio at
// the host rate and in HQ mode.
#include <gtest/gtest.h>

#include <QSDOkrelDSP.h>
#include <QSDRealtimeChecker.h>

#include <cmath>
#include <limits>

#include "OkrelUnit.h"
#include "QSDRealtimeRender.h"
#include "QSDSignalMeasures.h"

namespace {

using namespace qsd::test;
using P = QSDOkrelDSP;

class OkrelEffect : public ::testing::Test {
protected:
    TempHome home;
};

TEST_F(OkrelEffect, ReportedLatencyIsTheMeasuredDelay) {
    struct Case {
        double rate;
        bool hq;
        UInt32 latency;  // 0: the engine's figure, checked by measurement only
    } cases[] = {{44100, false, 512}, {96000, false, 1024}, {192000, false, 2048}, {48000, true, 0}, {96000, true, 0}};
    for (const Case& c : cases)
        expectLatencyIsMeasuredDelay<OkrelUnit>(c.rate, c.hq, P::kHQMode, c.latency,
                                                [](OkrelUnit& u) { u.set(P::kColor, 0); });
}

// "2:1" with a steady sine 6 dB over the ceiling: 3 dB of reduction, at the host rate and in HQ, and
// the meter says so; silence afterwards sends the meter back to 0 dB.
TEST_F(OkrelEffect, TwoToOneTakesHalfTheOvershootAndTheMeterFollows) {
    const double fs = 48000;
    for (bool hq : {false, true}) {
        SCOPED_TRACE(hq ? "HQ" : "host rate");
        OkrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.set(P::kColor, 0);
        u.set(P::kRatio, 0);
        if (hq) u.set(P::kHQMode, 1);
        const double amplitude = std::pow(10.0, (-0.1 + 6) / 20);
        const size_t frames = size_t(fs / 2);
        u.source.channels.assign(2, sine(1000, frames, fs, amplitude));
        const auto out = u.render(frames);
        EXPECT_NEAR(peakDB(out[0], frames - 9600, frames) - 20 * std::log10(amplitude), -3.0, 0.1);
        EXPECT_NEAR(u.meter(), -3.0f, 0.1f);
        u.source.channels.assign(2, std::vector<float>(frames, 0.0f));
        u.source.position = 0;
        u.render(frames);
        EXPECT_NEAR(u.meter(), 0.0f, 0.01f);
    }
}

// Threshold -12 dB drives by 12 dB; the output gives back all of it with Constant Gain on, and with
// it off the share the ratio lets through ("20:1": 12 * 0.05 = 0.6 dB).
TEST_F(OkrelEffect, ConstantGainGivesTheDriveBack) {
    const double fs = 44100;
    struct Case {
        float constant;
        double gainDB;
    };
    for (Case c : {Case{1, 0.0}, Case{0, 12 - 0.6}}) {
        OkrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.set(P::kColor, 0);
        u.set(P::kThreshold, -12);
        u.set(P::kRatio, 3);
        u.set(P::kConstantGain, c.constant);
        const size_t frames = size_t(fs);
        const double amplitude = 0.01;  // -40 dBFS: far below the ceiling even driven
        u.source.channels.assign(2, sine(1000, frames, fs, amplitude));
        const auto out = u.render(frames);
        EXPECT_NEAR(peakDB(out[0], frames / 2, frames) - 20 * std::log10(amplitude), c.gainDB, 0.05) << c.constant;
    }
}

// A loud left channel and a quiet probe on the right (-40 dBFS, too quiet to matter to any detector):
// how much of the left channel's reduction reaches the probe shows how the channels are linked.
TEST_F(OkrelEffect, LinkAmountAndModeOnALeftOnlySignal) {
    const double fs = 48000;
    struct Case {
        float mode, amount, sideGain;
        double probeDB;  // reduction of the right-channel probe
        double leftDB;   // reduction of the loud left channel
    } cases[] = {
        {0, 0, 0, 0.0, -11.4},      // left/right, unlinked: the probe passes, the left is limited alone
        {0, 100, 0, -11.4, -11.4},  // fully linked: the probe follows the left channel's gain
        {1, 100, 0, -5.7, -5.7},    // mid/side: M = S = L/2, 6 dB less overshoot, both limited alike
        {1, 100, 6, -11.4, -11.4},  // side gain +6 dB on the linked detector: the side reads L again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " amount " << c.amount << " side " << c.sideGain);
        OkrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.set(P::kColor, 0);
        u.set(P::kRatio, 3);
        u.set(P::kLinkMode, c.mode);
        u.set(P::kLinkAmount, c.amount);
        u.set(P::kLinkSideGain, c.sideGain);
        const size_t frames = size_t(fs * 2);
        const double loud = std::pow(10.0, (-0.1 + 12) / 20), quiet = 0.01;
        u.source.channels = {sine(1000, frames, fs, loud), sine(1000, frames, fs, quiet)};
        const auto out = u.render(frames);
        // In mid/side the probe rides on M and S alike; its level out is the right channel's level.
        const double left = peakDB(out[0], frames - 9600, frames) - 20 * std::log10(loud);
        const double right = peakDB(out[1], frames - 9600, frames) - 20 * std::log10(quiet);
        EXPECT_NEAR(left, c.leftDB, 0.25);
        EXPECT_NEAR(right, c.probeDB, 0.25);
    }
}

TEST_F(OkrelEffect, AMonoInstanceIgnoresTheLinkSettings) {
    const double fs = 44100;
    std::vector<std::vector<float>> results;
    for (float setting : {0.0f, 1.0f}) {
        OkrelUnit u;
        ASSERT_EQ(u.initialize(1, 1, fs), noErr);
        u.set(P::kLinkMode, setting);
        u.set(P::kLinkAmount, 100 * setting);
        u.set(P::kLinkSideGain, setting ? 18.0f : -18.0f);
        u.source.channels = {sine(220, size_t(fs), fs, 2.0)};
        results.push_back(u.render(size_t(fs))[0]);
    }
    EXPECT_EQ(results[0], results[1]);
}

// One input channel into two outputs: the processor (its tilt FIR included) works on the one input
// channel, and both outputs carry what a mono instance gives.
TEST_F(OkrelEffect, MonoInStereoOutIsTheMonoResultTwice) {
    const double fs = 44100;
    const auto x = sine(150, size_t(fs / 2), fs, 1.5);
    OkrelUnit mono, wide;
    ASSERT_EQ(mono.initialize(1, 1, fs), noErr);
    ASSERT_EQ(wide.initialize(1, 2, fs), noErr);
    mono.source.channels = {x};
    wide.source.channels = {x};
    const auto m = mono.render(x.size());
    const auto w = wide.render(x.size());
    EXPECT_EQ(w[0], m[0]);
    EXPECT_EQ(w[1], m[0]);
}

// A fresh instance in left/right mode plays a steady signal at a steady level from the first sample
// after its latency: no fade through mid/side silence at the start.
TEST_F(OkrelEffect, AFreshInstanceStartsInItsLinkModeWithoutADip) {
    const double fs = 48000;
    for (float mode : {0.0f, 1.0f}) {
        OkrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.set(P::kColor, 0);
        u.set(P::kLinkMode, mode);
        const size_t frames = 12000;
        u.source.channels = {sine(500, frames, fs, 0.5), sine(700, frames, fs, 0.3)};
        const auto out = u.render(frames);
        // Windows of one 500 Hz period; the 6 Hz high-pass lifts the onset by a few tenths of a dB.
        for (size_t from = 512 + 96; from + 96 <= frames; from += 96)
            ASSERT_NEAR(peakDB(out[0], from, from + 96), 20 * std::log10(0.5), 0.5)
                << "mode " << mode << " at " << from;
    }
}

TEST_F(OkrelEffect, NonFiniteInputIsForgottenWithinASecond) {
    for (bool hq : {false, true})
        expectNonFiniteInputForgotten<OkrelUnit>(hq, P::kHQMode, 330, -3,
                                                 [](OkrelUnit& u) { u.set(P::kThreshold, -24); });
}

TEST_F(OkrelEffect, SettingsSurviveSaveRestoreAndTheHQSwap) {
    const double fs = 44100;
    const std::pair<UInt32, float> settings[] = {{P::kThreshold, -9.5f}, {P::kRatio, 1.7f},     {P::kColor, 37},
                                                 {P::kWarmth, -40},      {P::kLinkMode, 1},     {P::kLinkAmount, 80},
                                                 {P::kOutputGain, -3},   {P::kConstantGain, 1}, {P::kHQMode, 1}};
    CFPropertyListRef state = nullptr;
    std::vector<float> before;
    UInt32 hqLatency = 0;
    {
        OkrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        for (auto [id, v] : settings) u.set(id, v);
        u.source.channels.assign(2, sine(440, size_t(fs), fs, 0.05));
        before = u.render(size_t(fs))[0];
        hqLatency = u.latencySamples(fs);
        state = u.saveState();
    }
    OkrelUnit u;
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    ASSERT_EQ(u.restoreState(state), noErr);
    CFRelease(state);
    for (auto [id, v] : settings)
        EXPECT_EQ(u.get(id), id == P::kRatio ? 1.0f : v) << id << ": Indexed rows are saved truncated";
    EXPECT_GT(hqLatency, 512u);
    EXPECT_EQ(u.latencySamples(fs), hqLatency) << "the restored HQ Mode reached the engine";
    u.source.channels.assign(2, sine(440, size_t(fs), fs, 0.05));
    const auto after = u.render(size_t(fs))[0];
    // The same settings sound the same: constant gain on, so the quiet sine comes out at its level.
    EXPECT_NEAR(peakDB(after, after.size() / 2, after.size()), peakDB(before, before.size() / 2, before.size()), 0.01);
    EXPECT_NEAR(peakDB(after, after.size() / 2, after.size()), 20 * std::log10(0.05) - 3, 0.1);
}

TEST_F(OkrelEffect, RenderIsRealtimeSafeAtBaseRateAndAcrossHQSwitches) {
    if (!qsd::test::realtimeCheckerAvailable()) GTEST_SKIP() << "render-thread checker unavailable under sanitizers";
    OkrelUnit u;
    ASSERT_EQ(u.initialize(2, 2, 48000), noErr);
    u.set(P::kLinkMode, 1);
    u.set(P::kThreshold, -18);
    u.source.channels = {sine(220, 48000 * 10, 48000, 0.8), sine(330, 48000 * 10, 48000, 0.5)};
    ASSERT_TRUE(u.renderBlocksInPlace(4));
    qsd::test::expectRealtimeAcrossHQSwitches(u, P::kHQMode);
}

}  // namespace
