// PX9's parameter coercion, value text and saved state forms.
#include <gtest/gtest.h>

#include <QSDPX9DSP.h>
#include <QSDPluginDescription.h>

#include <cmath>
#include <limits>

#include "PX9Unit.h"
#include "QSDTestUnit.h"

namespace {

using namespace qsd::test;
using P = QSDPX9DSP;

TEST(PX9Parameters, TableIsConsistent) { EXPECT_EQ(qsd::descriptionFault(QSDPX9Parameters::kDescription), ""); }

// Each case is a worked coercion: Lo-Fi Type 1.7 truncates to 1 and 0.99 HQ Mode to 0 rather than
// rounding; Input Gain 20 clamps to its top, 12, and NaN goes to its bottom, -24; any nonzero
// on/off value, NaN included, switches to 1; an id at kParameterCount, past the table, gives 0.
TEST(PX9Parameters, CoercionTruncatesClampsAndSwitches) {
    P dsp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        UInt32 id;
        float in, out;
    } cases[] = {
        {P::kLoFiType, 1.7f, 1},        {P::kLoFiType, -0.5f, 0},
        {P::kLoFiType, -1, 0},          {P::kCompAttackTimeConstant, 0, 0.1f},
        {P::kDigitalRefLevel, 3, 0},    {P::kMasterOnOff, 0.0001f, 1},
        {P::kMasterOnOff, nan, 1},      {P::kMasterOnOff, 0, 0},
        {P::kInputGain, 20, 12},        {P::kInputGain, nan, -24},
        {P::kWowFlutterSpeed, 2.9f, 2}, {P::kHQMode, 0.99f, 0},
        {P::kCompStereoLink, 1.5f, 1},  {P::kParameterCount, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dsp.coerceParameterValue(c.id, c.in), c.out) << c.id << " " << c.in;
}

TEST(PX9Parameters, ValueStringsAndClumps) {
    TempHome home;
    PX9Unit u;
    ASSERT_NE(u.au, nullptr);
    OSStatus status = noErr;
    // Ids 2 and 18 have no value strings, so the property query fails instead of returning an
    // empty list.
    for (UInt32 id : {2u, 18u}) {
        u.valueStrings(id, &status);
        EXPECT_EQ(status, kAudioUnitErr_InvalidProperty) << id;
    }
    const auto speeds = u.valueStrings(P::kWowFlutterSpeed, &status);
    ASSERT_EQ(status, noErr);
    ASSERT_EQ(speeds.size(), 3u);
    EXPECT_EQ(speeds[0], "33.3\"");
    const auto types = u.valueStrings(P::kLoFiType, &status);
    ASSERT_EQ(status, noErr);
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[1], "1990's Digital");

    const AudioUnitParameterInfo info = u.parameterInfo(P::kLoFiType, &status);
    ASSERT_EQ(status, noErr);
    // Value strings exist yet the flag stays off, so hosts show numbers and read names through
    // value text.
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_ValuesHaveStrings, 0u) << "PX9 shows numbers through value text";
    EXPECT_EQ(info.clumpID, 2u);
    EXPECT_EQ(std::string(info.name), "Lo-Fi Type");
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 2.0f);
    EXPECT_EQ(u.clumpName(1), "Main");
}

// Saving truncates Speed 2.9 to 2 but leaves Input Gain at 20, not the clamped 12, and writes one
// named entry per parameter.
TEST(PX9Parameters, SavedStateKeepsTruncatedButUnclampedValues) {
    TempHome home;
    PX9Unit u;
    u.set(P::kWowFlutterSpeed, 2.9f);
    u.set(P::kInputGain, 20);
    CFPropertyListRef state = u.saveState();
    auto named = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("QSDSavedNamedParameters")));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(named), CFIndex(P::kParameterCount));
    EXPECT_EQ(savedNumber(state, "WowFlutterSpeed"), 2.0f);
    EXPECT_EQ(savedNumber(state, "InputGain"), 20.0f);
    // Spot checks that names from across the table appear as keys; the key string is created and
    // released each time.
    for (const char* key : {"CompAttackTimeConstant", "LoFiAmount", "DigitalRefLevel", "HQMode", "WowFlutterPhase"}) {
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        EXPECT_TRUE(CFDictionaryContainsKey(named, k)) << key;
        CFRelease(k);
    }
    CFRelease(state);
    // Value text does clamp and switch: 0.3 on a boolean shows "0" and Crunch 150 shows its top,
    // "100.00".
    const float boolValue = 0.3f, crunch = 150;
    EXPECT_EQ(u.valueText(P::kCompStereoLink, &boolValue), "0");
    EXPECT_EQ(u.valueText(P::kLoFiCrunch, &crunch), "100.00");
}

}  // namespace
