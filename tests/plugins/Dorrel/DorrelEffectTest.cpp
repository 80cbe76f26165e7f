// Dorrel as a host runs it: the Darvo bundle loaded through the host library, rendering audio at the
// host rate and in HQ mode.
#include <gtest/gtest.h>

#include <QSDDorrelDSP.h>
#include <QSDRealtimeChecker.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <thread>

#include "DorrelUnit.h"
#include "QSDRealtimeRender.h"
#include "QSDSignalMeasures.h"

namespace {

using namespace qsd::test;
using P = QSDDorrelDSP;

class DorrelEffect : public ::testing::Test {
protected:
    TempHome home;
};

// Level in dB at `hz` of the response that starts at `from` (an impulse of height `height` in).
double responseDB(const std::vector<float>& y, size_t from, size_t count, double hz, double fs, double height) {
    std::complex<double> sum = 0;
    for (size_t k = 0; k < count; ++k) sum += double(y[from + k]) * std::polar(1.0, -2 * M_PI * hz / fs * double(k));
    return 20 * std::log10(std::abs(sum) / height);
}

// The impulse response of the filter path alone: Okrel On/Off off leaves the filtered input
// delayed by the latency, nothing else.
std::vector<float> filterResponse(DorrelUnit& u, double fs, size_t frames, size_t* start) {
    u.set(P::kOkrelOnOff, 0);
    const UInt32 latency = u.latencySamples(fs);
    u.source.channels.assign(2, std::vector<float>(frames + latency + 1000, 0.0f));
    u.source.channels[0][1000] = u.source.channels[1][1000] = 0.5f;
    *start = 1000 + latency;
    return u.render(frames + latency + 1000)[0];
}

TEST_F(DorrelEffect, ReportedLatencyIsTheMeasuredDelay) {
    struct Case {
        double rate;
        bool hq;
        UInt32 latency;  // 0: the engine's figure, checked by measurement only
    } cases[] = {{44100, false, 256}, {96000, false, 512}, {192000, false, 1024}, {48000, true, 0}, {96000, true, 0}};
    for (const Case& c : cases)
        expectLatencyIsMeasuredDelay<DorrelUnit>(c.rate, c.hq, P::kHQMode, c.latency, [](DorrelUnit& u) {
            u.set(P::kFilterType, 3);
            u.set(P::kOkrelColor, 0);
        });
}

// With the section on, nothing leaves above -0.01 dBFS at 0 dB output gain, however hot the input.
TEST_F(DorrelEffect, NoSampleExceedsTheCeilingWhenDrivenHard) {
    const double fs = 48000;
    for (bool hq : {false, true}) {
        DorrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.set(P::kOkrelThreshold, -12);
        u.set(P::kFilterResonance, 18);
        if (hq) u.set(P::kHQMode, 1);
        const size_t frames = size_t(fs * 0.75);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-1, 1);
        std::vector<std::vector<float>> x(2, std::vector<float>(frames));
        for (size_t i = 0; i < frames; ++i) {
            const float loud = float(std::pow(10.0, 24 / 20.0));  // 24 dB over full scale
            x[0][i] = loud * (0.6f * std::sin(float(2 * M_PI * 2000 * i / fs)) + 0.4f * noise(rng));
            x[1][i] = loud * (i % 400 < 4 ? 1.0f : -0.2f);  // clicks
        }
        u.source.channels = x;
        const auto out = u.render(frames);
        double worst = 0;
        for (int c = 0; c < 2; ++c)
            for (float v : out[c]) worst = std::max(worst, double(std::fabs(v)));
        EXPECT_LE(worst, 0.9988493699365052) << (hq ? "HQ" : "host rate");
        EXPECT_GT(worst, 0.99) << "driven into the ceiling";
    }
}

// Filter Type "Off" with full resonance, and Filter Mix 0 in every type, leave the signal as it was.
TEST_F(DorrelEffect, FilterOffAndMixZeroAreFlat) {
    const double fs = 44100;
    struct Case {
        float type, mix;
    };
    for (Case c : {Case{3, 100}, Case{0, 0}, Case{1, 0}, Case{2, 0}}) {
        DorrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.set(P::kFilterType, c.type);
        u.set(P::kFilterMix, c.mix);
        u.set(P::kFilterResonance, 18);
        u.set(P::kFilterSlope, 96);
        size_t start = 0;
        const auto y = filterResponse(u, fs, 4096, &start);
        for (size_t i = 0; i < 4096; ++i)
            ASSERT_NEAR(y[start + i], i == 0 ? 0.5f : 0.0f, 1e-6)
                << "type " << c.type << " mix " << c.mix << " at " << i;
    }
}

// "LO" at 1 kHz, 24 dB/Oct, Resonance 0: a 4th-order Butterworth low-pass; Resonance 12 adds a peak
// of about 12 dB at the cut-off. At the host rate and in HQ.
TEST_F(DorrelEffect, LowPassIsButterworthAndResonanceAddsItsPeak) {
    const double fs = 48000;
    for (bool hq : {false, true}) {
        SCOPED_TRACE(hq ? "HQ" : "host rate");
        double atCutoff[2] = {0, 0};
        for (float resonance : {0.0f, 12.0f}) {
            DorrelUnit u;
            ASSERT_EQ(u.initialize(2, 2, fs), noErr);
            u.set(P::kFilterType, 0);
            u.set(P::kFilterFreq, P::FilterFreqMapping::toPosition(1000));
            u.set(P::kFilterSlope, 24);
            u.set(P::kFilterResonance, resonance);
            if (hq) u.set(P::kHQMode, 1);
            size_t start = 0;
            const auto y = filterResponse(u, fs, 8192, &start);
            start -= 64;  // the converters' symmetric response starts before its centre
            if (resonance == 0) {
                // The Butterworth response at the rate the instance runs at (bilinear transform).
                const double instanceRate = hq ? 4 * fs : fs;
                for (double hz : {125.0, 250.0, 500.0, 750.0, 1000.0, 1500.0, 2000.0, 3000.0, 4000.0}) {
                    const double ratio = std::tan(M_PI * hz / instanceRate) / std::tan(M_PI * 1000 / instanceRate);
                    const double butterworth = -10 * std::log10(1 + std::pow(ratio, 8));
                    EXPECT_NEAR(responseDB(y, start, 8192, hz, fs, 0.5), butterworth, 0.5) << hz;
                }
            }
            atCutoff[resonance == 0 ? 0 : 1] = responseDB(y, start, 8192, 1000, fs, 0.5);
        }
        EXPECT_NEAR(atCutoff[1] - atCutoff[0], 12.0, 0.5);
    }
}

// Slope 96 dB/Oct at Mix 100: order 16, about 56 dB down half an octave above the cut-off (an
// order of 4 would be 14 dB down).
TEST_F(DorrelEffect, Slope96IsOrder16) {
    const double fs = 48000;
    DorrelUnit u;
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    u.set(P::kFilterType, 0);
    u.set(P::kFilterFreq, P::FilterFreqMapping::toPosition(1000));
    u.set(P::kFilterSlope, 96);
    u.set(P::kFilterResonance, 0);
    size_t start = 0;
    const auto y = filterResponse(u, fs, 8192, &start);
    const double ratio = std::tan(M_PI * 1500 / fs) / std::tan(M_PI * 1000 / fs);
    EXPECT_NEAR(responseDB(y, start, 8192, 1500, fs, 0.5), -10 * std::log10(1 + std::pow(ratio, 32)), 0.5);
}

// Off -> LO fades the low-pass in from a cleared cascade: what it held when it was faded out (here a
// loud low tone) never comes back. Silence in, silence out.
TEST_F(DorrelEffect, SwitchingOffToLowPassStartsFromAClearedCascade) {
    const double fs = 44100;
    DorrelUnit u;
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    u.set(P::kOkrelOnOff, 0);
    u.set(P::kFilterType, 0);
    u.set(P::kFilterFreq, P::FilterFreqMapping::toPosition(100));
    u.set(P::kFilterSlope, 96);
    const size_t block = 22050;
    u.source.channels.assign(2, sine(40, block * 2, fs, 0.9));
    u.render(block);           // the low-pass rings with the tone
    u.set(P::kFilterType, 3);  // fade it out while the tone goes on: its state is frozen with the tone
    u.render(block);
    u.source.channels.assign(2, std::vector<float>(block * 2, 0.0f));
    u.source.position = 0;
    u.render(block);           // silence through the unfiltered path
    u.set(P::kFilterType, 0);  // fade back in
    const auto out = u.render(block);
    EXPECT_LT(peakDB(out[0], 0, block), -120.0);
}

// Threshold -12 drives by 12 dB; Constant Gain gives it back at the output.
TEST_F(DorrelEffect, ConstantGainGivesTheDriveBack) {
    const double fs = 44100;
    for (auto [constant, gainDB] : {std::pair{1.0f, 0.0}, std::pair{0.0f, 12.0}}) {
        DorrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.set(P::kFilterType, 3);
        u.set(P::kOkrelColor, 0);
        u.set(P::kOkrelThreshold, -12);
        u.set(P::kOkrelConstantGain, constant);
        const double amplitude = 0.01;
        u.source.channels.assign(2, sine(1000, size_t(fs), fs, amplitude));
        const auto out = u.render(size_t(fs));
        EXPECT_NEAR(peakDB(out[0], size_t(fs / 2), size_t(fs)) - 20 * std::log10(amplitude), gainDB, 0.05) << constant;
    }
}

// Okrel On/Off off: the filtered input delayed by 2 L, undriven and unlimited: twenty times the
// input gives twenty times the output, far over full scale.
TEST_F(DorrelEffect, SectionOffIsTheFilteredInputUnlimited) {
    const double fs = 48000;
    std::vector<std::vector<float>> outs;
    for (double amplitude : {0.1, 2.0}) {
        DorrelUnit u;
        ASSERT_EQ(u.initialize(2, 2, fs), noErr);
        u.set(P::kOkrelOnOff, 0);
        u.set(P::kOkrelThreshold, -12);
        u.set(P::kFilterFreq, P::FilterFreqMapping::toPosition(500));
        u.source.channels.assign(2, sine(300, 24000, fs, amplitude));
        outs.push_back(u.render(24000)[0]);
    }
    for (size_t i = 0; i < outs[0].size(); ++i) ASSERT_NEAR(outs[1][i], 20 * outs[0][i], 1e-4) << i;
    EXPECT_GT(peakDB(outs[1], 12000, 24000), 3.0);
}

// Once every ramp rests, blocks of a few frames stop following the parameters until one changes: a
// drive asked after such a stretch in 64-frame blocks still comes in, in 16-frame blocks, and the
// 64-frame blocks after them are driven in every frame (not only in the 16 the small blocks made).
// A quiet tone, so the limiters leave it as it is.
TEST_F(DorrelEffect, ADriveAskedAfterAQuietStretchComesInWhateverTheBlockSize) {
    const double fs = 48000;
    const size_t part = 24000;  // each part's last half is measured
    DorrelUnit u;
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    u.source.channels.assign(2, sine(300, 3 * part, fs, 0.01));
    auto rmsDB = [](const std::vector<float>& x) {
        double sum = 0;
        for (size_t i = x.size() / 2; i < x.size(); ++i) sum += double(x[i]) * x[i];
        return 10 * std::log10(sum / double(x.size() - x.size() / 2));
    };
    const double undriven = rmsDB(u.render(part, 64)[0]);
    u.set(P::kOkrelThreshold, -12);
    const double small = rmsDB(u.render(part, 16)[0]);
    const double large = rmsDB(u.render(part, 64)[0]);
    EXPECT_NEAR(small - undriven, 12, 0.2);
    EXPECT_NEAR(large, small, 0.05);
}

// A resonance peak asked above the instance's Nyquist frequency (20 kHz at a 32 kHz host rate) is
// held below it and stays stable.
TEST_F(DorrelEffect, ResonanceAboveNyquistStaysStable) {
    const double fs = 32000;
    DorrelUnit u;
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    u.set(P::kFilterType, 0);
    u.set(P::kFilterFreq, 20000);
    u.set(P::kFilterResonance, 18);
    u.set(P::kOkrelOnOff, 0);
    u.source.channels.assign(2, sine(440, size_t(fs), fs, 0.5));
    const auto out = u.render(size_t(fs));
    for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(peakDB(out[0], 0, out[0].size()), 12.0);
}

TEST_F(DorrelEffect, NonFiniteInputIsForgottenWithinASecond) {
    for (bool hq : {false, true})
        expectNonFiniteInputForgotten<DorrelUnit>(hq, P::kHQMode, 1500, -12, [](DorrelUnit& u) {
            u.set(P::kOkrelThreshold, -12);
            u.set(P::kFilterType, 2);
        });
}

// Switching HQ on while rendering hands the new instance the filter frequency in hertz: right after
// the swap the 1 kHz low-pass is already at 1 kHz (no glide from a misread frequency).
TEST_F(DorrelEffect, TheHQSwapKeepsTheFilterFrequency) {
    constexpr std::chrono::milliseconds kMillisecond{1};
    const double fs = 48000;
    DorrelUnit u;
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    u.set(P::kOkrelOnOff, 0);
    u.set(P::kFilterType, 0);
    u.set(P::kFilterFreq, P::FilterFreqMapping::toPosition(1000));
    u.set(P::kFilterResonance, 0);
    u.source.channels.assign(2, sine(1000, size_t(fs), fs, 0.5));
    u.render(9600);
    u.set(P::kHQMode, 1);
    // The HQ instance is made ready on the queue; the latency answers HQ once it is.
    for (int i = 0; i < 20000 && u.latencySamples(fs) <= 256u; ++i) std::this_thread::sleep_for(kMillisecond);
    const auto out = u.render(9600);  // 50 ms fade-out, swap, 50 ms fade-in, then steady
    EXPECT_GT(u.latencySamples(fs), 256u) << "swapped to HQ";
    EXPECT_NEAR(peakDB(out[0], 7200, 9600) - 20 * std::log10(0.5), -3.0, 0.3);
}

TEST_F(DorrelEffect, RenderIsRealtimeSafeAtBaseRateAndAcrossHQSwitches) {
    if (!qsd::test::realtimeCheckerAvailable()) GTEST_SKIP() << "render-thread checker unavailable under sanitizers";
    DorrelUnit u;
    ASSERT_EQ(u.initialize(2, 2, 48000), noErr);
    u.set(P::kFilterType, 2);
    u.set(P::kFilterSlope, 96);
    u.set(P::kOkrelThreshold, -12);
    u.set(P::kOkrelStereoLink, 1);
    u.source.channels = {sine(220, 48000 * 10, 48000, 0.8), sine(330, 48000 * 10, 48000, 0.5)};
    ASSERT_TRUE(u.renderBlocksInPlace(4));
    qsd::test::expectRealtimeAcrossHQSwitches(u, P::kHQMode, [&](float hq) {
        u.set(P::kFilterFreq, hq ? 3000.0f : 15000.0f);  // a glide of every cascade
    });
}

}  // namespace
