// Ambrin's table as a host sees it through the bundle: value strings, clumps, value text and the
// saved-state forms of the two frequency rows.
#include <gtest/gtest.h>

#include <QSDAmbrinDSP.h>

#include <cmath>

#include "AmbrinProcessor.h"
#include "AmbrinUnit.h"

namespace {

using namespace qsd::test;
using ambrin::test::AmbrinUnit;
using P = QSDAmbrinParameters;

// home is declared before u, so it is constructed before the unit and destroyed after it.
class AmbrinParameters : public ::testing::Test {
protected:
    TempHome home;
    AmbrinUnit u;
};

// Value strings exist only for the switches and the realism menu. Amount, Bass Freq and the
// out-of-range id kParameterCount report kAudioUnitErr_InvalidProperty and return an empty list.
TEST_F(AmbrinParameters, ValueStringsClumpsAndFlags) {
    ASSERT_NE(u.au, nullptr);
    struct Case {
        UInt32 id;
        std::vector<std::string> strings;  // empty: -10879
    } cases[] = {
        {P::kMasterOnOff, {"Off", "On"}},
        {P::kMono, {"Mono"}},
        {P::kFlipLR, {"Flip L/R"}},
        {P::kPolarity, {"Polarity"}},
        {P::kDim, {"Dim"}},
        {P::kAmbrinRealism, {"Most Realistic", "More Realistic", "Standard"}},
        {P::kAmount, {}},
        {P::kBassFreq, {}},
        {P::kParameterCount, {}},
    };
    for (const Case& c : cases) {
        OSStatus status = noErr;
        const auto strings = u.valueStrings(c.id, &status);
        EXPECT_EQ(status, c.strings.empty() ? OSStatus(kAudioUnitErr_InvalidProperty) : OSStatus(noErr)) << c.id;
        EXPECT_EQ(strings, c.strings) << c.id;
    }
    // Clump ids 1 to 4 carry these names in order; id 5 is checked separately.
    const char* clumps[] = {"Ambrin", "Equalization", "Monitoring", "Advanced"};
    for (UInt32 clump = 1; clump <= 5; ++clump) {
        OSStatus status = noErr;
        const std::string name = u.clumpName(clump, &status);
        if (clump == 5) {
            EXPECT_EQ(status, kAudioUnitErr_InvalidProperty) << "the master switch's clump has no name";
            continue;
        }
        ASSERT_EQ(status, noErr);
        EXPECT_EQ(name, clumps[clump - 1]);
    }
    // For every id, only the two frequency rows carry ValuesHaveStrings, so their values can be
    // shown as hertz. Every row except id 0 has the HasClump flag, and id 0 still reports clump 5.
    for (UInt32 id = 0; id < P::kParameterCount; ++id) {
        OSStatus status = noErr;
        const AudioUnitParameterInfo info = u.parameterInfo(id, &status);
        ASSERT_EQ(status, noErr);
        const bool hasStrings = info.flags & kAudioUnitParameterFlag_ValuesHaveStrings;
        EXPECT_EQ(hasStrings, id == P::kBassFreq || id == P::kTrebleFreq) << id;
        EXPECT_EQ(bool(info.flags & kAudioUnitParameterFlag_HasClump), id != 0) << id;
        if (id == 0) {
            EXPECT_EQ(info.clumpID, 5u);
        }
    }
}

// The frequency rows store slider positions, but their text is hertz with five significant digits.
// Position 20 reads 20.000, and a position past the end reads as the clamped 1000.0.
TEST_F(AmbrinParameters, FrequencyRowsShowAndParseHertz) {
    const float bassDefault = P::kRows[P::kBassFreq].defaultValue, twenty = 20, thousand = 1000;
    EXPECT_EQ(u.valueText(P::kBassFreq, &bassDefault), "250.00");
    EXPECT_EQ(u.valueText(P::kBassFreq, &twenty), "20.000");
    EXPECT_EQ(u.valueText(P::kTrebleFreq, &thousand), "1000.0");
    const float beyond = 1500;  // a slider position past the end shows the clamped frequency
    EXPECT_EQ(u.valueText(P::kBassFreq, &beyond), "1000.0");
    struct Case {
        UInt32 id;
        const char* text;
        float value;
    } cases[] = {{P::kTrebleFreq, "1000", 1000},
                 {P::kBassFreq, "250", 652.7197f},
                 {P::kAmount, "42.5", 42.5f},
                 {P::kSoftStartTime, "2000", 2000},
                 {P::kParameterCount, "3", 0}};
    for (const Case& c : cases) {
        CFStringRef s = CFStringCreateWithCString(nullptr, c.text, kCFStringEncodingUTF8);
        // The output starts at -1, so a call that left it untouched would fail every case except
        // none that expects -1.
        AudioUnitParameterValueFromString p{c.id, s, -1};
        UInt32 size = sizeof p;
        EXPECT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &p,
                                       &size),
                  noErr);
        // The tolerance scales with the value, so the case expecting 0 must match exactly.
        EXPECT_NEAR(p.outValue, c.value, std::fabs(c.value) * 1e-6) << c.id << " " << c.text;
        CFRelease(s);
    }
}

TEST_F(AmbrinParameters, SavedStateHoldsHertzAndRestoresSliderPositions) {
    // Coercion stores 1.8 as 1 and 0.5 as 1, as the saved numbers below show.
    u.set(P::kAmbrinRealism, 1.8f);
    u.set(P::kMono, 0.5f);
    CFPropertyListRef state = u.saveState();
    // The state names the frequency rows in hertz, so the default positions come out as 250 and
    // 2000.
    EXPECT_NEAR(savedNumber(state, "BassFreq"), 250, 1e-3);
    EXPECT_NEAR(savedNumber(state, "TrebleFreq"), 2000, 1e-2);
    EXPECT_EQ(savedNumber(state, "AmbrinRealism"), 1);
    EXPECT_EQ(savedNumber(state, "Mono"), 1);
    EXPECT_EQ(savedNumber(state, "SoftStartTime"), 250);

    // Setting Bass Freq to 20 first proves the restore overwrites it, turning the saved 250 Hz
    // back into position 652.72.
    AmbrinUnit other;
    other.set(P::kBassFreq, 20);
    ASSERT_EQ(other.restoreState(state), noErr);
    EXPECT_NEAR(other.get(P::kBassFreq), 652.72f, 0.01f);
    EXPECT_EQ(other.get(P::kAmbrinRealism), 1);
    CFRelease(state);
}

// A state holding 5000 Hz for Bass Freq restores a position beyond the slider; the processor holds
// it at 1000 Hz, so the sound is that of Bass Freq 1000.
TEST_F(AmbrinParameters, OutOfRangeFrequencyInAStateIsClampedByTheProcessor) {
    // The state is edited in copies: the outer dictionary and its QSDSavedNamedParameters
    // dictionary get Bass Freq 5000 Hz and Bass Gain 9, then the edited inner copy is put back.
    CFPropertyListRef state = u.saveState();
    auto dict = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(state));
    auto named = CFDictionaryCreateMutableCopy(
        nullptr, 0, static_cast<CFDictionaryRef>(CFDictionaryGetValue(dict, CFSTR("QSDSavedNamedParameters"))));
    const float hz = 5000, gain = 9;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberFloat32Type, &hz);
    CFNumberRef gainNumber = CFNumberCreate(nullptr, kCFNumberFloat32Type, &gain);
    CFDictionarySetValue(named, CFSTR("BassFreq"), number);
    CFDictionarySetValue(named, CFSTR("BassGain"), gainNumber);
    CFDictionarySetValue(dict, CFSTR("QSDSavedNamedParameters"), named);
    ASSERT_EQ(u.restoreState(dict), noErr);
    // The unit keeps the restored position past the slider's end of 1000 rather than clamping it.
    EXPECT_GT(u.get(P::kBassFreq), 1000.0f);
    CFRelease(number);
    CFRelease(gainNumber);
    CFRelease(named);
    CFRelease(dict);
    CFRelease(state);

    // The reference sits at slider position 1000, the top of the bass range, which is 1000 Hz.
    AmbrinUnit clamped;
    clamped.set(P::kBassGain, 9);
    clamped.set(P::kBassFreq, 1000);
    std::vector<std::vector<float>> outs[2];
    int i = 0;
    // Both units render the same seeded noise with Amount 0 at 44.1 kHz.
    for (AmbrinUnit* unit : {&u, &clamped}) {
        unit->set(P::kAmount, 0);
        ASSERT_EQ(unit->initialize(2, 2, 44100), noErr);
        unit->source.channels = {ambrin::test::noise(8192, 1), ambrin::test::noise(8192, 2)};
        outs[i++] = unit->render(8192);
    }
    // The left channels must be bit-identical, so the processor treats the out-of-range position
    // exactly as 1000 Hz.
    for (size_t k = 0; k < 8192; ++k) ASSERT_EQ(outs[0][0][k], outs[1][0][k]) << k;
}

}  // namespace
