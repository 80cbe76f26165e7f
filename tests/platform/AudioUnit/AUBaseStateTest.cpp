// Saved state (property 0): the class-info dictionary, its round trip and what RestoreState refuses.
#include "TestEffect.h"

#include <functional>
#include <string>

using namespace autest;

namespace {

// Returns a newly created CFString that the caller owns; every use in this file pairs it with a
// CFRelease once the key has been used.
CFStringRef Key(const char* text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

// A mutable copy of a saved state with one change made by `edit`.
class StateEdit {
public:
    // Works on a mutable copy so that each case edits its own dictionary and the saved state stays
    // as it was for the next case; saved must be a dictionary.
    explicit StateEdit(CFPropertyListRef saved)
        : mDict(CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(saved))) {}
    // Releases the copy made in the constructor, so one StateEdit owns exactly one dictionary.
    ~StateEdit() { CFRelease(mDict); }
    // CFDictionarySetValue retains the value, so callers may release their own reference right
    // after Set, as SetNumber does.
    void Set(const char* key, CFTypeRef value) {
        CFStringRef k = Key(key);
        CFDictionarySetValue(mDict, k, value);
        CFRelease(k);
    }
    // Numbers go in as 64-bit CFNumbers; the local reference is released once the dictionary holds
    // its own.
    void SetNumber(const char* key, SInt64 value) {
        CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
        Set(key, number);
        CFRelease(number);
    }
    // Removing a key that is not present leaves the dictionary unchanged.
    void Remove(const char* key) {
        CFStringRef k = Key(key);
        CFDictionaryRemoveValue(mDict, k);
        CFRelease(k);
    }
    // Hands out the dictionary without adding a reference, so it is valid only while this
    // StateEdit lives.
    CFPropertyListRef plist() const { return mDict; }

private:
    CFMutableDictionaryRef mDict;
};

class State : public ::testing::Test {
protected:
    // The returned state belongs to the caller, and each test releases it; a failed Get records a
    // failure but the test goes on, possibly with a null state.
    CFPropertyListRef Save(TestUnit& from) {
        CFPropertyListRef state = nullptr;
        EXPECT_EQ(from.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
        return state;
    }
    // Returns the raw status so that tests can check refusals as well as successes.
    OSStatus Restore(TestUnit& into, CFPropertyListRef state) {
        return into.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state);
    }
    TestUnit unit;
};

TEST_F(State, SavedDictionaryNamesTheComponentAndHoldsTheParameters) {
    // Parameter 0 gets a known value so that the first record in the data blob can be checked byte
    // by byte.
    ASSERT_EQ(unit.SetParameter(0, 2.5f), noErr);
    CFPropertyListRef state = Save(unit);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(CFGetTypeID(state), CFDictionaryGetTypeID());
    auto dict = static_cast<CFDictionaryRef>(state);
    // Looks up a key and returns its number as SInt64, or -1 with a failure naming the key when it
    // is absent; the value comes from a Get call and is not released.
    auto number = [&](const char* key) {
        CFStringRef k = Key(key);
        auto value = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, k));
        CFRelease(k);
        SInt64 result = -1;
        EXPECT_NE(value, nullptr) << key;
        if (value) CFNumberGetValue(value, kCFNumberSInt64Type, &result);
        return result;
    };
    EXPECT_EQ(number("version"), 0);
    // The codes are compared as UInt32 because the dictionary stores them as 64-bit numbers.
    EXPECT_EQ(UInt32(number("type")), UInt32(kAudioUnitType_Effect));
    EXPECT_EQ(UInt32(number("subtype")), kTestSubType);
    EXPECT_EQ(UInt32(number("manufacturer")), kTestManufacturer);

    CFStringRef dataKey = Key("data");
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(dict, dataKey));
    CFRelease(dataKey);
    ASSERT_NE(data, nullptr);
    // The data holds one 8-byte record per parameter, a 4-byte id followed by the 4-byte float, so
    // its length is 8 times the parameter count.
    ASSERT_EQ(CFDataGetLength(data), CFIndex(8 * TestEffect::kNumParameters));
    // Record 0: id 0, then 2.5f (0x40200000), big-endian.
    const UInt8 expected[8] = {0, 0, 0, 0, 0x40, 0x20, 0, 0};
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data), expected, 8), 0);
    CFRelease(state);
}

TEST_F(State, RoundTripBringsBackParametersAndPresetName) {
    ASSERT_EQ(unit.SetParameter(0, 3.25f), noErr);
    ASSERT_EQ(unit.SetParameter(1, 0.0f), noErr);
    ASSERT_EQ(unit.SetParameter(2, 2.0f), noErr);
    CFStringRef name = Key("Bright");
    const AUPreset preset = {0, name};
    ASSERT_EQ(unit.Set(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);
    CFRelease(name);
    CFPropertyListRef state = Save(unit);

    // Restoring into a separate, fresh unit shows that the values come from the saved state and
    // are not left over in unit.
    TestUnit other;
    ASSERT_EQ(Restore(other, state), noErr);
    // One expected value per parameter id, in id order; the 0.0 checks that a zero value survives
    // the round trip.
    const Float32 expected[] = {3.25f, 0.0f, 2.0f};
    for (AudioUnitParameterID id = 0; id < TestEffect::kNumParameters; ++id) {
        Float32 value = -1;
        ASSERT_EQ(other.GetParameter(id, value), noErr);
        EXPECT_EQ(value, expected[id]) << id;
    }
    AUPreset back{};
    ASSERT_EQ(other.Get(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, back), noErr);
    char text[32] = {};
    CFStringGetCString(back.presetName, text, sizeof text, kCFStringEncodingUTF8);
    EXPECT_STREQ(text, "Bright");
    // The preset name read back is the caller's to release.
    CFRelease(back.presetName);
    CFRelease(state);
}

TEST_F(State, RestoreRefusesWrongTypesAndAnotherComponentsState) {
    CFPropertyListRef saved = Save(unit);
    CFStringRef text = Key("text");
    // An 8-byte zero CFData, used where a number or a string is expected.
    const UInt8 bytes[8] = {};
    CFDataRef blob = CFDataCreate(kCFAllocatorDefault, bytes, 8);
    // Each case names its edit for the failure message; the lambdas capture text and blob by
    // reference, and both stay alive until they are released at the end of the test.
    const struct {
        const char* what;
        std::function<void(StateEdit&)> edit;
    } cases[] = {
        {"missing version", [](StateEdit& e) { e.Remove("version"); }},
        {"version 1", [](StateEdit& e) { e.SetNumber("version", 1); }},
        {"version as text", [&](StateEdit& e) { e.Set("version", text); }},
        {"other subtype", [](StateEdit& e) { e.SetNumber("subtype", 0x6F746872); }},
        {"other manufacturer", [](StateEdit& e) { e.SetNumber("manufacturer", 0x41424344); }},
        {"other type", [](StateEdit& e) { e.SetNumber("type", 0x61756D66); }},
        {"missing type", [](StateEdit& e) { e.Remove("type"); }},
        {"subtype as data", [&](StateEdit& e) { e.Set("subtype", blob); }},
        {"data as text", [&](StateEdit& e) { e.Set("data", text); }},
        {"name as data", [&](StateEdit& e) { e.Set("name", blob); }},
    };
    // Parameter 0 changes after the state was saved, so a refused restore that still applied some
    // records would show up as a value other than 1.75.
    ASSERT_EQ(unit.SetParameter(0, 1.75f), noErr);
    for (const auto& c : cases) {
        StateEdit edit(saved);
        c.edit(edit);
        EXPECT_EQ(Restore(unit, edit.plist()), kAudioUnitErr_InvalidPropertyValue) << c.what;
        Float32 value = 0;
        ASSERT_EQ(unit.GetParameter(0, value), noErr);
        EXPECT_EQ(value, 1.75f) << c.what << ": a refused state changed a parameter";
    }
    EXPECT_EQ(Restore(unit, text), kAudioUnitErr_InvalidPropertyValue);  // not a dictionary
    EXPECT_EQ(Restore(unit, nullptr), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(blob);
    CFRelease(text);
    CFRelease(saved);
}

TEST_F(State, RestoreToleratesExtraKeysTruncatedDataAndUnknownIds) {
    // The state of a fresh unit, so every parameter holds its initial value.
    CFPropertyListRef saved = Save(unit);
    StateEdit edit(saved);
    CFStringRef extra = Key("something else");
    edit.Set("QSDSavedLastPreset", extra);
    // Record for id 2 = 2.0, record for unknown id 7 = 1.0, then 5 bytes of a cut-off record.
    const UInt8 bytes[] = {0, 0, 0, 2, 0x40, 0, 0, 0, 0, 0, 0, 7, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0x40};
    // 21 bytes are two whole 8-byte records plus 5 bytes: id 2 gets the bits 0x40000000 (2.0), id
    // 7 matches no parameter, and the trailing 5 bytes are shorter than a record.
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, sizeof bytes);
    edit.Set("data", data);
    // A missing name is accepted, while a name of the wrong type is refused in the previous test.
    edit.Remove("name");
    EXPECT_EQ(Restore(unit, edit.plist()), noErr);
    Float32 value = 0;
    ASSERT_EQ(unit.GetParameter(2, value), noErr);
    EXPECT_EQ(value, 2.0f);
    // The cut-off record begins with id 0, so reading it would have changed parameter 0.
    ASSERT_EQ(unit.GetParameter(0, value), noErr);
    EXPECT_EQ(value, 1.0f);  // untouched: the cut-off record was not read
    CFRelease(data);
    CFRelease(extra);
    CFRelease(saved);
}

TEST_F(State, RestoringThroughTheClassInfoPropertyTellsListeners) {
    // Static because the listener lambda captures nothing, which lets it convert to a plain
    // function pointer; it is reset at each run.
    static int notified = 0;
    notified = 0;
    auto listener = [](void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) { ++notified; };
    auto add = unit.method<AudioUnitAddPropertyListenerProc>(kAudioUnitAddPropertyListenerSelect);
    // Registers on ParameterList through the component's own add-listener entry, the way a host
    // would.
    ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_ParameterList, listener, nullptr), noErr);
    CFPropertyListRef saved = Save(unit);
    ASSERT_EQ(Restore(unit, saved), noErr);
    // One restore through ClassInfo gives exactly one ParameterList notification.
    EXPECT_EQ(notified, 1);
    CFRelease(saved);
}

}  // namespace
