// Bass and treble measured through the processor (Amount 0, so only the equaliser shapes the sound).
#include <gtest/gtest.h>

#include <cmath>

#include "AmbrinProcessor.h"

namespace {

using namespace ambrin::test;

// The shelf shape in dB: 20 log10((B - 1) s + 1), B = 2^(|gain|/6), s = 1/sqrt((f/corner)^2 + 1) for
// the bass and 1 - that for the treble; a cut mirrors the boost.
double shelfDB(double gain, double corner, double hz, bool bass) {
    const double low = 1 / std::sqrt((hz / corner) * (hz / corner) + 1);
    const double db = 20 * std::log10((std::exp2(std::fabs(gain) / 6) - 1) * (bass ? low : 1 - low) + 1);
    return gain < 0 ? -db : db;
}

// Gain in dB at hz of the processor with the given settings, measured on a tone.
double gainAt(Processor& p, double hz) {
    const size_t frames = size_t(p.fs);
    const Stereo in{tone(frames, hz, p.fs), tone(frames, hz, p.fs)};
    const Stereo out = p.render(in);
    const size_t from = frames / 2, count = frames / 2;  // whole periods of the tones used
    return dB(amplitudeAt(out[0], from, count, hz, p.fs) / 0.5);
}

// The FIR realises the curve: measured at a low and a high frequency, within 0.3 dB.
TEST(AmbrinEqualiser, ShelvesRaiseAndCutTheirEndOfTheSpectrumAsMirrors) {
    struct Case {
        bool bass;
        float gain, hz;
    } cases[] = {{true, 9, 250},   {true, -9, 250},   {true, 6, 1000},
                 {false, 9, 2000}, {false, -9, 2000}, {false, 3, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.bass ? "bass " : "treble ") << c.gain << " dB at " << c.hz);
        for (double probe : {40.0, 100.0, 1000.0, 4000.0, 16000.0}) {
            Processor p;
            p.values[P::kAmount] = 0;
            p.values[c.bass ? P::kBassGain : P::kTrebleGain] = c.gain;
            if (c.bass)
                p.values[P::kBassFreq] = P::BassFreqMapping::toPosition(c.hz);
            else
                p.values[P::kTrebleFreq] = P::TrebleFreqMapping::toPosition(c.hz);
            EXPECT_NEAR(gainAt(p, probe), shelfDB(c.gain, c.hz, probe, c.bass), 0.3) << probe << " Hz";
        }
    }
    // +9 dB at 250 Hz: about 9 dB (a factor 2^1.5) at the bottom, nearly flat at the top.
    EXPECT_NEAR(shelfDB(9, 250, 40, true), 9, 0.1);
    EXPECT_LT(shelfDB(9, 250, 16000, true), 0.25);
}

TEST(AmbrinEqualiser, CurveFollowsTheShelfShapesAndItsLengthTheRate) {
    struct Case {
        double rate;
        UInt32 length;
    } cases[] = {{44100, 1024}, {48000, 1024}, {88200, 2048}, {96000, 2048}, {176400, 4096}};
    for (const Case& c : cases) {
        Processor p(c.rate);
        p.values[P::kBassGain] = 9;
        p.values[P::kTrebleGain] = -6;
        Stereo out;
        p.render(Stereo{std::vector<float>(512), std::vector<float>(512)}, out, 0, 512);
        const QSDAmbrinEqualiser& eq = p.dsp.equaliser();
        ASSERT_EQ(eq.firLength(), c.length) << c.rate;
        ASSERT_EQ(eq.bins(), c.length / 2);
        // Bin 0 holds the full bass boost (2^1.5) and no treble; every bin the sum of both shapes.
        EXPECT_NEAR(eq.curve()[0], 20 * std::log10(std::pow(2.0, 1.5)), 1e-9);
        for (UInt32 k = 0; k < eq.bins(); ++k) {
            const double f = eq.binFrequencies()[k];
            ASSERT_NEAR(f, k * c.rate / c.length, 1e-6);
            ASSERT_NEAR(eq.curve()[k], shelfDB(9, 250, f, true) + shelfDB(-6, 2000, f, false), 1e-3) << k;
        }
    }
}

TEST(AmbrinEqualiser, ChangingTheCurveMidStreamGlidesToTheNewResponse) {
    const double fs = 44100, hz = 60;
    Processor p(fs);
    p.values[P::kAmount] = 0;
    const Stereo in{tone(2 * 44100, hz, fs), tone(2 * 44100, hz, fs)};
    Stereo out;
    p.render(in, out, 0, 44100);
    p.values[P::kBassGain] = 9;
    p.render(in, out, 44100, 44100);
    // The new design is crossfaded in: no sample jumps by more than the tone itself moves.
    double largestStep = 0;
    for (size_t i = 44100; i < 44100 + 4096; ++i)
        largestStep = std::max(largestStep, double(std::fabs(out[0][i] - out[0][i - 1])));
    const double toneStep = 2 * M_PI * hz / fs * 0.5 * std::pow(2.0, 1.5);
    EXPECT_LT(largestStep, toneStep * 1.2);
    EXPECT_NEAR(dB(amplitudeAt(out[0], 66150, 22050, hz, fs) / 0.5), 8.9, 0.3);
}

}  // namespace
