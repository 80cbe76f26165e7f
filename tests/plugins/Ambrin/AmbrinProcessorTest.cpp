// The processor as a whole: stored parameter forms, long silence, non-finite input, reset and
// render-thread safety.
#include <gtest/gtest.h>

#include <QSDRealtimeChecker.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "AmbrinProcessor.h"

namespace {

using namespace ambrin::test;

// Switches become 1 for any nonzero value, including -2 and NaN. Realism drops 1.9 to 1 and caps 7
// at 2. Amount, Angle and Output Gain are clipped to 150, 0 and 12, and a NaN balance becomes
// -100. A bass position of 5000 is held at 1000, and ids 15 and 99 give 0.
TEST(AmbrinParameters, CoercionGivesTheStoredForms) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        UInt32 id;
        float value, stored;
    } cases[] = {
        {P::kMasterOnOff, 0.3f, 1},
        {P::kMono, -2, 1},
        {P::kDim, 0, 0},
        {P::kPolarity, nan, 1},
        {P::kAmbrinRealism, 1.9f, 1},
        {P::kAmbrinRealism, 7, 2},
        {P::kAmount, 200, 150},
        {P::kAngle, -5, 0},
        {P::kLRBalance, nan, -100},
        {P::kOutputGain, 20, 12},
        {P::kSoftStartTime, 250, 250},
        {P::kBassFreq, 20, 20},
        {P::kBassFreq, 1000, 1000},
        {P::kTrebleFreq, 1000, 1000},
        {P::kTrebleFreq, 20000, 20000},
        {P::kBassFreq, 5000, 1000},
        {15, 3, 0},
        {99, 3, 0},
    };
    // The tolerance is relative to the stored value, so every case stored as 0 must be exact.
    for (const Case& c : cases)
        EXPECT_NEAR(qsd::coerceParameter(P::kRows, c.id, c.value), c.stored, std::fabs(c.stored) * 1e-6)
            << c.id << " " << c.value;
}

// The default rows are the positions of 250 and 2000 Hz. Converting hertz to a position and back
// keeps each frequency within 1e-5 of itself across both ranges.
TEST(AmbrinParameters, FrequencyWarpsRoundTrip) {
    EXPECT_FLOAT_EQ(P::BassFreqMapping::toPosition(250), 652.7197f);
    EXPECT_FLOAT_EQ(P::TrebleFreqMapping::toPosition(2000), 5396.186f);
    EXPECT_EQ(P::kRows[P::kBassFreq].defaultValue, P::BassFreqMapping::toPosition(250));
    EXPECT_EQ(P::kRows[P::kTrebleFreq].defaultValue, P::TrebleFreqMapping::toPosition(2000));
    EXPECT_NEAR(P::BassFreqMapping::toHertz(P::kRows[P::kBassFreq].defaultValue), 250, 1e-3);
    EXPECT_NEAR(P::TrebleFreqMapping::toHertz(P::kRows[P::kTrebleFreq].defaultValue), 2000, 1e-2);
    for (float hz : {20.0f, 63.0f, 250.0f, 999.0f})
        EXPECT_NEAR(P::BassFreqMapping::toHertz(P::BassFreqMapping::toPosition(hz)), hz, hz * 1e-5);
    for (float hz : {1000.0f, 3150.0f, 19999.0f})
        EXPECT_NEAR(P::TrebleFreqMapping::toHertz(P::TrebleFreqMapping::toPosition(hz)), hz, hz * 1e-5);
    // A saved 5000 Hz comes back as a position beyond the slider; the processor holds 1000 Hz.
    EXPECT_GT(P::BassFreqMapping::toPosition(5000), 1000.0f);
    // Coercing that far position gives exactly the slider's end, 1000.
    EXPECT_EQ(qsd::coerceParameter(P::kRows, P::kBassFreq, P::BassFreqMapping::toPosition(5000)), 1000.0f);
}

// A loud burst, then twenty seconds of silence with every stage busy: after no block is a filter state
// left denormal. The render runs here without the flush-to-zero mode that every host render call
// sets, so only the processor's own flushing keeps the states clean.
TEST(AmbrinProcessor, LongSilenceLeavesNoDenormals) {
    Processor p(44100);
    p.values[P::kBassGain] = 9;
    p.values[P::kTrebleGain] = -9;
    p.values[P::kAmount] = 150;
    const size_t burst = 4096, silence = 20 * 44100;  // the slowest state (the 20 Hz allpass) is gone by then
    Stereo out;
    p.render(Stereo{noise(burst, 5, 1.0), noise(burst, 6, 1.0)}, out, 0, burst);
    // The burst must leave the feed's states above 1e-3, so the silence has something to decay.
    EXPECT_GT(p.dsp.crossFeed().largestState(), 1e-3);
    const Stereo quiet{std::vector<float>(512), std::vector<float>(512)};
    Stereo tail;
    for (size_t done = 0; done < silence; done += 512) {
        p.render(quiet, tail, 0, 512);
        // DBL_MIN is the smallest normal double, so any nonzero state below it would be denormal.
        const double smallest = p.dsp.crossFeed().smallestNonZeroState();
        ASSERT_TRUE(smallest == 0 || smallest >= DBL_MIN) << smallest << " after " << done << " frames of silence";
    }
    EXPECT_EQ(p.dsp.crossFeed().largestState(), 0.0) << "silence decays to exact zeros";
}

// One hundred frames of NaN on the left and -infinity on the right, inside steady tones of
// amplitude 0.5.
TEST(AmbrinProcessor, NonFiniteInputDoesNotPoisonIt) {
    Processor p(44100);
    Stereo in{tone(44100, 330, 44100), tone(44100, 440, 44100)};
    for (size_t i = 4000; i < 4100; ++i) {
        in[0][i] = std::numeric_limits<float>::quiet_NaN();
        in[1][i] = -std::numeric_limits<float>::infinity();
    }
    const Stereo out = p.render(in);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < out[c].size(); ++i) ASSERT_TRUE(std::isfinite(out[c][i])) << c << " " << i;
    // In the second half the 330 Hz tone must still come out above 0.2, so the processor recovered
    // rather than falling silent.
    EXPECT_GT(amplitudeAt(out[0], 22050, 22050, 330, 44100), 0.2);
}

TEST(AmbrinProcessor, ResetClearsTheSignalButKeepsTheSettings) {
    Processor p(44100);
    p.values[P::kAmount] = 0;  // the feed's filters keep their states by design; the equaliser's do not
    p.values[P::kBassGain] = 9;
    p.values[P::kLRBalance] = 50;
    Stereo out;
    p.render(Stereo{noise(4096, 7), noise(4096, 8)}, out, 0, 4096);
    // The reset comes between renders, while the settings in values are pushed again on the next
    // block.
    p.dsp.reset();
    p.render(Stereo{std::vector<float>(1024), std::vector<float>(1024)}, out, 0, 1024);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(out[c][i], 0.0f) << "nothing of the old signal " << i;
    p.render(Stereo{std::vector<float>(1024, 1.0f), std::vector<float>(1024, 1.0f)}, out, 0, 1024);
    // Balance 50 is still applied, so left is attenuated below right on constant input.
    EXPECT_LT(out[0][1023], out[1][1023]) << "balance still to the right";
}

TEST(AmbrinProcessor, ProcessIsRealtimeSafe) {
    // The test is skipped where no realtime checker is available.
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    Processor p(48000);
    const Stereo in{noise(48000, 9), noise(48000, 10)};
    Stereo out{std::vector<float>(48000), std::vector<float>(48000)};
    // The first 2048 frames render before the checked scope opens, outside the checked region.
    p.render(in, out, 0, 2048);
    qsd::test::RealtimeScope scope;
    // Steps of 2048 frames, four 512-frame blocks each, cover positions 2048 to 45056: 22 steps.
    for (size_t pos = 2048, step = 0; pos + 2048 <= 48000; pos += 2048, ++step) {
        // Every switch and control moving.
        p.values[P::kAmount] = float(step % 3) * 60;
        p.values[P::kAngle] = float(step % 4) * 20;
        p.values[P::kAmbrinRealism] = float(step % 3);
        p.values[P::kBassGain] = float(step % 5) * 3 - 6;
        p.values[P::kTrebleFreq] = float(1000 + step * 500);
        // Each switch toggles on every step.
        for (UInt32 id : {P::kMono, P::kFlipLR, P::kPolarity, P::kDim}) p.values[id] = float((step + id) % 2);
        p.values[P::kLRBalance] = float(step % 2) * 40 - 20;
        p.values[P::kOutputGain] = float(step % 2) * -6;
        // Every third step stops the transport, so the next step is a fresh start and triggers the
        // soft-start fade.
        p.dsp.setIsPlaying(step % 3 != 0);
        p.render(in, out, pos, 2048);
    }
    // The scope is stopped before it is inspected, so the test's own checks fall outside it.
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
