// Okrel's limiter measured on the processor itself: settling depth by ratio, the band split summing
// back, the gain computer's behaviour after deep overshoots, the look-behind shift and the meter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OkrelProcessor.h"
#include "QSDTableDefaults.h"
#include "QSDSignalMeasures.h"

namespace {

using P = QSDOkrelDSP;
using qsd::test::sine;

double peakOf(const std::vector<float>& x, size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, double(std::fabs(x[i])));
    return p;
}

// A steady sine d dB over the ceiling settles at d times the ratio's slope of reduction, on both
// stages; with both stages at one gain the output is the delayed input times that gain, exactly up
// to rounding: the two bands sum back to the delayed signal.
TEST(OkrelLimiter, ASteadyOvershootSettlesAtTheRatioAndTheBandsSumBack) {
    const double fs = 48000, overshoot = 6;
    struct Case {
        float ratio;
        double slope;
    };
    for (Case c : {Case{0, 0.5}, Case{1, 0.75}, Case{3, 0.95}}) {
        OkrelProcessor proc(fs, 2);
        proc.values[P::kColor] = 0;  // no colour: the limiter sees the input itself
        proc.values[P::kRatio] = c.ratio;
        const double amplitude = std::pow(10.0, (-0.1 + overshoot) / 20);
        const size_t frames = size_t(fs * 3);
        const auto x = sine(997, frames, fs, amplitude);
        const auto out = proc.run({x, x});
        const double reduction = overshoot * c.slope;
        EXPECT_NEAR(proc.meter(), -reduction, 0.05) << "ratio " << c.ratio;
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(proc.dsp.limiter().firstStageStates()[ch], -reduction, 0.02);
            EXPECT_NEAR(proc.dsp.limiter().secondStageStates()[ch], -reduction, 0.02);
        }
        // The last 0.1 s against the input delayed by the look-ahead (512) and scaled by the gain.
        // The saturation stage's 6 Hz high-pass turns a 997 Hz sine by about 1 degree (a 1.6 % miss);
        // a band split that did not sum back would miss by far more.
        const double gain = std::pow(10.0, -reduction / 20), outputGain = std::pow(10.0, 0.0);
        double worst = 0;
        for (size_t i = frames - 4800; i < frames; ++i)
            worst = std::max(worst, std::fabs(out[0][i] - x[i - 512] * gain * outputGain));
        EXPECT_LT(worst, amplitude * 0.03) << "ratio " << c.ratio;
        EXPECT_NEAR(20 * std::log10(peakOf(out[0], frames - 4800, frames) / amplitude), -reduction, 0.05);
    }
}

// Equal gains in both stages are exactly the delayed input times that gain, whatever the band split:
// measured on the limiter alone with a detector that sets both stages to the same target.
TEST(OkrelLimiter, EqualStageGainsGiveTheDelayedInputTimesTheGain) {
    const double fs = 44100;
    QSDOkrelLimiter limiter;
    limiter.init(QSDStageSetup::make(512, fs, 2, 2, 1));
    std::vector<QSDParameterRecord> p = qsd::test::defaultRecords(P::kRows);
    p[P::kRatio].value = 0;
    auto block = QSDAudioBuffer<double>::makeOwning(2, 512);
    // A square wave 6 dB over the ceiling: peak and RMS agree, every window holds the same level.
    const double amplitude = std::pow(10.0, (-0.1 + 6) / 20);
    std::vector<double> input, output;
    for (int b = 0; b < 200; ++b) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i) block->mData[c][i] = ((b * 512 + i) / 50) % 2 ? amplitude : -amplitude;
        input.insert(input.end(), block->mData[0], block->mData[0] + 512);
        limiter.process(*block, 512, p.data());
        for (auto& r : p) r.changed = false;
        output.insert(output.end(), block->mData[0], block->mData[0] + 512);
    }
    const double gain = std::pow(10.0, limiter.firstStageStates()[0] / 20);
    ASSERT_NEAR(limiter.firstStageStates()[0], limiter.secondStageStates()[0], 1e-9);
    for (size_t i = output.size() - 2048; i < output.size(); ++i)
        ASSERT_NEAR(output[i], input[i - 512] * gain, 1e-6 * amplitude) << i;
    limiter.cleanup();
}

// The gain computer's smoothing coefficient is the exact e^(-T/tau). A fourth-order series in its
// place leaves [0, 1] once -T/tau falls below about -2.8 (a deep overshoot after silence, at a high
// rate), and the state then overshoots its target or grows without bound.
TEST(OkrelLimiter, DeepOvershootsAfterSilenceApproachTheTargetWithoutOvershoot) {
    for (double fs : {48000.0, 192000.0}) {
        QSDOkrelLimiter limiter;
        limiter.init(QSDStageSetup::make(64, fs, 1, 1, 1));
        // Silence, then a sudden level 60 dB over the ceiling: the attack constant shrinks with 0.85^d.
        const QSDOkrelLimiter::Stage stage{15, 150, 15, 32, 0};
        std::vector<double> detector(64 + 32, 0.0);
        for (size_t i = 10; i < detector.size(); ++i) detector[i] = 1000.0;
        std::vector<double> out(64);
        double state = 0;
        limiter.limiterCalcGr(stage, detector.data(), state, out.data(), 64, 1.0, 1.0);
        const double target = (-0.1 - 20 * std::log10(1000.0)) * limiter.ratioSlope();
        double previous = 0;
        for (double g : out) {
            ASSERT_TRUE(std::isfinite(g));
            ASSERT_LE(g, previous + 1e-12) << "only ever deeper while attacking";
            ASSERT_GE(g, target - 1e-9) << "never past the target";
            previous = g;
        }
        EXPECT_NEAR(out.back(), target, 0.5) << fs << ": within a few samples of the overshoot";

        // The same case with the series shows the fault the exponential avoids.
        const double T = 1000.0 / fs, d = -target, tau = std::pow(0.85, d) * 15.0;
        const double u = -T / tau;
        const double series = ((((u + 4) * u + 12) * u + 24) * u + 24) * 0.041666666666666664;
        EXPECT_TRUE(series < 0 || series > 1) << "u " << u << " series " << series;
        limiter.cleanup();
    }
}

TEST(OkrelLimiter, LookBehindFollowsTheAttackConstant) {
    QSDOkrelLimiter limiter;
    limiter.init(QSDStageSetup::make(512, 48000, 2, 2, 1));
    EXPECT_EQ(limiter.lookBehind(0.125), 0u);
    EXPECT_EQ(limiter.lookBehind(1.0), 256u);
    EXPECT_EQ(limiter.lookBehind(8.0), std::uint32_t(0.7071067811865476 * 512));
    limiter.cleanup();
}

// Clicks over a quiet tone, driven 24 dB. Both stages see a click before it is output, so a shorter
// attack constant lets no more of it through than the default: with Attack Time Constant below 1 the
// second stage's window once lay wholly ahead of the sample it gained, and with the release shortened
// by the crest factor the clicks came through at about +19 dBFS.
TEST(OkrelLimiter, AShortAttackConstantCatchesClicksAsTheDefaultDoes) {
    const double fs = 48000;
    const size_t frames = size_t(fs);
    std::vector<float> x = sine(220, frames, fs, 0.01);
    for (size_t i = 2400; i < frames; i += 4800) x[i] = 0.9f;
    const auto clickPeakDB = [&](float attack, float release, float warmth) {
        OkrelProcessor proc(fs, 2);
        proc.values[P::kThreshold] = -24;
        proc.values[P::kConstantGain] = 0;  // output gain 0 dB: the limiter's own result shows
        proc.values[P::kWarmth] = warmth;
        proc.values[P::kAttackTimeConstant] = attack;
        proc.values[P::kReleaseTimeConstant] = release;
        return 20 * std::log10(peakOf(proc.run({x, x})[0], 4800, frames));
    };
    struct Case {
        float release, warmth;
    } cases[] = {{0.125f, -100}, {1, 0}, {0.125f, 100}};
    for (const Case& c : cases) {
        const double atDefault = clickPeakDB(1, c.release, c.warmth);
        for (float attack : {0.125f, 0.5f, 0.9f})
            EXPECT_LT(clickPeakDB(attack, c.release, c.warmth), atDefault + 0.5)
                << "attack " << attack << " release " << c.release << " warmth " << c.warmth;
    }
}

// The second stage's window always holds the sample it gains: with an attack constant up to 1 (the
// second stage looking ahead L/2 - 1 samples or more) a lone spike 18 dB over the ceiling is reduced
// by 9 dB or more at its own sample (without the second stage, band B passes it nearly whole).
TEST(OkrelLimiter, BothStagesGainTheSampleTheyLimit) {
    const double fs = 48000;
    for (float atc : {0.125f, 0.3f, 0.7f, 1.0f}) {
        QSDOkrelLimiter limiter;
        limiter.init(QSDStageSetup::make(512, fs, 1, 1, 1));
        std::vector<QSDParameterRecord> p = qsd::test::defaultRecords(P::kRows);
        p[P::kAttackTimeConstant].value = atc;
        p[P::kReleaseTimeConstant].value = 0.125f;
        auto block = QSDAudioBuffer<double>::makeOwning(1, 512);
        std::vector<double> output;
        for (int b = 0; b < 8; ++b) {
            for (int i = 0; i < 512; ++i) block->mData[0][i] = b * 512 + i == 2000 ? 8.0 : 0.0;
            limiter.process(*block, 512, p.data());
            for (auto& r : p) r.changed = false;
            output.insert(output.end(), block->mData[0], block->mData[0] + 512);
        }
        // Delayed by the look-ahead (512).
        EXPECT_LT(std::fabs(output[2000 + 512]), 8.0 / 3) << "attack constant " << atc;
        limiter.cleanup();
    }
}

// Silence: levels are minus infinity, targets 0; after a limited passage the meter returns to 0 dB.
TEST(OkrelLimiter, SilenceSendsTheMeterToZero) {
    const double fs = 48000;
    OkrelProcessor proc(fs, 2);
    const auto loud = sine(440, size_t(fs), fs, 2.0);
    proc.run({loud, loud});
    EXPECT_LT(proc.meter(), -3.0f);
    const std::vector<float> silence(size_t(fs * 3), 0.0f);
    proc.run({silence, silence});
    EXPECT_NEAR(proc.meter(), 0.0f, 0.01f);
}

}  // namespace
