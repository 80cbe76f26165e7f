// PX9 as a host runs it: the Pexmoor bundle loaded through the host library, rendering audio at
// the host rate and in HQ mode.
#include <gtest/gtest.h>

#include <QSDPX9DSP.h>
#include <QSDRealtimeChecker.h>

#include <cmath>
#include <complex>
#include <limits>

#include "PX9Unit.h"
#include "QSDRealtimeRender.h"
#include "QSDTestUnit.h"

namespace {

using namespace qsd::test;
using P = QSDPX9DSP;

class PX9Effect : public ::testing::Test {
protected:
    TempHome home;
};

// Amplitude of the component at `hz` over a whole number of its periods (a single-bin DFT).
double amplitudeAt(const std::vector<float>& x, size_t from, size_t count, double hz, double fs) {
    std::complex<double> acc = 0;
    for (size_t k = 0; k < count; ++k) acc += double(x[from + k]) * std::polar(1.0, -2.0 * M_PI * hz * double(k) / fs);
    return 2.0 * std::abs(acc) / double(count);
}

TEST_F(PX9Effect, MasterMixZeroIsThePureReportedDelay) {
    for (double rate : {44100.0, 48000.0})
        for (bool hq : {false, true}) {
            SCOPED_TRACE(::testing::Message() << rate << (hq ? " HQ" : " host rate"));
            PX9Unit u;
            ASSERT_NE(u.au, nullptr);
            ASSERT_EQ(u.initialize(2, 2, rate), noErr);
            u.set(P::kMasterMix, 0);
            if (hq) u.set(P::kHQMode, 1);
            const UInt32 latency = u.latencySamples(rate);
            const UInt32 expected =
                hq ? UInt32(std::lround(24 * 4 * rate / 88200)) : UInt32(std::lround(24 * rate / 88200));
            EXPECT_GE(latency, expected) << "at least the compressor's look-ahead";
            u.source.channels.assign(2, std::vector<float>(16384, 0.0f));
            u.source.channels[0][5000] = 0.5f;
            u.source.channels[1][6000] = -0.25f;
            auto out = u.render(16384);
            EXPECT_EQ(peakIndex(out[0]), 5000 + latency);
            EXPECT_EQ(peakIndex(out[1]), 6000 + latency);
            if (!hq) {
                // At the host rate nothing but rounding separates the output from the delayed input.
                for (size_t i = 0; i < out[0].size(); ++i) {
                    const float want0 = i == 5000 + latency ? 0.5f : 0.0f, want1 = i == 6000 + latency ? -0.25f : 0.0f;
                    ASSERT_NEAR(out[0][i], want0, 1e-6) << i;
                    ASSERT_NEAR(out[1][i], want1, 1e-6) << i;
                }
            } else {
                // The converters band-limit the impulse just below the host Nyquist frequency.
                EXPECT_NEAR(out[0][5000 + latency], 0.5f, 0.05f);
            }
        }
}

TEST_F(PX9Effect, LatencyFollowsTheLookAheadRule) {
    struct Case {
        double rate;
        bool hq;
        UInt32 latency;
    } cases[] = {{44100, false, 16}, {48000, false, 17}, {44100, true, 52 / 4 + 76}};
    for (const Case& c : cases) {
        PX9Unit u;
        ASSERT_EQ(u.initialize(2, 2, c.rate), noErr);
        if (c.hq) u.set(P::kHQMode, 1);
        EXPECT_EQ(u.latencySamples(c.rate), c.latency) << c.rate << " " << c.hq;
    }
}

TEST_F(PX9Effect, SilenceCarriesTheHumPartialsAtTheirRelativeLevels) {
    const double fs = 48000;
    PX9Unit u;
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    // Wow and flutter would spread the upper partials into sidebands: hold the transport steady.
    u.set(P::kWowFlutterAmount, 0);
    struct Partial {
        int harmonic;
        double level;
    } partials[] = {{1, -78.3}, {3, -81.0}, {5, -93.5}, {7, -94.8}, {9, -94.6}, {15, -95.4}, {21, -99.5}};
    // Faint probe tones 30 Hz above each partial (far below every threshold, so the chain is linear
    // there) measure the chain's own response, which the partials' levels are divided by.
    const double probe = 3e-5;
    std::vector<float> input(5 * 48000, 0.0f);
    for (const Partial& p : partials)
        for (size_t i = 0; i < input.size(); ++i)
            input[i] += float(probe * std::sin(2 * M_PI * (60.0 * p.harmonic + 30) * i / fs));
    u.source.channels.assign(2, input);
    auto out = u.render(input.size());
    // Four seconds after the ramps settled: whole periods of every partial and probe, long enough
    // for the faintest partial to stand well above the noise (the same gain scales both).
    const size_t from = 48000, count = 4 * 48000;
    auto partialLevel = [&](const Partial& p) {
        const double response = amplitudeAt(out[0], from, count, 60.0 * p.harmonic + 30, fs) / probe;
        return 20 * std::log10(amplitudeAt(out[0], from, count, 60.0 * p.harmonic, fs) / response);
    };
    const double fundamental = partialLevel(partials[0]);
    for (const Partial& p : partials)
        EXPECT_NEAR(partialLevel(p) - fundamental, p.level - partials[0].level, 1.0) << "harmonic " << p.harmonic;
    // Between the partials and probes there is only the noise, far below the hum.
    EXPECT_LT(amplitudeAt(out[0], from, count, 110, fs), amplitudeAt(out[0], from, count, 60, fs) / 30);
}

TEST_F(PX9Effect, MonoInStereoOutRendersTwoIdenticalChannels) {
    PX9Unit u;
    ASSERT_EQ(u.initialize(1, 2, 44100), noErr);
    u.source.channels.assign(1, std::vector<float>(8192));
    for (size_t i = 0; i < 8192; ++i) u.source.channels[0][i] = float(0.3 * std::sin(2 * M_PI * 220 * i / 44100.0));
    u.set(P::kLoFiNoiseGain, -60);  // the noise differs per channel by design; keep it far below the tone
    auto out = u.render(8192);
    double diff = 0, level = 0;
    for (size_t i = 2048; i < 8192; ++i) {
        diff = std::max(diff, double(std::fabs(out[0][i] - out[1][i])));
        level = std::max(level, double(std::fabs(out[0][i])));
    }
    EXPECT_GT(level, 0.05);
    EXPECT_LT(diff, level * 1e-3);
}

TEST_F(PX9Effect, NonFiniteInputDoesNotPoisonTheEffect) {
    for (bool hq : {false, true}) {
        PX9Unit u;
        ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
        if (hq) u.set(P::kHQMode, 1);
        u.source.channels.assign(2, std::vector<float>(44100));
        for (size_t i = 0; i < 44100; ++i)
            u.source.channels[0][i] = u.source.channels[1][i] = float(0.2 * std::sin(2 * M_PI * 330 * i / 44100.0));
        for (size_t i = 4000; i < 4100; ++i) {
            u.source.channels[0][i] = std::numeric_limits<float>::quiet_NaN();
            u.source.channels[1][i] = std::numeric_limits<float>::infinity();
        }
        auto out = u.render(44100);
        // Once the input is finite again, so is the output (after the latency and the fades).
        for (int c = 0; c < 2; ++c)
            for (size_t i = 4100 + 4096; i < out[c].size(); ++i) ASSERT_TRUE(std::isfinite(out[c][i])) << c << " " << i;
        double level = 0;
        for (size_t i = 30000; i < 44100; ++i) level = std::max(level, double(std::fabs(out[0][i])));
        EXPECT_GT(level, 0.05) << (hq ? "HQ" : "host rate") << ": the effect recovered";
    }
}

TEST_F(PX9Effect, LoFiDecimationSoundsTheSameForAnyBlockSize) {
    // 1980's Digital at full amount holds groups of 2 and 4 samples (8 and 17 at 192 kHz, where a
    // group of 17 never divides a block): the groups must run on across render calls.
    for (double rate : {48000.0, 192000.0}) {
        const size_t frames = size_t(rate / 10);
        std::vector<float> input(frames);
        for (size_t i = 0; i < frames; ++i)
            input[i] = float(0.3 * std::sin(2 * M_PI * 1234.5 * double(i) / rate) +
                             0.2 * std::sin(2 * M_PI * 7003 * double(i) / rate));
        std::vector<std::vector<float>> reference;
        for (UInt32 block : {512u, 441u, 17u, 1u}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, blocks of " << block);
            PX9Unit u;
            ASSERT_EQ(u.initialize(2, 2, rate), noErr);
            u.set(P::kLoFiType, 2);
            u.set(P::kLoFiAmount, 100);
            u.set(P::kLoFiNoiseGain, -60);  // the noise generators step per block by design: keep them far down
            u.source.channels.assign(2, input);
            const auto out = u.render(frames, block);
            if (reference.empty()) {
                reference = out;
                continue;
            }
            double worst = 0;
            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < frames; ++i)
                    worst = std::max(worst, double(std::fabs(out[c][i] - reference[c][i])));
            EXPECT_LT(worst, 1e-5);
        }
    }
}

TEST_F(PX9Effect, FiniteInputNearTheFloatMaximumGivesFiniteOutput) {
    // Below 100 % Master Mix part of the signal bypasses the soft clip; with the gains at their
    // highest it must still never overflow into an infinity (nor a NaN from one).
    struct Case {
        bool hq;
        float mix, inputGain, outputGain, refLevel;
    } cases[] = {{false, 50, 0, 0, -18}, {false, 0, 12, 12, 0}, {false, 99, 12, 12, -36}, {true, 50, 12, 12, 0}};
    const size_t frames = 32768;
    std::vector<float> input(frames);
    for (size_t i = 0; i < frames; ++i) input[i] = float(0.25 * std::sin(2 * M_PI * 440 * double(i) / 44100.0));
    for (size_t i = 4000; i < 6000; ++i) input[i] = (i / 50) % 2 ? -3e38f : 3e38f;
    input[7000] = std::numeric_limits<float>::max();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.hq ? "HQ" : "host rate") << ", mix " << c.mix << ", gains "
                                          << c.inputGain << "/" << c.outputGain << ", reference " << c.refLevel);
        PX9Unit u;
        ASSERT_EQ(u.initialize(2, 2, 44100), noErr);
        u.set(P::kMasterMix, c.mix);
        u.set(P::kInputGain, c.inputGain);
        u.set(P::kOutputGain, c.outputGain);
        u.set(P::kDigitalRefLevel, c.refLevel);
        if (c.hq) u.set(P::kHQMode, 1);
        u.source.channels.assign(2, input);
        const auto out = u.render(frames);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < frames; ++i)
                ASSERT_TRUE(std::isfinite(out[ch][i])) << "channel " << ch << " at " << i;
    }
}

TEST_F(PX9Effect, RenderIsRealtimeSafeAtBaseRateAndAcrossHQSwitches) {
    if (!qsd::test::realtimeCheckerAvailable()) GTEST_SKIP() << "render-thread checker unavailable under sanitizers";
    PX9Unit u;
    ASSERT_EQ(u.initialize(2, 2, 48000), noErr);
    u.source.channels.assign(2, std::vector<float>(48000 * 10, 0.1f));
    ASSERT_TRUE(u.renderBlocksInPlace(4));
    qsd::test::expectRealtimeAcrossHQSwitches(u, P::kHQMode);
}

}  // namespace
