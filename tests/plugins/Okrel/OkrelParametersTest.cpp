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
    CFArrayRef strings = nullptr;
    UInt32 size = sizeof strings;
    EXPECT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global,
                                   P::kThreshold, &strings, &size),
              kAudioUnitErr_InvalidProperty);
    struct Strings {
        UInt32 id;
        std::vector<std::string> names;
    } lists[] = {{P::kLinkMode, {"Left/Right", "Mid/Side"}},
                 {P::kRatio, {"2:1", "4:1", "8:1", "20:1"}},
                 {P::kHQMode, {"Off", "On"}}};
    for (const Strings& l : lists) {
        ASSERT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, l.id,
                                       &strings, &size),
                  noErr);
        ASSERT_EQ(CFArrayGetCount(strings), CFIndex(l.names.size()));
        for (size_t i = 0; i < l.names.size(); ++i)
            EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, CFIndex(i)))), l.names[i]);
        CFRelease(strings);
    }
    AudioUnitParameterInfo info{};
    size = sizeof info;
    ASSERT_EQ(
        AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, P::kRatio, &info, &size),
        noErr);
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_ValuesHaveStrings, 0u);
    EXPECT_EQ(info.defaultValue, 3.0f);
    ASSERT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, P::kMasterOnOff,
                                   &info, &size),
              noErr);
    EXPECT_EQ(info.clumpID, 3u);
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_HasClump, 0u);
    AudioUnitParameterNameInfo clump{2, kAudioUnitParameterName_Full, nullptr};
    size = sizeof clump;
    ASSERT_EQ(
        AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterClumpName, kAudioUnitScope_Global, 0, &clump, &size),
        noErr);
    EXPECT_EQ(text(clump.outName), "Advanced");
    CFRelease(clump.outName);

    // Text to value is the number as read, for every row; beyond the table it is 0.
    for (auto [id, want] : {std::pair{UInt32(P::kThreshold), -6.5f}, std::pair{13u, 0.0f}}) {
        AudioUnitParameterValueFromString v{id, CFSTR("-6.5"), 0};
        size = sizeof v;
        ASSERT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &v,
                                       &size),
                  noErr);
        EXPECT_EQ(v.outValue, want) << id;
    }
    const float warmth = -150;
    EXPECT_EQ(u.valueText(P::kWarmth, &warmth), "-100.00");

    // Saved: Indexed rows truncated, nothing clamped.
    u.set(P::kRatio, 1.7f);
    u.set(P::kOutputGain, 20);
    CFPropertyListRef state = u.saveState();
    auto named = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("QSDSavedNamedParameters")));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(named), CFIndex(P::kParameterCount));
    float ratio = 0, gain = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(named, CFSTR("Ratio"))), kCFNumberFloat32Type,
                     &ratio);
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(named, CFSTR("OutputGain"))), kCFNumberFloat32Type,
                     &gain);
    EXPECT_EQ(ratio, 1.0f);
    EXPECT_EQ(gain, 20.0f);
    CFRelease(state);
}

}  // namespace
