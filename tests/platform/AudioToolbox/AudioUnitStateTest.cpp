// Saved state through the host: the class-info property written as an .aupreset file (XML
// property list) and read back into another instance, and states that must be refused.
#include "TempBundles.h"
#include "TestEffectHost.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace qsd::test;
namespace fx = qsd::test::effect;

namespace {

struct LatencyListener {
    int calls = 0;
    static void heard(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        ++static_cast<LatencyListener*>(refCon)->calls;
    }
};

const Float32 kChanged[fx::kNumParameters] = {0.0f, -9.5f, 2.0f, 123.0f};

CFPropertyListRef saveState(AudioUnit unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    return state;
}

OSStatus restoreState(AudioUnit unit, CFPropertyListRef state) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
}

TEST(AudioUnitStateTest, SavedStateRoundTripsThroughAnAupresetFile) {
    TempFolder folder;
    const std::string presetPath = folder / "Changed.aupreset";
    {
        TestEffectHost source;
        ASSERT_NE(source.unit, nullptr);
        for (UInt32 id = 0; id < fx::kNumParameters; ++id) ASSERT_EQ(source.setParameter(id, kChanged[id]), noErr);
        CFPropertyListRef state = saveState(source.unit);
        ASSERT_NE(state, nullptr);
        CFDataRef xml = CFPropertyListCreateData(kCFAllocatorDefault, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        CFRelease(state);
        ASSERT_NE(xml, nullptr);
        std::ofstream(presetPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), CFDataGetLength(xml));
        CFRelease(xml);
    }

    std::ifstream file(presetPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<key>QSDSavedNamedParameters</key>"), std::string::npos) << text;
    EXPECT_NE(text.find("<key>Latency</key>"), std::string::npos) << text;

    CFDataRef bytes =
        CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()));
    CFPropertyListFormat format = kCFPropertyListBinaryFormat_v1_0;
    CFPropertyListRef restored =
        CFPropertyListCreateWithData(kCFAllocatorDefault, bytes, kCFPropertyListImmutable, &format, nullptr);
    CFRelease(bytes);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);

    TestEffectHost target;
    ASSERT_NE(target.unit, nullptr);
    LatencyListener listener;
    ASSERT_EQ(AudioUnitAddPropertyListener(target.unit, kAudioUnitProperty_Latency, &LatencyListener::heard, &listener),
              noErr);
    EXPECT_EQ(restoreState(target.unit, restored), noErr);
    CFRelease(restored);
    for (UInt32 id = 0; id < fx::kNumParameters; ++id)
        EXPECT_EQ(target.parameter(id), kChanged[id]) << "parameter " << id;
    EXPECT_GE(listener.calls, 1) << "restoring a new latency is announced";
}

// Every state below is refused with -10851 and leaves the unit's parameters as they were.
TEST(AudioUnitStateTest, RefusesStateOfAnotherUnitOrOfTheWrongShape) {
    TestEffectHost source;
    ASSERT_NE(source.unit, nullptr);
    for (UInt32 id = 0; id < fx::kNumParameters; ++id) ASSERT_EQ(source.setParameter(id, kChanged[id]), noErr);
    CFPropertyListRef saved = saveState(source.unit);
    ASSERT_NE(saved, nullptr);

    auto setNumber = [](CFMutableDictionaryRef dict, const char* key, SInt32 value) {
        CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
        CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
        CFDictionarySetValue(dict, name, number);
        CFRelease(name);
        CFRelease(number);
    };
    struct Case {
        const char* what;
        std::function<void(CFMutableDictionaryRef)> change;
    };
    const Case cases[] = {
        {"another subtype", [&](CFMutableDictionaryRef d) { setNumber(d, kAUPresetSubtypeKey, 0x74737432); }},
        {"another manufacturer", [&](CFMutableDictionaryRef d) { setNumber(d, kAUPresetManufacturerKey, 0x41424344); }},
        {"another type", [&](CFMutableDictionaryRef d) { setNumber(d, kAUPresetTypeKey, 0x61756D66); }},
        {"unknown version", [&](CFMutableDictionaryRef d) { setNumber(d, kAUPresetVersionKey, 7); }},
        {"no version", [](CFMutableDictionaryRef d) { CFDictionaryRemoveValue(d, CFSTR(kAUPresetVersionKey)); }},
        {"data not data",
         [](CFMutableDictionaryRef d) { CFDictionarySetValue(d, CFSTR(kAUPresetDataKey), CFSTR("x")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFMutableDictionaryRef state =
            CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(saved));
        c.change(state);
        TestEffectHost target;
        ASSERT_NE(target.unit, nullptr);
        EXPECT_EQ(restoreState(target.unit, state), kAudioUnitErr_InvalidPropertyValue);
        CFRelease(state);
        EXPECT_EQ(target.parameter(fx::kGain), 0.0f);
        EXPECT_EQ(target.parameter(fx::kLatency), 0.0f);
    }

    TestEffectHost target;
    ASSERT_NE(target.unit, nullptr);
    EXPECT_EQ(restoreState(target.unit, CFSTR("not a dictionary")), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(restoreState(target.unit, nullptr), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(target.parameter(fx::kGain), 0.0f);
    CFRelease(saved);
}

}  // namespace
