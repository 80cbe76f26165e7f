// Okrel's parameter coercion, value strings, value text and saved state forms.
#include <gtest/gtest.h>

#include <QSDOkrelDSP.h>

#include <cmath>
#include <limits>

#include "OkrelUnit.h"

namespace {

using namespace qsd::test;
using P = QSDOkrelDSP;

TEST(OkrelParameters, CoercionTruncatesClampsAndSwitches) {
    P dsp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        UInt32 id;
        float in, out;
    } cases[] = {
        {P::kRatio, 2.9f, 2},
        {P::kRatio, 7, 3},
        {P::kAttackTimeConstant, 0.01f, 0.125f},
        {P::kWarmth, -150, -100},
        {P::kLinkMode, 0.99f, 0},
        {P::kThreshold, nan, -36},
        {P::kMasterOnOff, 0.2f, 1},
        {P::kReleaseTimeConstant, 9, 8},
        {P::kParameterCount, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dsp.coerceParameterValue(c.id, c.in), c.out) << c.id << " " << c.in;
}

TEST(OkrelParameters, ValueStringsTextAndSavedState) {
    TempHome home;
    OkrelUnit u;
    ASSERT_NE(u.au, nullptr);
    OSStatus status = noErr;
    // Threshold has no value-string list, so this query is expected to fail with
    // kAudioUnitErr_InvalidProperty.
    u.valueStrings(P::kThreshold, &status);
    EXPECT_EQ(status, kAudioUnitErr_InvalidProperty);
    struct Strings {
        UInt32 id;
        std::vector<std::string> names;
    } lists[] = {{P::kLinkMode, {"Left/Right", "Mid/Side"}},
                 {P::kRatio, {"2:1", "4:1", "8:1", "20:1"}},
                 {P::kHQMode, {"Off", "On"}}};
    for (const Strings& l : lists) {
        EXPECT_EQ(u.valueStrings(l.id, &status), l.names) << l.id;
        EXPECT_EQ(status, noErr) << l.id;
    }
    AudioUnitParameterInfo info = u.parameterInfo(P::kRatio, &status);
    ASSERT_EQ(status, noErr);
    // Ratio has named values, yet its info is expected without the ValuesHaveStrings flag; its
    // default 3 is the index of the last name, "20:1".
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_ValuesHaveStrings, 0u);
    EXPECT_EQ(info.defaultValue, 3.0f);
    info = u.parameterInfo(P::kMasterOnOff, &status);
    ASSERT_EQ(status, noErr);
    // Master On/Off carries clump 3 while its HasClump flag stays clear.
    EXPECT_EQ(info.clumpID, 3u);
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_HasClump, 0u);
    EXPECT_EQ(u.clumpName(2), "Advanced");

    // Text to value is the number as read, for every row; beyond the table it is 0.
    for (auto [id, want] : {std::pair{UInt32(P::kThreshold), -6.5f}, std::pair{13u, 0.0f}}) {
        AudioUnitParameterValueFromString v{id, CFSTR("-6.5"), 0};
        UInt32 size = sizeof v;
        ASSERT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &v,
                                       &size),
                  noErr);
        EXPECT_EQ(v.outValue, want) << id;
    }
    const float warmth = -150;
    // The raw -150 is shown clamped to Warmth's lower bound of -100, printed with two decimals.
    EXPECT_EQ(u.valueText(P::kWarmth, &warmth), "-100.00");

    // Saved: Indexed rows truncated, nothing clamped.
    u.set(P::kRatio, 1.7f);
    u.set(P::kOutputGain, 20);
    // The returned property list belongs to the caller and is released once the checks below are
    // done.
    CFPropertyListRef state = u.saveState();
    auto named = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("QSDSavedNamedParameters")));
    ASSERT_NE(named, nullptr);
    // The named dictionary holds one entry for each parameter.
    EXPECT_EQ(CFDictionaryGetCount(named), CFIndex(P::kParameterCount));
    // Ratio's 1.7 is saved truncated to 1, while Output Gain keeps its 20 as set.
    EXPECT_EQ(savedNumber(state, "Ratio"), 1.0f);
    EXPECT_EQ(savedNumber(state, "OutputGain"), 20.0f);
    CFRelease(state);
}

}  // namespace
