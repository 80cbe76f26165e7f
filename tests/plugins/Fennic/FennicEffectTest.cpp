// Fennic as a host runs it: the bundle loaded through the host library, measured on rendered
// audio (latency and dry path, the band-limited defaults, bin keeping, the gate, stereo modes,
// block-size independence, equal ranks, non-finite input, value texts and saved state).
#include <gtest/gtest.h>

#include <QSDFennicDSP.h>
#include <QSDFennicParameters.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "FennicUnit.h"
#include "QSDRealtimeRender.h"

namespace {

using namespace qsd::test;
using P = QSDFennicParameters;
constexpr double kRate = 48000;
constexpr UInt32 kLatency = 768;  // 3N/4 with N = 1024 at 48 kHz
constexpr double kBinHz = kRate / 1024;

class FennicEffect : public ::testing::Test {
protected:
    TempHome home;
};

using Settings = std::vector<std::pair<AudioUnitParameterID, float>>;

// Renders `input` (one vector per input channel) with host values set before the first block.
std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& input, const Settings& settings,
                                       UInt32 block = 512, UInt32 outChannels = 0) {
    FennicUnit u;
    EXPECT_NE(u.au, nullptr);
    const UInt32 in = UInt32(input.size());
    EXPECT_EQ(u.initialize(in, outChannels ? outChannels : in, kRate, block), noErr);
    for (const auto& [id, value] : settings) u.set(id, value);
    u.source.channels = input;
    return u.render(input[0].size(), block);
}

double levelAt(const std::vector<float>& x, double hz) { return levelDB(x, 8192, hz, kRate); }

TEST_F(FennicEffect, ReportsItsLatencyAndMasterOffIsThePureDelay) {
    FennicUnit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    EXPECT_EQ(u.latencySamples(kRate), kLatency);
    u.set(P::kMasterOnOff, 0);
    u.set(P::kLossAmount, 80);
    u.source.channels.assign(2, std::vector<float>(8192, 0.0f));
    u.source.channels[0][1000] = 0.5f;
    u.source.channels[1][3000] = -0.25f;
    const auto out = u.render(8192);
    for (size_t i = 0; i < out[0].size(); ++i) {
        ASSERT_EQ(out[0][i], i == 1000 + kLatency ? 0.5f : 0.0f) << i;
        ASSERT_EQ(out[1][i], i == 3000 + kLatency ? -0.25f : 0.0f) << i;
    }
    FennicUnit u96;
    ASSERT_EQ(u96.initialize(2, 2, 96000), noErr);
    EXPECT_EQ(u96.latencySamples(96000), 1536u);
}

// Master Mix 0: the processor keeps running, but its own soft switch gives the input delayed by
// exactly the latency.
TEST_F(FennicEffect, MasterMixZeroIsTheDryInputDelayedByTheLatency) {
    const std::vector<float> x = noise(12000, 1);
    const auto out = render({x}, {{P::kMasterMix, 0}, {P::kLossAmount, 90}, {P::kLossGain, 12}});
    for (size_t i = 0; i < out[0].size(); ++i) ASSERT_EQ(out[0][i], i < kLatency ? 0.0f : x[i - kLatency]) << i;
}

// Defaults keep every bin: the band-limited input at 0.9957 (-0.04 dB), delayed by the latency.
TEST_F(FennicEffect, DefaultsGiveTheBandLimitedInput) {
    struct Case {
        double hz, expectedDB;
    } cases[] = {
        {20 * kBinHz, -0.0372},                                                            // 937.5 Hz
        {405 * kBinHz, -0.0372 - 10 * std::log10(1 + std::pow(405 * kBinHz / 16000, 8))},  // above the cut-off
        {2 * kBinHz, -0.0372 - 10 * std::log10(1 + std::pow(20 / (2 * kBinHz), 8))},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(levelAt(render({sine(c.hz, 24000, kRate)}, {})[0], c.hz), c.expectedDB, 0.02) << c.hz;
    // In time: a steady tone comes out 768 samples late at 0.9957.
    const std::vector<float> x = sine(20 * kBinHz, 12000, kRate);
    const auto out = render({x}, {});
    for (size_t i = 4096; i < out[0].size(); ++i) ASSERT_NEAR(out[0][i], 0.99573f * x[i - kLatency], 2e-3) << i;
}

// The lowest bin carries part of every tone below about 100 Hz: at defaults the lows come out as the
// band-limited input too, the delayed tone times the cut filters' magnitude (and the transform's own
// gain, measured on a mid-band tone), whole in shape. Weighting whole bins smears the filter's
// magnitude over a bin's width, about 0.01 dB at 40 Hz: the level is checked within 0.02 dB, the
// shape by what is left beside the best-fitting scaled input (about -16 dB with the bin removed).
TEST_F(FennicEffect, DefaultsKeepTheLowsOfTheBandLimitedInput) {
    constexpr size_t kFrames = 24000, kFrom = 8192;
    // The least-squares gain of the output against the delayed tone, and the residual beside it in dB.
    const auto fit = [&](double hz) {
        const std::vector<float> x = sine(hz, kFrames, kRate);
        const auto out = render({x}, {})[0];
        double xy = 0, xx = 0;
        for (size_t i = kFrom; i < kFrames; ++i) {
            xy += double(out[i]) * x[i - kLatency];
            xx += double(x[i - kLatency]) * x[i - kLatency];
        }
        const double gain = xy / xx;
        double error = 0;
        for (size_t i = kFrom; i < kFrames; ++i) error += std::pow(out[i] - gain * x[i - kLatency], 2);
        return std::pair{gain, 10 * std::log10(error / (gain * gain * xx))};
    };
    const double transformGain = fit(20 * kBinHz).first;
    for (double hz : {40.0, 60.0, 100.0, 200.0}) {
        const double band = 1 / std::sqrt(1 + std::pow(20 / hz, 8)) / std::sqrt(1 + std::pow(hz / 16000, 8));
        const auto [gain, residualDB] = fit(hz);
        EXPECT_NEAR(20 * std::log10(gain / (transformGain * band)), 0, 0.02) << hz << " Hz";
        EXPECT_LT(residualDB, -60) << hz << " Hz";
    }
}

// Bins kept per frame: K^(1 - a) with a = Amount x Mix, K = 512 at 48 kHz.
TEST_F(FennicEffect, KeepCountFollowsLossAmountAndMix) {
    struct Case {
        float amount, mix;
        UInt32 keep;
    } cases[] = {{0, 100, 512}, {50, 100, 22}, {100, 100, 1}, {100, 50, 22}, {80, 100, 3}, {100, 0, 512}};
    for (const Case& c : cases) {
        QSDFennicDSP dsp;
        dsp.init(512, kRate, 1, 1, 1);
        for (UInt32 id = 0; id < P::kParameterCount; ++id) dsp.setParameter(id, P::kRows[id].defaultValue);
        dsp.setParameter(P::kLossAmount, c.amount);
        dsp.setParameter(P::kMasterMix, c.mix);
        auto in = QSDAudioBuffer<float>::makeOwning(1, 512), out = QSDAudioBuffer<float>::makeOwning(1, 512);
        dsp.process(*in, *out, 512, nullptr);
        EXPECT_EQ(dsp.keepCount(), c.keep) << c.amount << " % at mix " << c.mix;
        dsp.cleanup();
    }
}

// Loss Amount 100 keeps one bin a frame: of three bin-centred tones only the strongest survives.
TEST_F(FennicEffect, FullLossKeepsOnlyTheStrongestBin) {
    std::vector<float> x(48000);
    const double tones[3][2] = {{40 * kBinHz, 0.3}, {90 * kBinHz, 0.15}, {150 * kBinHz, 0.1}};
    for (size_t i = 0; i < x.size(); ++i)
        for (const auto& t : tones) x[i] += float(t[1] * std::sin(2 * M_PI * t[0] * double(i) / kRate));
    const auto out = render({x}, {{P::kLossAmount, 100}, {P::kWeighting, P::kFlat}});
    EXPECT_GT(levelAt(out[0], tones[0][0]), levelAt(out[0], tones[1][0]) + 40);
    EXPECT_GT(levelAt(out[0], tones[0][0]), levelAt(out[0], tones[2][0]) + 40);
    EXPECT_NEAR(levelAt(out[0], tones[0][0]), 20 * std::log10(0.3 / 0.25), 3.0);
}

TEST_F(FennicEffect, GateSilencesFramesBelowItsThreshold) {
    // Magnitudes read the amplitude of a bin-centred tone: 0.005 is below -40 dB (0.01), 0.05 above.
    const auto quiet = render({sine(20 * kBinHz, 12000, kRate, 0.005)}, {{P::kGateThreshold, -40}});
    for (size_t i = 2048; i < quiet[0].size(); ++i) ASSERT_EQ(quiet[0][i], 0.0f) << i;
    const auto loud = render({sine(20 * kBinHz, 24000, kRate, 0.05)}, {{P::kGateThreshold, -40}});
    EXPECT_NEAR(levelAt(loud[0], 20 * kBinHz), 20 * std::log10(0.05 / 0.25) - 0.037, 0.05);
    const auto off = render({sine(20 * kBinHz, 24000, kRate, 0.005)}, {{P::kGateThreshold, -96}});
    EXPECT_NEAR(levelAt(off[0], 20 * kBinHz), 20 * std::log10(0.005 / 0.25) - 0.037, 0.05) << "-96 never gates";
}

TEST_F(FennicEffect, StereoModes) {
    const std::vector<float> l = noise(24000, 2), r = noise(24000, 3);
    const Settings loss = {{P::kLossAmount, 40}};
    // Mono: the mid alone, so both outputs are the same.
    Settings mono = loss;
    mono.push_back({P::kStereoMode, P::kMono});
    const auto m = render({l, r}, mono);
    EXPECT_EQ(m[0], m[1]);
    // With every bin kept, mid/side processing is the same sound as left/right processing.
    const auto joint = render({l, r}, {{P::kStereoMode, P::kJointStereo}});
    const auto plain = render({l, r}, {});
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(joint[c][i], plain[c][i], 1e-5) << c << " " << i;
    // A one-channel input ignores the mode and fills both outputs.
    const auto single = render({l}, mono, 512, 2);
    EXPECT_EQ(single[0], single[1]);
}

// At rest, hops fall on the same input samples whatever the host's block size.
TEST_F(FennicEffect, OutputDoesNotDependOnTheHostBlockSize) {
    const std::vector<float> l = noise(20000, 4), r = noise(20000, 5);
    const Settings settings = {{P::kLossAmount, 60},
                               {P::kLossSpeed, 40},
                               {P::kAutoGain, 50},
                               {P::kGateThreshold, -50},
                               {P::kStereoMode, P::kJointStereo},
                               {P::kLossGain, 3}};
    const auto reference = render({l, r}, settings, 512);
    for (UInt32 block : {1u, 64u, 4096u}) {
        const auto out = render({l, r}, settings, block);
        EXPECT_EQ(out, reference) << block << "-frame blocks";
    }
}

// Equal ranking keys (every bin of a silent frame) keep the lower bins, so after silence the kept
// mask lies at the bottom of the spectrum and a following noise comes out low-passed at first.
TEST_F(FennicEffect, EqualRanksKeepTheLowerBins) {
    std::vector<float> x(24000 + 4096, 0.0f);
    const std::vector<float> burst = noise(4096, 6);
    std::copy(burst.begin(), burst.end(), x.begin() + 24000);
    const Settings settings = {{P::kLossAmount, 50}, {P::kLossSpeed, 0}};
    const auto out = render({x}, settings);
    // The first hops of the noise: 22 bins up to 1 kHz carry a settled mask, the rest at most 0.05.
    std::vector<float> head(out[0].begin() + 24000 + kLatency, out[0].begin() + 24000 + kLatency + 1024);
    double low = 0, high = 0;
    for (int k = 1; k < 512; ++k) {
        const double level = std::pow(10.0, levelDB(head, 1024, k * kRate / 1024, kRate) / 10);
        (k < 22 ? low : high) += level;
    }
    EXPECT_GT(10 * std::log10(low / high), 10.0);
    EXPECT_EQ(render({x}, settings), out) << "renders repeat exactly";
}

// NaN and infinite samples enter as silence: the output stays finite, and with memoryless masks it
// rejoins the clean render once the burst has left the transform.
TEST_F(FennicEffect, NonFiniteInputDoesNotPoisonTheSpectralState) {
    std::vector<float> clean = noise(24000, 7), dirty = clean;
    dirty[5000] = NAN;
    dirty[5001] = INFINITY;
    dirty[6000] = -INFINITY;
    for (float speed : {100.0f, 30.0f}) {
        const Settings settings = {{P::kLossAmount, 70}, {P::kLossSpeed, speed}, {P::kAutoGain, 80}};
        const auto a = render({dirty}, settings), b = render({clean}, settings);
        for (size_t i = 0; i < a[0].size(); ++i) ASSERT_TRUE(std::isfinite(a[0][i])) << speed << " at " << i;
        if (speed == 100) {
            for (size_t i = 6000 + 4 * 1024; i < a[0].size(); ++i) ASSERT_NEAR(a[0][i], b[0][i], 1e-6) << i;
        }
    }
}

TEST_F(FennicEffect, ValueTextsAndSavedState) {
    FennicUnit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    struct Text {
        AudioUnitParameterID id;
        float value;
        const char* text;
    } texts[] = {
        {P::kGateThreshold, -96, "Off"}, {P::kGateThreshold, -12, "-12.0"}, {P::kGateThreshold, -200, "Off"},
        {P::kAutoGain, 0, "Off"},        {P::kAutoGain, 37.4f, "37"},       {P::kLowCutFreq, 10010, "632.46"},
        {P::kHighCutFreq, 20, "20.000"}, {P::kHighCutFreq, 20000, "20000"}, {P::kStereoMode, 2.7f, "2.0000"},
    };
    for (const Text& t : texts) EXPECT_EQ(u.valueText(t.id, &t.value), t.text) << t.id << " " << t.value;
    // The texts read back: "Off" to the value that shows it, Hertz to the slider position.
    EXPECT_EQ(u.valueFromText(P::kGateThreshold, "Off"), -96.0f);
    EXPECT_EQ(u.valueFromText(P::kAutoGain, "off"), 0.0f);
    EXPECT_EQ(u.valueFromText(P::kGateThreshold, "-12.0"), -12.0f);
    EXPECT_NEAR(u.valueFromText(P::kLowCutFreq, "632.46"), 10010.0f, 0.1f);

    CFPropertyListRef state = u.saveState();
    auto saved = [&](AudioUnitParameterID id) { return savedNumber(state, P::kRows[id].codename); };
    EXPECT_NEAR(saved(P::kHighCutFreq), 16000.0f, 0.05f);
    EXPECT_NEAR(saved(P::kLowCutFreq), 20.0f, 1e-4f);
    FennicUnit fresh;
    ASSERT_EQ(fresh.initialize(2, 2, kRate), noErr);
    fresh.set(P::kHighCutFreq, 100);
    ASSERT_EQ(fresh.restoreState(state), noErr);
    EXPECT_NEAR(fresh.get(P::kHighCutFreq), 19354.58f, 0.01f);
    EXPECT_NEAR(fresh.get(P::kLowCutFreq), 20.0f, 1e-3f);
    CFRelease(state);
}

TEST_F(FennicEffect, AutomatedRenderStaysRealtimeSafe) {
    if (!realtimeCheckerAvailable()) GTEST_SKIP() << "render-thread checker unavailable under sanitizers";
    FennicUnit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    u.source.channels = {noise(48000, 8), noise(48000, 9)};
    ASSERT_TRUE(u.renderBlocksInPlace(4));
    const RealtimeCounts total = realtimeViolationsOfRenders(u, 60, [&](int b) {
        u.set(P::kLossAmount, float((b * 17) % 101));
        u.set(P::kLossSpeed, float((b * 29) % 101));
        u.set(P::kLossGain, float(b % 49 - 24));
        u.set(P::kHighCutFreq, float(100 + (b * 997) % 19900));
        u.set(P::kFilterSlope, float(6 + b % 91));
        u.set(P::kMasterMix, float(b % 5 == 0 ? 0 : 100));
        u.set(P::kStereoMode, float(b / 5 % 3));
        u.set(P::kGateThreshold, float(-(b % 97)));
        u.set(P::kWeighting, float(b % 2));
        u.set(P::kAutoGain, float((b * 7) % 101));
    });
    EXPECT_EQ(total.total(), 0u) << describe(total);
}

}  // namespace
