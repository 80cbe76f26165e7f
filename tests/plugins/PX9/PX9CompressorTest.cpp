// PX9's look-ahead compressor on its own, fed block by block as the processor feeds it: where a
// steady overshoot settles, make-up, Master Mix, stereo link, the meter, look-ahead timing, the
// knob glide, reset, robustness and real-time safety.
#include <gtest/gtest.h>

#include <QSDDenormals.h>
#include <QSDPX9Compressor.h>
#include <QSDPX9DSP.h>
#include <QSDPX9Tables.h>
#include <QSDRealtimeChecker.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "PX9CompressorRig.h"

namespace {

using P = QSDPX9DSP;

// Knob rows used below: threshold (dBFS) and make-up (dB) at Compression Amount 0, 50 and 100.
struct KnobRow {
    float amount;
    double threshold, makeup;
};
constexpr KnobRow kKnob0{0, -62.2480096474135, 11.6870523556169};
constexpr KnobRow kKnob10{50, -61.7115560020489, 22.2914781824104};
constexpr KnobRow kKnob20{100, -59.0788799381962, 29.7593703636323};

double dB(double x) { return 20.0 * std::log10(x); }
double fromDB(double d) { return std::pow(10.0, d / 20.0); }

// Constant magnitude, alternating sign every 50 samples: the peak detector sees a steady level.
std::vector<double> square(double amplitude, size_t frames, size_t from = 0) {
    std::vector<double> x(frames, 0.0);
    for (size_t k = from; k < frames; ++k) x[k] = ((k / 50) % 2 ? -amplitude : amplitude);
    return x;
}

// The compressor with the settings most tests start from: Compression Amount 0, linked.
struct Rig : PX9CompressorRig {
    explicit Rig(UInt32 in = 2, UInt32 out = 2, double rate = 44100) : PX9CompressorRig(in, out, rate) {
        set(P::kCompressionAmount, 0);
    }
};

// Gain in dB applied to the sample that left the stage at index k (input delayed by lambda).
double gainAt(const std::vector<double>& out, const std::vector<double>& in, size_t k, UInt32 lambda) {
    return dB(std::fabs(out[k] / in[k - lambda]));
}

TEST(PX9Compressor, LookAheadDelaysTheAudioByTheRescaledAmount) {
    struct Case {
        double rate;
        UInt32 lambda;
    } cases[] = {{44100, 12}, {48000, 13}, {88200, 24}, {176400, 48}, {192000, 52}, {384000, 104}};
    for (const Case& c : cases) {
        Rig rig(2, 2, c.rate);
        rig.set(P::kMasterMix, 0);
        Signal in(2, std::vector<double>(4096, 0.0));
        in[0][700] = 0.5;
        in[1][1500] = -0.25;
        Signal out = rig.run(in);
        EXPECT_EQ(rig.comp.lookAhead(), c.lambda) << c.rate;
        EXPECT_EQ(out[0][700 + c.lambda], 0.5) << c.rate;
        EXPECT_EQ(out[1][1500 + c.lambda], -0.25) << c.rate;
    }
}

TEST(PX9Compressor, MasterMixZeroLeavesTheDelayedInputExactlyAsItWas) {
    // A loud, busy signal at every knob setting: no reduction and no make-up get through.
    const size_t frames = 44100;
    Signal in(2, std::vector<double>(frames));
    for (size_t k = 0; k < frames; ++k) {
        in[0][k] = 0.8 * std::sin(0.03 * double(k)) * std::sin(0.0007 * double(k));
        in[1][k] = 0.3 * std::sin(0.11 * double(k)) + (k % 997 == 0 ? 0.9 : 0.0);
    }
    for (float amount : {0.0f, 50.0f, 100.0f})
        for (float link : {0.0f, 1.0f}) {
            Rig rig;
            rig.set(P::kMasterMix, 0);
            rig.set(P::kCompressionAmount, amount);
            rig.set(P::kCompStereoLink, link);
            Signal out = rig.run(in);
            const UInt32 lambda = rig.comp.lookAhead();
            for (int c = 0; c < 2; ++c)
                for (size_t k = lambda; k < frames; ++k)
                    ASSERT_EQ(out[c][k], in[c][k - lambda])
                        << "amount " << amount << " link " << link << " ch " << c << " at " << k;
        }
}

TEST(PX9Compressor, SteadyOvershootSettlesAtTheTargetPlusMakeup) {
    // Once the mean over the window has caught up with a constant reduction y, the delta is 0, both
    // level columns compute t = target and y stays there: a steady overshoot settles exactly at the
    // target read from the table. The anchors are the table's stated values.
    struct Case {
        KnobRow knob;
        double overshoot;  // dB above the threshold
        float mixPercent;
        double target;     // stated reduction at this knob and overshoot
        double tolerance;  // the precision the target is stated to
    } cases[] = {
        {kKnob0, 10, 100, 5.32998718231384, 1e-9},         // row 0, column 10
        {kKnob0, 10, 50, 5.32998718231384, 1e-9},          // Master Mix halves reduction and make-up in dB
        {kKnob20, 3, 100, 2.1711, 1e-4},                   // row 20, column 3
        {kKnob20, 2.5, 100, (1.4508 + 2.1711) / 2, 1e-4},  // between columns 2 and 3
        {kKnob10, 70, 100, 26.32, 5e-3},                   // beyond the last column: column 63
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "amount " << c.knob.amount << " overshoot " << c.overshoot << " mix " << c.mixPercent);
        Rig rig;
        rig.set(P::kCompressionAmount, c.knob.amount);
        rig.set(P::kMasterMix, c.mixPercent);
        const size_t frames = 10 * 44100;  // small targets at high knob settings settle in about 8 s
        const Signal in(1, square(fromDB(c.knob.threshold + c.overshoot), frames));
        std::vector<float> meters;
        const Signal out = rig.run(in, 512, &meters);
        const UInt32 lambda = rig.comp.lookAhead();
        const double mix = c.mixPercent / 100.0;
        const double expected = mix * (c.knob.makeup - c.target);
        // Settled: every sample of the last 4096 has the same gain.
        for (size_t k = frames - 4096; k < frames; k += 97)
            for (int ch = 0; ch < 2; ++ch) ASSERT_NEAR(gainAt(out[ch], in[0], k, lambda), expected, c.tolerance) << k;
        // The meter shows the reduction before make-up and mix.
        EXPECT_NEAR(meters.back(), -c.target, std::max(c.tolerance, 1e-5));
    }
}

TEST(PX9Compressor, StereoLinkDecidesWhetherOneChannelsPeakReducesTheOther) {
    // Left is 10 dB over the knob-0 threshold, right far below it.
    struct Case {
        UInt32 in;
        float link;
        bool linked;
    } cases[] = {{2, 1, true}, {2, 0, false}, {1, 0, true}, {1, 1, true}};
    const size_t frames = 3 * 44100;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.in << " in, link " << c.link);
        Rig rig(c.in, 2);
        rig.set(P::kCompStereoLink, c.link);
        Signal in;
        in.push_back(square(fromDB(kKnob0.threshold + 10), frames));
        if (c.in == 2) in.push_back(square(fromDB(-80), frames));  // else the frame feeds both channels the same
        const Signal out = rig.run(in);
        EXPECT_EQ(rig.comp.linked(), c.linked);
        const UInt32 lambda = rig.comp.lookAhead();
        const size_t k = frames - 10;
        const double left = gainAt(out[0], in[0], k, lambda);
        const double right = gainAt(out[1], in[c.in - 1], k, lambda);
        EXPECT_NEAR(left, kKnob0.makeup - 5.32998718231384, 1e-9);
        if (c.linked) {
            EXPECT_NEAR(right, left, 1e-12);
            EXPECT_NEAR(rig.comp.meterValue(1), rig.comp.meterValue(0), 1e-6);
        } else {
            EXPECT_NEAR(right, kKnob0.makeup, 1e-12) << "the quiet channel keeps its own, unreduced gain";
            EXPECT_EQ(rig.comp.meterValue(1), 0.0f);
        }
    }
}

TEST(PX9Compressor, MeterIsChannelZerosWhenLinkedAndTheMeanWhenNot) {
    const size_t frames = 3 * 44100;
    const Signal in{square(fromDB(kKnob0.threshold + 10), frames), square(fromDB(-80), frames)};
    for (float link : {1.0f, 0.0f}) {
        Rig rig;
        rig.set(P::kCompStereoLink, link);
        std::vector<float> meters;
        rig.run(in, 512, &meters);
        EXPECT_NEAR(meters.back(), link != 0 ? -5.32998718231384 : -5.32998718231384 / 2, 1e-5) << "link " << link;
    }
}

TEST(PX9Compressor, SilenceMetersZeroAndAReductionDecaysBackToZero) {
    qsd::ScopedFlushDenormals flush;  // as in every render call
    Rig rig;
    rig.set(P::kCompReleaseTimeConstant, 0.1f);
    const size_t loud = 44100, quiet = 10 * 44100;
    Signal in(1, std::vector<double>(loud + loud + quiet, 0.0));
    const std::vector<double> burst = square(fromDB(kKnob0.threshold + 20), loud);
    std::copy(burst.begin(), burst.end(), in[0].begin() + loud);
    std::vector<float> meters;
    rig.run(in, 512, &meters);
    const size_t burstEnd = 2 * loud / 512 + 1;  // the first block whose look-ahead has left the burst
    for (size_t b = 0; b < loud / 512; ++b) {
        ASSERT_EQ(meters[b], 0.0f) << "silence, block " << b;
        ASSERT_FALSE(std::signbit(meters[b])) << "reads 0, not -0";
    }
    EXPECT_LT(meters[burstEnd - 2], -5.0f) << "the burst was reduced";
    for (size_t b = burstEnd; b < meters.size(); ++b) {
        ASSERT_TRUE(std::isfinite(meters[b]));
        ASSERT_GE(meters[b], meters[b - 1]) << "decays without bouncing, block " << b;
    }
    EXPECT_EQ(meters.back(), 0.0f) << "back to exactly no reduction";
}

TEST(PX9Compressor, TimeConstantsScaleAttackAndRelease) {
    // Reduction 20 ms into a burst (attack) and 300 ms after it (release), for each setting of
    // one time constant with the other at 1.
    const size_t burst = 44100, frames = 2 * 44100;
    Signal in(1, std::vector<double>(frames, fromDB(-90)));
    const std::vector<double> loud = square(fromDB(kKnob0.threshold + 20), burst);
    std::copy(loud.begin(), loud.end(), in[0].begin());
    auto reductions = [&](UInt32 id, float value) {
        Rig rig;
        rig.set(id, value);
        const Signal out = rig.run(in);
        const UInt32 lambda = rig.comp.lookAhead();
        return std::pair{kKnob0.makeup - gainAt(out[0], in[0], 882 + lambda, lambda),
                         kKnob0.makeup - gainAt(out[0], in[0], burst + 13230 + lambda, lambda)};
    };
    double previousAttack = 1e9, previousRelease = -1;
    for (float value : {0.1f, 1.0f, 8.0f}) {
        const double attackPhase = reductions(P::kCompAttackTimeConstant, value).first;
        const double releasePhase = reductions(P::kCompReleaseTimeConstant, value).second;
        EXPECT_LT(attackPhase, previousAttack) << "a longer attack reduces less early on, " << value;
        EXPECT_GT(releasePhase, previousRelease) << "a longer release holds more reduction, " << value;
        EXPECT_GT(attackPhase, 0.0);
        previousAttack = attackPhase;
        previousRelease = releasePhase;
    }
}

TEST(PX9Compressor, GainDropsBeforeAStepArrivesAndTheStepNeverOvershoots) {
    // A quiet pilot below the threshold, then a step 10 dB over it at sample s (mid-block). The gain
    // applied to the output starts falling at s, when the detector first sees the step; the step
    // itself leaves lambda samples later into a gain already below the make-up.
    const size_t s = 3000, frames = 2 * 44100;
    const double pilot = fromDB(-90), loud = fromDB(kKnob0.threshold + 10);
    Signal in(1, std::vector<double>(frames, pilot));
    for (size_t k = s; k < frames; ++k) in[0][k] = loud;
    Rig rig;
    const Signal out = rig.run(in);
    const UInt32 lambda = rig.comp.lookAhead();
    for (size_t k = lambda; k < s; ++k) ASSERT_NEAR(gainAt(out[0], in[0], k, lambda), kKnob0.makeup, 1e-12) << k;
    EXPECT_LT(gainAt(out[0], in[0], s, lambda), kKnob0.makeup - 1e-6) << "reduction starts with the detector";
    EXPECT_NEAR(out[0][s + lambda - 1], pilot * fromDB(gainAt(out[0], in[0], s + lambda - 1, lambda)), 1e-15);
    const double arrival = out[0][s + lambda];
    EXPECT_LT(arrival, loud * fromDB(kKnob0.makeup) * (1 - 1e-5)) << "the step meets a reduced gain";
    for (size_t k = s + lambda; k < frames; ++k) ASSERT_LE(out[0][k], arrival) << k;
}

TEST(PX9Compressor, TheGainHistoryCarriesAcrossBlocksOfAnySize) {
    // Level changes every 40 ms: attack and release across many block boundaries.
    const size_t frames = 44100;
    Signal in(2, std::vector<double>(frames));
    for (size_t k = 0; k < frames; ++k) {
        const double env = fromDB(-70 + 30 * double((k / 1764) % 3));
        in[0][k] = env * std::sin(0.07 * double(k));
        in[1][k] = 0.5 * env * std::sin(0.013 * double(k));
    }
    for (float link : {1.0f, 0.0f}) {
        Rig reference;
        reference.set(P::kCompressionAmount, 70);
        reference.set(P::kCompStereoLink, link);
        const Signal want = reference.run(in, 512);
        for (UInt32 blockSize : {1u, 13u, 100u, 511u}) {
            Rig rig;
            rig.set(P::kCompressionAmount, 70);
            rig.set(P::kCompStereoLink, link);
            const Signal got = rig.run(in, blockSize);
            for (int c = 0; c < 2; ++c)
                for (size_t k = 0; k < frames; ++k)
                    ASSERT_NEAR(got[c][k], want[c][k], 1e-9 * std::fabs(want[c][k]) + 1e-15)
                        << "blocks of " << blockSize << ", link " << link << ", ch " << c << " at " << k;
        }
    }
}

TEST(PX9Compressor, ThresholdAndMakeupAtRestCoverEveryBlockSizeAcrossKnobMoves) {
    // Blocks that grow and shrink while the knob rests, glides and rests again at a new position:
    // every sample of every block sees the threshold and make-up of the knob position it belongs to.
    const size_t change = 16384, frames = 2 * 16384 + 8192;
    Signal in(2, std::vector<double>(frames));
    for (size_t k = 0; k < frames; ++k) {
        const double env = fromDB(-60 + 25 * double((k / 1500) % 3));
        in[0][k] = env * std::sin(0.05 * double(k));
        in[1][k] = env * std::sin(0.011 * double(k));
    }
    Rig reference;
    reference.set(P::kCompressionAmount, 70);
    Signal want(2, std::vector<double>(frames));
    reference.run(in, want, 0, change);
    reference.set(P::kCompressionAmount, 25);
    reference.run(in, want, change, frames);

    Rig rig;
    rig.set(P::kCompressionAmount, 70);
    Signal got(2, std::vector<double>(frames));
    const UInt32 sizes[] = {5, 480, 17, 512, 1, 300, 64};
    size_t turn = 0;
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, change}, {change, frames}}) {
        if (from == change) rig.set(P::kCompressionAmount, 25);
        for (size_t pos = from; pos < to; ++turn) {
            const UInt32 n = UInt32(std::min<size_t>(sizes[turn % std::size(sizes)], to - pos));
            rig.run(in, got, pos, pos + n, n);
            pos += n;
        }
    }
    for (int c = 0; c < 2; ++c)
        for (size_t k = 0; k < frames; ++k)
            ASSERT_NEAR(got[c][k], want[c][k], 1e-9 * std::fabs(want[c][k]) + 1e-15) << "ch " << c << " at " << k;
}

TEST(PX9Compressor, CompressionAmountGlidesOverThreeHundredMilliseconds) {
    // Far below every threshold the gain is the make-up alone: it follows the knob ramp from the
    // knob-0 row to the knob-10 row, sample by sample, in 150 ms for half the range (300 ms for
    // the full range).
    const size_t change = 44100 - 44100 % 512, frames = 2 * 44100;
    const Signal in(1, std::vector<double>(frames, fromDB(-80)));
    Rig rig;
    Signal out(2, std::vector<double>(frames));
    rig.run(in, out, 0, change);
    rig.set(P::kCompressionAmount, 50);
    rig.run(in, out, change, frames);
    const UInt32 lambda = rig.comp.lookAhead();
    const size_t glide = 6615;  // 150 ms
    EXPECT_NEAR(gainAt(out[0], in[0], change - 1, lambda), kKnob0.makeup, 1e-12);
    const double halfway = gainAt(out[0], in[0], change + glide / 2, lambda);
    EXPECT_GT(halfway, kKnob0.makeup + 2);
    EXPECT_LT(halfway, kKnob10.makeup - 2);
    EXPECT_LT(gainAt(out[0], in[0], change + glide - 200, lambda), kKnob10.makeup - 1e-3) << "still gliding";
    EXPECT_NEAR(gainAt(out[0], in[0], change + glide + 1, lambda), kKnob10.makeup, 1e-9);
    for (size_t k = change; k < change + glide; ++k)
        ASSERT_LT(std::fabs(gainAt(out[0], in[0], k + 1, lambda) - gainAt(out[0], in[0], k, lambda)), 0.005) << k;
}

TEST(PX9Compressor, ResetClearsLookAheadAndReduction) {
    const size_t loud = 2 * 44100, quiet = 4096;
    const std::vector<double> burst = square(fromDB(kKnob0.threshold + 20), loud);
    const Signal in(1, square(fromDB(-80), quiet));
    for (bool reset : {true, false}) {
        Rig rig;
        Signal scratch(2, std::vector<double>(loud));
        rig.run(Signal(1, burst), scratch, 0, loud);
        if (reset) rig.comp.reset();
        Signal out(2, std::vector<double>(quiet));
        rig.run(in, out, 0, quiet);
        const UInt32 lambda = rig.comp.lookAhead();
        if (reset) {
            for (size_t k = 0; k < lambda; ++k) ASSERT_EQ(out[0][k], 0.0) << "no audio from before the reset";
            for (size_t k = lambda; k < quiet; ++k)
                ASSERT_NEAR(gainAt(out[0], in[0], k, lambda), kKnob0.makeup, 1e-12) << k;
        } else {
            EXPECT_GT(std::fabs(out[0][0]), 1e-3) << "the line still held the burst";
            EXPECT_LT(gainAt(out[0], in[0], quiet - 1, lambda), kKnob0.makeup - 1)
                << "the reduction was still releasing";
        }
    }
}

TEST(PX9Compressor, NonFiniteAndHugeSamplesNeverPoisonTheGainHistory) {
    // The processor zeroes non-finite input before this stage; the stage must survive them anyway.
    const size_t frames = 3 * 44100, glitch = 10000;
    const Signal clean(1, square(fromDB(kKnob0.threshold + 10), frames));
    Signal dirty = clean;
    dirty[0][glitch] = std::numeric_limits<double>::quiet_NaN();
    dirty[0][glitch + 3] = std::numeric_limits<double>::infinity();
    dirty[0][glitch + 7] = -std::numeric_limits<double>::infinity();
    dirty[0][glitch + 11] = 1e300;
    for (float link : {1.0f, 0.0f}) {
        Rig rig;
        rig.set(P::kCompStereoLink, link);
        std::vector<float> meters;
        const Signal out = rig.run(dirty, 512, &meters);
        const UInt32 lambda = rig.comp.lookAhead();
        for (size_t k = glitch + 12 + lambda; k < frames; ++k) ASSERT_TRUE(std::isfinite(out[0][k])) << k;
        for (float m : meters) ASSERT_TRUE(std::isfinite(m));
        EXPECT_NEAR(gainAt(out[0], clean[0], frames - 1, lambda), kKnob0.makeup - 5.32998718231384, 1e-9) << link;
    }
}

// The gain computer written out directly from its definition (window maximum and mean recomputed
// for every sample), for one channel at a fixed knob: the stage must follow it sample for sample
// through attack, release and silence. This pins the parts a settling point cannot see: the two
// level columns, the release delta scaled by 0.75 and carried into the second column, and the
// signs of the coefficients.
std::vector<double> referenceStage(const std::vector<double>& in, double knob, UInt32 lambda, UInt32 window,
                                   double fs) {
    namespace Tab = QSDPX9Tables;
    const auto row = [&](const double* table, int stride, int j) {
        const int k0 = int(knob), k1 = std::min(k0 + 1, 20);
        return (1 - (knob - k0)) * table[k0 * stride + j] + (knob - k0) * table[k1 * stride + j];
    };
    const double thr = row(Tab::compThreshTable, 1, 0);
    const double makeup = fromDB(row(Tab::compMakeupTable, 1, 0));
    const double s = 1000.0 / (640.0 * fs);
    std::vector<double> hist(in.size() + window, 0.0), out(in.size());
    auto x = [&](std::ptrdiff_t k) { return k < 0 || k >= std::ptrdiff_t(in.size()) ? 0.0 : in[size_t(k)]; };
    for (size_t i = 0; i < in.size(); ++i) {
        double peak = 0;  // output i carries input i - lambda; the detector sees inputs i - lambda .. i
        for (std::ptrdiff_t k = std::ptrdiff_t(i) - lambda; k <= std::ptrdiff_t(i); ++k)
            peak = std::max(peak, std::fabs(x(k)));
        const double L = 20 * std::log10(peak);
        double a = 0, over = 0;
        if (L > thr) {
            over = L - thr;
            const double o = std::min(over, 63.0);
            const int oi = int(o), oi1 = std::min(oi + 1, 63);
            a = (1 - (o - oi)) * row(&Tab::compGrTargetTable[0][0], 64, oi) +
                (o - oi) * row(&Tab::compGrTargetTable[0][0], 64, oi1);
        }
        double mean = 0;
        for (UInt32 j = 1; j <= window; ++j) mean += hist[i + window - j];
        mean /= window;
        double b = a - mean;
        const double r = 22 - std::clamp((-over - thr) / 3, 0.0, 22.0);
        const int r0 = int(r), r1 = std::min(r0 + 1, 22);
        double column[2];
        for (int n = 0; n < 2; ++n) {
            const int j = n ? r1 : r0;
            const double m = std::exp(row(&Tab::compV0Table[0][0], 23, j) * a);
            const double c1 = row(&Tab::compV1Table[0][0], 23, j);
            double tau;
            if (b >= 0) {
                tau = std::max(m * std::exp(c1 * b) * 1.0, 0.0);
            } else {
                tau = std::max(m * std::exp(-c1 * b) * 1.0, 0.015);
                b = 0.75 * b;
            }
            const double t = std::max(row(&Tab::compV2Table[0][0], 23, j) * b + a, 0.0);
            const double e = std::exp(-s / tau);
            column[n] = e * hist[i + window - 1] + (1 - e) * t;
        }
        hist[i + window] = (1 - (r - r0)) * column[0] + (r - r0) * column[1];
        out[i] = x(std::ptrdiff_t(i) - lambda) * fromDB(-hist[i + window]) * makeup;
    }
    return out;
}

TEST(PX9Compressor, FollowsTheGainComputerSampleForSampleWithinAMillionthOfADecibel) {
    // Bursts at several levels over a fractional knob step, with silence between them.
    const size_t frames = 44100;
    std::vector<double> in(frames, 0.0);
    for (size_t k = 0; k < frames; ++k) {
        const size_t burst = k / 4410;
        if (burst % 2 == 0) in[k] = fromDB(-60.0 + 12.0 * double(burst / 2)) * std::sin(0.09 * double(k));
    }
    for (float amount : {0.0f, 37.0f, 100.0f}) {
        Rig rig(1, 1);
        rig.set(P::kCompressionAmount, amount);
        const Signal out = rig.run(Signal(1, in), 256);
        const std::vector<double> want =
            referenceStage(in, amount / 5.0, rig.comp.lookAhead(), rig.comp.averagingWindow(), rig.fs);
        for (size_t k = 0; k < frames; ++k) {
            if (want[k] == 0.0) {
                ASSERT_EQ(out[0][k], 0.0) << "amount " << amount << " at " << k;
                continue;
            }
            ASSERT_LT(std::fabs(dB(out[0][k] / want[k])), 1e-6) << "amount " << amount << " at " << k;
        }
    }
}

TEST(PX9Compressor, ProcessIsRealtimeSafe) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    Rig rig;
    const size_t frames = 64 * 512;
    Signal in(2, std::vector<double>(frames));
    for (size_t k = 0; k < frames; ++k) in[0][k] = in[1][k] = 0.5 * std::sin(0.05 * double(k));
    Signal out(2, std::vector<double>(frames));
    qsd::test::RealtimeScope scope;
    for (size_t pos = 0; pos < frames; pos += 4096) {
        const size_t step = pos / 4096;
        rig.set(P::kCompressionAmount, float(step * 13 % 101));
        rig.set(P::kCompAttackTimeConstant, 0.1f + float(step % 5));
        rig.set(P::kCompReleaseTimeConstant, 8.0f - float(step % 7));
        rig.set(P::kCompStereoLink, float(step % 2));
        rig.set(P::kMasterMix, float(step * 37 % 101));
        rig.run(in, out, pos, pos + 4096, 333);
        if (step == 5) rig.comp.reset();
    }
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
