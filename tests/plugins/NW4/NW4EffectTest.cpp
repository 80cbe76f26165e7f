// NW4 as a host runs it: the Nuwelby bundle loaded through the host library. Responses are measured
// on rendered audio; frequencies are set as a host's generic editor does, through the effect's
// text-to-value property, so "100" means 100 Hz.
#include <gtest/gtest.h>

#include <QSDNW4Parameters.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "NW4Unit.h"
#include "QSDRealtimeRender.h"

namespace {

using namespace qsd::test;
using namespace nw4test;
using P = QSDNW4Parameters;

class NW4Effect : public ::testing::Test {
protected:
    TempHome home;
};

using Settings = std::vector<std::pair<AudioUnitParameterID, const char*>>;

void apply(NW4Unit& u, const Settings& settings) {
    for (const auto& [id, text] : settings) u.set(id, u.valueFromText(id, text));
}

// Renders `input` (one vector per input channel) with the settings, 512-frame blocks at 48 kHz.
std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& input, const Settings& settings,
                                       UInt32 outChannels = 0) {
    NW4Unit u;
    EXPECT_NE(u.au, nullptr);
    const UInt32 in = UInt32(input.size());
    EXPECT_EQ(u.initialize(in, outChannels ? outChannels : in, kRate), noErr);
    apply(u, settings);
    u.source.channels = input;
    return u.render(input[0].size());
}

// Level at hz of a 1 s tone through the settings, the last 0.5 s measured.
double responseDB(const Settings& settings, double hz) {
    return levelDB(render({sine(hz, size_t(kRate))}, settings)[0], size_t(kRate / 2), hz);
}

// The bilinear-transform Butterworth magnitude in dB.
double butterworthDB(double f, double fc, double order, bool highPass) {
    const double ratio = std::tan(M_PI * f / kRate) / std::tan(M_PI * fc / kRate);
    return -10.0 * std::log10(1.0 + std::pow(highPass ? 1.0 / ratio : ratio, 2.0 * order));
}

double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, double(std::fabs(a[i] - b[i])));
    return worst;
}

TEST_F(NW4Effect, DefaultsPassTheInputUnchangedWithoutLatency) {
    NW4Unit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    EXPECT_EQ(u.latencySamples(kRate), 0u);
    u.source.channels = {noise(24000, 1), noise(24000, 2)};
    const auto out = u.render(24000);
    EXPECT_LT(maxDifference(out[0], u.source.channels[0]), 1e-5);
    EXPECT_LT(maxDifference(out[1], u.source.channels[1]), 1e-5);
}

// Master Mix 0 makes the curve flat whatever the shelves and air ask for (the cuts are not part
// of the curve and stay off here).
TEST_F(NW4Effect, MasterMixZeroFlattensTheCurve) {
    const std::vector<float> x = noise(24000, 3);
    const auto out =
        render({x}, {{P::kBassGain, "15"}, {P::kTrebleGain, "-15"}, {P::kMasterAir, "100"}, {P::kMasterMix, "0"}});
    EXPECT_LT(maxDifference(out[0], x), 1e-5);
}

TEST_F(NW4Effect, CutsFollowTheButterworthResponseOfTheirSlope) {
    struct Case {
        AudioUnitParameterID onOff, freq, slope;
        const char *hz, *dBPerOct;
        double probe;
        double order;  // the pure order expected; 0: between the two neighbours of slope / 6
    } cases[] = {
        {P::kLowCutOnOff, P::kLowCutFreq, P::kLowCutSlope, "100", "24", 50, 4},
        {P::kLowCutOnOff, P::kLowCutFreq, P::kLowCutSlope, "100", "6", 50, 1},
        {P::kLowCutOnOff, P::kLowCutFreq, P::kLowCutSlope, "100", "48", 70, 8},
        {P::kLowCutOnOff, P::kLowCutFreq, P::kLowCutSlope, "100", "27", 50, 0},
        {P::kHighCutOnOff, P::kHighCutFreq, P::kHighCutSlope, "1000", "24", 2000, 4},
        {P::kHighCutOnOff, P::kHighCutFreq, P::kHighCutSlope, "1000", "42", 1500, 7},
        {P::kHighCutOnOff, P::kHighCutFreq, P::kHighCutSlope, "1000", "33", 2000, 0},
    };
    for (const Case& c : cases) {
        const bool highPass = c.onOff == P::kLowCutOnOff;
        const double fc = std::stod(c.hz);
        SCOPED_TRACE(::testing::Message() << (highPass ? "low cut " : "high cut ") << c.hz << " Hz, " << c.dBPerOct
                                          << " dB/Oct at " << c.probe << " Hz");
        const Settings settings = {{c.onOff, "1"}, {c.freq, c.hz}, {c.slope, c.dBPerOct}};
        const double level = responseDB(settings, c.probe);
        if (c.order > 0) {
            EXPECT_NEAR(level, butterworthDB(c.probe, fc, c.order, highPass), 0.1);
        } else {
            const double lower = std::floor(std::stod(c.dBPerOct) / 6);
            EXPECT_LT(level, butterworthDB(c.probe, fc, lower, highPass) - 1.0);
            EXPECT_GT(level, butterworthDB(c.probe, fc, lower + 1, highPass) + 1.0);
        }
        const double pass = highPass ? 4 * fc : fc / 4;
        EXPECT_NEAR(responseDB(settings, pass), butterworthDB(pass, fc, c.order > 0 ? c.order : 4, highPass), 0.3)
            << "pass band";
    }
}

// Shelves with the steepest slope: the far side of the shelf frequency gets the full gain
// (2^(gain/6) in magnitude, the gain in dB) times Master Mix, the near side none.
TEST_F(NW4Effect, ShelvesReachTheirGains) {
    struct Case {
        AudioUnitParameterID gainId, freqId, slopeId;
        const char *gain, *hz;
        double full, none;  // probe frequencies
        double expectedDB;
        const char* mix = "100";  // Master Mix scales the shelves' decibels
    } cases[] = {
        {P::kBassGain, P::kBassFreq, P::kBassSlope, "12", "200", 50, 4000, 12.0412},
        {P::kBassGain, P::kBassFreq, P::kBassSlope, "-12", "200", 50, 4000, -12.0412},
        {P::kBassGain, P::kBassFreq, P::kBassSlope, "15", "400", 100, 8000, 15.0515},
        {P::kTrebleGain, P::kTrebleFreq, P::kTrebleSlope, "9", "2000", 12000, 200, 9.0309},
        {P::kTrebleGain, P::kTrebleFreq, P::kTrebleSlope, "-15", "2000", 12000, 200, -15.0515},
        {P::kBassGain, P::kBassFreq, P::kBassSlope, "6", "200", 50, 4000, 12.0412, "200"},  // Mix 200 doubles
        {P::kTrebleGain, P::kTrebleFreq, P::kTrebleSlope, "-12", "2000", 12000, 200, -6.0206, "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gain " << c.gain << " at " << c.hz << " Hz, mix " << c.mix);
        const Settings settings = {{c.gainId, c.gain}, {c.freqId, c.hz}, {c.slopeId, "100"}, {P::kMasterMix, c.mix}};
        EXPECT_NEAR(responseDB(settings, c.full), c.expectedDB, 0.15);
        EXPECT_NEAR(responseDB(settings, c.none), 0.0, 0.15);
    }
}

TEST_F(NW4Effect, MasterAirFollowsTheAirTable) {
    struct Case {
        const char* air;
        double hz, expectedDB;
    } cases[] = {
        {"100", 1000, 1.35},   {"100", 16000, 5.86},    {"100", 20000, 11.16},  // 16.77 dB softened
        {"-100", 1000, -0.03}, {"-100", 20000, -15.45},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(responseDB({{P::kMasterAir, c.air}}, c.hz), c.expectedDB, 0.15)
            << c.air << " % at " << c.hz << " Hz";
}

TEST_F(NW4Effect, OneInputChannelIsProcessedOnceAndCopiedToBothOutputs) {
    const std::vector<float> x = noise(12000, 4);
    const Settings settings = {{P::kBassGain, "6"}, {P::kLowCutOnOff, "1"}, {P::kMasterGain, "-3"}};
    const auto stereo = render({x}, settings, 2);
    const auto mono = render({x}, settings, 1);
    ASSERT_EQ(stereo.size(), 2u);
    EXPECT_EQ(stereo[0], stereo[1]);
    EXPECT_EQ(stereo[0], mono[0]);
    EXPECT_GT(maxDifference(mono[0], x), 0.01);  // the settings did change the sound
}

// Host value -> text in Hertz -> host value, and display values through saved state into a fresh
// instance; the middle of every host range reads the geometric mean of its ends.
TEST_F(NW4Effect, WarpedFrequenciesRoundTripThroughTextAndState) {
    struct Case {
        AudioUnitParameterID id;
        float lo, hi, middle;
        const char* middleText;
        float stateHz;
    } cases[] = {
        {P::kLowCutFreq, 10, 20000, 10005, "447.21", 63},
        {P::kBassFreq, 20, 1000, 510, "141.42", 320},
        {P::kTrebleFreq, 1000, 20000, 10500, "4472.1", 7500},
        {P::kHighCutFreq, 10, 24000, 12005, "489.90", 12000},
    };
    NW4Unit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(u.valueText(c.id, &c.middle), c.middleText);
        EXPECT_NEAR(u.valueFromText(c.id, c.middleText), c.middle, 0.05f * (c.hi - c.lo) / 1000);
        EXPECT_EQ(std::stof(u.valueText(c.id, &c.lo)), c.lo);
        EXPECT_EQ(std::stof(u.valueText(c.id, &c.hi)), c.hi);
        const float above = c.hi * 1.5f;
        EXPECT_GT(u.valueFromText(c.id, std::to_string(above).c_str()), c.hi) << "text is not clamped";
        EXPECT_EQ(std::stof(u.valueText(c.id, &above)), c.hi) << "value text is clamped to the range";
        u.set(c.id, u.valueFromText(c.id, std::to_string(c.stateHz).c_str()));
    }
    CFPropertyListRef state = u.saveState();
    ASSERT_NE(state, nullptr);
    NW4Unit fresh;
    ASSERT_EQ(fresh.initialize(2, 2, kRate), noErr);
    ASSERT_EQ(fresh.restoreState(state), noErr);
    for (const Case& c : cases) {
        CFStringRef key = P::kRows[c.id].codename;
        EXPECT_NEAR(savedNumber(state, key), c.stateHz, c.stateHz * 1e-4) << text(key) << " is saved in Hertz";
        EXPECT_NEAR(fresh.get(c.id), u.get(c.id), (c.hi - c.lo) * 1e-5) << text(key);
    }
    CFRelease(state);
}

TEST_F(NW4Effect, FreshInstanceShowsAndSavesTheDisplayDefaults) {
    NW4Unit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    EXPECT_NEAR(u.get(P::kLowCutFreq), 1832.943f, 1e-3f);
    const float host = u.get(P::kLowCutFreq);
    EXPECT_EQ(u.valueText(P::kLowCutFreq, &host), "20.000");
    CFPropertyListRef state = u.saveState();
    struct Want {
        AudioUnitParameterID id;
        float hz;
    } wants[] = {{P::kLowCutFreq, 20}, {P::kBassFreq, 200}, {P::kTrebleFreq, 5000}, {P::kHighCutFreq, 20000}};
    for (const Want& w : wants) EXPECT_NEAR(savedNumber(state, P::kRows[w.id].codename), w.hz, w.hz * 1e-5) << w.id;
    CFRelease(state);
}

// NaN and infinite samples enter as silence: the FIR's history, the cuts' states and the output
// stay finite, and the render rejoins a clean one within the FIR's length.
TEST_F(NW4Effect, NonFiniteInputDoesNotPoisonTheFilters) {
    const Settings settings = {{P::kLowCutOnOff, "1"},
                               {P::kHighCutOnOff, "1"},
                               {P::kHighCutFreq, "5000"},
                               {P::kBassGain, "9"},
                               {P::kMasterAir, "60"}};
    std::vector<float> clean = sine(440, 24000), dirty = clean;
    dirty[3000] = NAN;
    dirty[3001] = INFINITY;
    dirty[7000] = -INFINITY;
    const auto a = render({dirty, dirty}, settings);
    const auto b = render({clean, clean}, settings);
    for (const auto& channel : a)
        for (size_t i = 0; i < channel.size(); ++i) ASSERT_TRUE(std::isfinite(channel[i])) << i;
    const size_t after = 7000 + 2048 + 4800;  // FIR length, then the cuts' decay
    double worst = 0;
    for (size_t i = after; i < a[0].size(); ++i) worst = std::max(worst, double(std::fabs(a[0][i] - b[0][i])));
    EXPECT_LT(worst, 1e-4);
}

TEST_F(NW4Effect, AutomatedRenderStaysRealtimeSafe) {
    if (!realtimeCheckerAvailable()) GTEST_SKIP() << "render-thread checker unavailable under sanitizers";
    NW4Unit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    u.source.channels = {noise(48000 * 2, 5), noise(48000 * 2, 6)};
    ASSERT_TRUE(u.renderBlocksInPlace(4));
    const RealtimeCounts total = realtimeViolationsOfRenders(u, 60, [&](int b) {
        u.set(P::kBassGain, float(b % 31 - 15));
        u.set(P::kTrebleFreq, float(1000 + (b * 997) % 19000));
        u.set(P::kMasterAir, float((b * 37) % 201 - 100));
        u.set(P::kLowCutOnOff, float(b / 10 % 2));
        u.set(P::kHighCutOnOff, float(b / 7 % 2));
        u.set(P::kLowCutSlope, float(6 + b % 43));
        u.set(P::kHighCutFreq, float(100 + (b * 331) % 20000));
        u.set(P::kMasterGain, float(b % 2 ? -6 : 3));
        u.set(P::kMasterMix, float((b * 11) % 201));
    });
    EXPECT_EQ(total.total(), 0u) << describe(total);
}

}  // namespace
