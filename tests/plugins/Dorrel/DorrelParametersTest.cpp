// Dorrel's parameter coercion (Filter Freq from slider position to hertz), value strings, value text
// and saved state forms.
#include <gtest/gtest.h>

#include <QSDDorrelDSP.h>

#include <cmath>
#include <limits>

#include "DorrelUnit.h"

namespace {

using namespace qsd::test;
using P = QSDDorrelDSP;

// Filter Freq arrives as a slider position and leaves as hertz (13340 gives 2000, 30000 clamps to
// 20000); the cases also expect truncation (2.7 gives 2, HQ 0.9 gives 0), clamping to each range,
// NaN going to -24 and an id past the last parameter giving 0.
TEST(DorrelParameters, CoercionMapsFilterFreqTruncatesAndClamps) {
    P dsp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        UInt32 id;
        float in, out, tolerance;
    } cases[] = {
        {P::kFilterFreq, 13340, 2000, 0.01f},  {P::kFilterFreq, 20, 20, 0},
        {P::kFilterFreq, 20000, 20000, 0.05f}, {P::kFilterFreq, 30000, 20000, 0},
        {P::kFilterType, 2.7f, 2, 0},          {P::kFilterType, 9, 3, 0},
        {P::kOkrelColor, 250, 200, 0},         {P::kMasterOnOff, 0.5f, 1, 0},
        {P::kOkrelThreshold, nan, -24, 0},     {P::kHQMode, 0.9f, 0, 0},
        {P::kParameterCount, 7, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(dsp.coerceParameterValue(c.id, c.in), c.out, c.tolerance) << c.id << " " << c.in;
    // The table's default is the slider position that maps to 2000 Hz.
    EXPECT_EQ(P::kRows[P::kFilterFreq].defaultValue, 13340.0f);
}

TEST(DorrelParameters, FilterFreqTextAndStateAreInHertz) {
    TempHome home;
    DorrelUnit u;
    ASSERT_NE(u.au, nullptr);
    const float slider = 13340;
    EXPECT_EQ(u.valueText(P::kFilterFreq, &slider), "2000.0");
    // Parsing the text "2000" goes the other way, back to slider position 13340.
    AudioUnitParameterValueFromString v{P::kFilterFreq, CFSTR("2000"), 0};
    UInt32 size = sizeof v;
    ASSERT_EQ(
        AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &v, &size),
        noErr);
    EXPECT_NEAR(v.outValue, 13340.0f, 0.01f);

    // The saved state holds one named entry per parameter, with Filter Freq stored in hertz, and
    // restoring turns it back into a slider position.
    u.set(P::kFilterFreq, 13340);
    CFPropertyListRef state = u.saveState();
    auto named = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("QSDSavedNamedParameters")));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(named), CFIndex(P::kParameterCount));
    EXPECT_NEAR(savedNumber(state, "FilterFreq"), 2000.0f, 0.01f);
    // Moving the value away first shows that the restore really sets it.
    u.set(P::kFilterFreq, 20);
    ASSERT_EQ(u.restoreState(state), noErr);
    EXPECT_NEAR(u.get(P::kFilterFreq), 13340.0f, 0.01f);
    CFRelease(state);

    OSStatus status = noErr;
    // Filter Slope has no value strings, so asking for them fails with
    // kAudioUnitErr_InvalidProperty, while Filter Type answers its four names.
    u.valueStrings(P::kFilterSlope, &status);
    EXPECT_EQ(status, kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(u.valueStrings(P::kFilterType, &status), (std::vector<std::string>{"LO", "HI", "BP", "Off"}));
    EXPECT_EQ(status, noErr);

    AudioUnitParameterInfo info = u.parameterInfo(P::kFilterFreq, &status);
    ASSERT_EQ(status, noErr);
    EXPECT_NE(info.flags & kAudioUnitParameterFlag_ValuesHaveStrings, 0u);
    info = u.parameterInfo(P::kFilterSlope, &status);
    ASSERT_EQ(status, noErr);
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_CustomUnit);
    EXPECT_EQ(text(info.unitName), "dB/Oct");
    info = u.parameterInfo(P::kMasterOnOff, &status);
    ASSERT_EQ(status, noErr);
    EXPECT_EQ(info.clumpID, 5u);
    EXPECT_EQ(u.clumpName(3), "Output");
}

}  // namespace
