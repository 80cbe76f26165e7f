// Properties through the plug-in interface: size checks, the standard properties, the unit's own
// properties, exceptions, parameters, listeners and host callbacks.
#include "TestEffect.h"

#include <string>
#include <thread>

using namespace autest;

namespace {

std::string ToString(CFStringRef string) {
    char buffer[256] = {};
    if (!string || !CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8)) return "<none>";
    return buffer;
}

// Each test gets its own unit. gtest constructs the fixture, and so `unit`, before it calls SetUp,
// so any counts gathered while the unit was being built are cleared before the test body runs.
class Properties : public ::testing::Test {
protected:
    void SetUp() override { gCounts = {}; }
    TestUnit unit;
};

// The caller's size is checked against the property's size before anything is copied, and on
// success it is overwritten with the number of bytes actually written.
TEST_F(Properties, GetPropertyChecksTheCallersBufferSizeAndReportsTheSizeWritten) {
    // Too small: nothing written.
    Float64 latency = -1;
    // One byte short of a Float64. The call is refused, and latency keeping its -1 shows that no
    // partial write happened.
    UInt32 size = sizeof(Float64) - 1;
    EXPECT_EQ(unit.GetProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size),
              kAudio_ParamError);
    EXPECT_EQ(latency, -1);

    // No buffer: the size only.
    size = 0;
    // A null data pointer with a size pointer asks only for the size: three channel
    // configurations.
    EXPECT_EQ(unit.GetProperty(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, nullptr, &size),
              noErr);
    EXPECT_EQ(size, 3 * sizeof(AUChannelInfo));

    // Larger than needed: the size actually written comes back.
    AUChannelInfo channels[8] = {};
    // The size goes in as the whole eight-entry capacity and comes back as only the three entries
    // filled.
    size = sizeof channels;
    ASSERT_EQ(unit.GetProperty(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, channels, &size),
              noErr);
    EXPECT_EQ(size, 3 * sizeof(AUChannelInfo));
    // The second configuration takes one input channel to two output channels.
    EXPECT_EQ(channels[1].inChannels, 1);
    EXPECT_EQ(channels[1].outChannels, 2);

    // The unit's own property goes through the same check.
    UInt32 counter = 0;
    // Two bytes is smaller than the UInt32 the counter needs, so the unit's own property is
    // refused just as the standard ones are.
    UInt32 small = 2;
    EXPECT_EQ(unit.GetProperty(kTestProperty_Counter, kAudioUnitScope_Global, 0, &counter, &small), kAudio_ParamError);
    // Read at its proper size, the counter answers its fixed value.
    EXPECT_EQ(unit.Get(kTestProperty_Counter, kAudioUnitScope_Global, 0, counter), noErr);
    EXPECT_EQ(counter, 0xC0FFEEu);
    // A null size pointer is refused even when a buffer is given.
    EXPECT_EQ(unit.GetProperty(kTestProperty_Counter, kAudioUnitScope_Global, 0, &counter, nullptr), kAudio_ParamError);
}

// Each kind of throw is armed on the effect, and reading kTestProperty_Throws must turn it into a
// status. A thrown status passes through as its own value, bad_alloc becomes memFullErr, and any
// other exception becomes kAUUnexpectedExceptionErr.
TEST_F(Properties, ExceptionsInsideTheUnitBecomeStatusCodes) {
    const struct {
        ThrowKind kind;
        OSStatus expected;
    } cases[] = {{ThrowKind::None, noErr},
                 {ThrowKind::Runtime, kAUUnexpectedExceptionErr},
                 {ThrowKind::Status, -12345},
                 {ThrowKind::BadAlloc, memFullErr}};
    for (const auto& c : cases) {
        unit.effect().throwKind = c.kind;
        UInt32 value = 0;
        // The kind is printed as an int so a failure names the case.
        EXPECT_EQ(unit.Get(kTestProperty_Throws, kAudioUnitScope_Global, 0, value), c.expected) << int(c.kind);
    }
}

// Each row gives the size and writability GetPropertyInfo must report. ParameterList is three IDs
// on the global scope but zero bytes on the input scope, which has no parameters.
TEST_F(Properties, PropertyInfoAnswersSizesAndWritability) {
    const struct {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        UInt32 size;
        Boolean writable;
    } cases[] = {
        {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, sizeof(CFPropertyListRef), true},
        {kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, sizeof(Float64), true},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 3 * sizeof(AudioUnitParameterID), false},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0, false},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, sizeof(AudioStreamBasicDescription), true},
        {kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, sizeof(UInt32), false},
        {kAudioUnitProperty_Latency, kAudioUnitScope_Global, sizeof(Float64), false},
        {kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, sizeof(UInt32), true},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, sizeof(UInt32), true},
        {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, sizeof(AURenderCallbackStruct), true},
        {kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, sizeof(HostCallbackInfo), true},
        {kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, sizeof(UInt32), true},
        {kAudioUnitProperty_ParameterClumpName, kAudioUnitScope_Global, sizeof(AudioUnitParameterNameInfo), false},
        {kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, sizeof(AUPreset), true},
    };
    for (const auto& c : cases) {
        // Both outputs start at sentinels, and 2 is neither true nor false, so a call that left
        // either one untouched fails the checks.
        UInt32 size = 12345;
        Boolean writable = 2;
        ASSERT_EQ(unit.GetPropertyInfo(c.id, c.scope, 0, &size, &writable), noErr) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_EQ(writable, c.writable) << c.id;
    }
    // Both output pointers may be null. The call still succeeds, as a plain existence check.
    EXPECT_EQ(unit.GetPropertyInfo(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, nullptr, nullptr), noErr);
}

// Each row pairs a property with a scope, element or ID it does not support, and the status that
// must come back. Only the first stream-format element exists, and scope 17 is unknown.
TEST_F(Properties, WrongScopesElementsAndIdsAreRefused) {
    // Only the status is checked here. Whatever lands in size is ignored.
    UInt32 size = 0;
    const struct {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus expected;
    } cases[] = {
        {kAudioUnitProperty_Latency, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidScope},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, kAudioUnitErr_InvalidElement},
        {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Output, 0, kAudioUnitErr_InvalidScope},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope},
        {kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty},  // no tail
        {64999, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty},
        {kAudioUnitProperty_ElementCount, 17, 0, kAudioUnitErr_InvalidScope},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unit.GetPropertyInfo(c.id, c.scope, c.element, &size, nullptr), c.expected) << c.id;

    // Latency can be read but not set.
    const Float64 latency = 1;
    EXPECT_EQ(unit.Set(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency),
              kAudioUnitErr_PropertyNotWritable);
    const UInt32 anything = 1;
    // An unknown ID is refused on set just as it is on info.
    EXPECT_EQ(unit.Set(64999u, kAudioUnitScope_Global, 0, anything), kAudioUnitErr_InvalidProperty);
    // The render callback can be set but not read.
    AURenderCallbackStruct callback{};
    // The render callback is write-only: reading it answers InvalidProperty, not an empty
    // structure.
    EXPECT_EQ(unit.Get(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback),
              kAudioUnitErr_InvalidProperty);
    // A short payload is refused.
    EXPECT_EQ(unit.SetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &anything, 2),
              kAudio_ParamError);
}

TEST_F(Properties, ParameterListInfoStringsAndClumpNames) {
    // Every slot is preset to 9 so the test can tell which IDs were actually written.
    AudioUnitParameterID ids[3] = {9, 9, 9};
    ASSERT_EQ(unit.Get(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids), noErr);
    // The three parameters are numbered 0 to 2.
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[2], 2u);

    AudioUnitParameterInfo info{};
    // For ParameterInfo the element argument carries the parameter ID. Parameter 0 is Gain,
    // ranging up to 4 with a default of 1.
    ASSERT_EQ(unit.Get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, info), noErr);
    EXPECT_STREQ(info.name, "Gain");
    EXPECT_EQ(info.maxValue, 4.0f);
    EXPECT_EQ(info.defaultValue, 1.0f);
    // Element 3 is one past the three listed parameters.
    EXPECT_EQ(unit.Get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 3, info),
              kAudioUnitErr_InvalidParameter);

    CFArrayRef strings = nullptr;
    // Parameter 2 has three value names, and the middle one is "Medium".
    ASSERT_EQ(unit.Get(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 2, strings), noErr);
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(CFArrayGetCount(strings), 3);
    EXPECT_EQ(ToString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1))), "Medium");
    CFRelease(strings);  // the caller owns it
    // Parameter 0 has no value names, so the property is reported as absent.
    EXPECT_EQ(unit.Get(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 0, strings),
              kAudioUnitErr_InvalidProperty);

    AudioUnitParameterNameInfo clump{};
    // The clump is chosen by inID. Clump 1 is "Main", and the returned name is the caller's to
    // release.
    clump.inID = 1;
    clump.inDesiredLength = kAudioUnitParameterName_Full;
    ASSERT_EQ(unit.Get(kAudioUnitProperty_ParameterClumpName, kAudioUnitScope_Global, 0, clump), noErr);
    EXPECT_EQ(ToString(clump.outName), "Main");
    CFRelease(clump.outName);
    // Clump 2 does not exist, so the lookup is refused.
    clump.inID = 2;
    EXPECT_EQ(unit.Get(kAudioUnitProperty_ParameterClumpName, kAudioUnitScope_Global, 0, clump),
              kAudioUnitErr_InvalidProperty);
}

// The latency is reported as 0.01. Each of the three scopes reports exactly one element.
TEST_F(Properties, LatencyElementCountAndPresentPreset) {
    Float64 latency = 0;
    ASSERT_EQ(unit.Get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
    EXPECT_DOUBLE_EQ(latency, 0.01);
    for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        UInt32 count = 0;
        ASSERT_EQ(unit.Get(kAudioUnitProperty_ElementCount, scope, 0, count), noErr);
        EXPECT_EQ(count, 1u) << scope;
    }

    // The default preset is named "Untitled". The caller releases the returned name.
    AUPreset preset{};
    ASSERT_EQ(unit.Get(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);
    EXPECT_EQ(ToString(preset.presetName), "Untitled");
    CFRelease(preset.presetName);
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, "Warm", kCFStringEncodingUTF8);
    // Preset number 3 is set with the name "Warm".
    const AUPreset chosen = {3, name};
    ASSERT_EQ(unit.Set(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, chosen), noErr);
    CFRelease(name);  // the unit keeps its own reference
    ASSERT_EQ(unit.Get(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);
    EXPECT_EQ(preset.presetNumber, 3);
    EXPECT_EQ(ToString(preset.presetName), "Warm");
    CFRelease(preset.presetName);
    // A preset without a name is refused as an invalid value, not ignored.
    const AUPreset nameless = {1, nullptr};
    EXPECT_EQ(unit.Set(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, nameless),
              kAudioUnitErr_InvalidPropertyValue);
}

// A parameter ID past the last one, or a valid ID on the input scope, gives InvalidParameter. Only
// an unknown scope such as 9 gives InvalidScope.
TEST_F(Properties, ParametersOutsideTheGlobalScopeOrRangeAreRefused) {
    Float32 value = 0;
    EXPECT_EQ(unit.SetParameter(TestEffect::kNumParameters, 1.0f), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit.GetParameter(TestEffect::kNumParameters, value), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit.SetParameter(0, 1.0f, kAudioUnitScope_Input), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit.SetParameter(0, 1.0f, 9), kAudioUnitErr_InvalidScope);
    // 1.5 lies within parameter 2's range, so it is stored as given.
    EXPECT_EQ(unit.SetParameter(2, 1.5f), noErr);
    EXPECT_EQ(unit.GetParameter(2, value), noErr);
    EXPECT_EQ(value, 1.5f);
    EXPECT_EQ(unit.effect().GetParameter(2), 1.5f);  // the effect's global-element shortcut sees it
}

// ----- Listeners -----

struct Notification {
    // One delivered notification, with the thread it arrived on.
    AudioUnit unit;
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    std::thread::id thread;
};

// The refCon is the log itself, and each call appends a Notification. The vector has no lock, so
// tests read it only after the notifying thread has joined.
struct ListenerLog {
    std::vector<Notification> seen;
    static void Listener(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                         AudioUnitElement element) {
        static_cast<ListenerLog*>(refCon)->seen.push_back({unit, id, scope, element, std::this_thread::get_id()});
    }
};

TEST_F(Properties, PropertyChangedCallsTheMatchingListenersSynchronouslyOnTheCallingThread) {
    // The add-listener function is fetched by its selector through the test unit.
    auto add = unit.method<AudioUnitAddPropertyListenerProc>(kAudioUnitAddPropertyListenerSelect);
    ListenerLog latency, bypass;
    ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &ListenerLog::Listener, &latency), noErr);
    ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_BypassEffect, &ListenerLog::Listener, &bypass), noErr);

    // The change is announced from a second thread, so the listener has to run there, not on the
    // thread that registered it.
    std::thread other([&] { unit.effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0); });
    // The ID is taken before join, because after join a std::thread reports a default-constructed
    // id.
    const std::thread::id otherId = other.get_id();
    other.join();
    ASSERT_EQ(latency.seen.size(), 1u);  // delivered before PropertyChanged returned
    EXPECT_EQ(latency.seen[0].thread, otherId);
    EXPECT_EQ(latency.seen[0].unit, unit.instance);
    EXPECT_EQ(latency.seen[0].id, UInt32(kAudioUnitProperty_Latency));
    // The bypass listener is registered for a different property and so is not called.
    EXPECT_TRUE(bypass.seen.empty());

    // Setting a property through the interface notifies its listeners.
    const UInt32 on = 1;
    // A successful set through the interface announces the change itself, on the calling thread.
    ASSERT_EQ(unit.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on), noErr);
    ASSERT_EQ(bypass.seen.size(), 1u);
    EXPECT_EQ(bypass.seen[0].thread, std::this_thread::get_id());
}

TEST_F(Properties, ListenersAreRemovedByProcAndUserData) {
    auto add = unit.method<AudioUnitAddPropertyListenerProc>(kAudioUnitAddPropertyListenerSelect);
    // Removing with user data drops only the entry whose procedure and refCon both match.
    auto removeWithData = unit.method<AudioUnitRemovePropertyListenerWithUserDataProc>(
        kAudioUnitRemovePropertyListenerWithUserDataSelect);
    // Removing without user data drops every entry for that procedure on the property.
    auto removeAll = unit.method<AudioUnitRemovePropertyListenerProc>(kAudioUnitRemovePropertyListenerSelect);
    ListenerLog a, b;
    ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &ListenerLog::Listener, &a), noErr);
    ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &ListenerLog::Listener, &b), noErr);
    // Only a is removed, so the announcement reaches b alone.
    ASSERT_EQ(removeWithData(unit.plugin, kAudioUnitProperty_Latency, &ListenerLog::Listener, &a), noErr);
    unit.effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    EXPECT_EQ(a.seen.size(), 0u);
    EXPECT_EQ(b.seen.size(), 1u);

    // A freed slot is used again.
    ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &ListenerLog::Listener, &a), noErr);
    // This removes both a and b. b's count stays at 1 afterwards, which proves it was dropped too.
    ASSERT_EQ(removeAll(unit.plugin, kAudioUnitProperty_Latency, &ListenerLog::Listener), noErr);
    unit.effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    EXPECT_EQ(a.seen.size(), 0u);
    EXPECT_EQ(b.seen.size(), 1u);
    // A null procedure cannot be registered.
    EXPECT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, nullptr, &a), kAudio_ParamError);
}

// The listener table has a fixed size. Adding one more entry than it holds is refused with
// memFullErr, and the earlier entries keep working.
TEST_F(Properties, ListenerStorageIsBoundedAndSaysSo) {
    auto add = unit.method<AudioUnitAddPropertyListenerProc>(kAudioUnitAddPropertyListenerSelect);
    // The vector has one extra log for the refused entry. It is never resized, so the addresses
    // passed as refCon stay valid.
    std::vector<ListenerLog> logs(AUBase::kMaxPropertyListeners + 1);
    for (UInt32 i = 0; i < AUBase::kMaxPropertyListeners; ++i)
        ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &ListenerLog::Listener, &logs[i]), noErr);
    EXPECT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &ListenerLog::Listener, &logs.back()), memFullErr);
    unit.effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    // Both the first and the last accepted listeners are notified.
    EXPECT_EQ(logs.front().seen.size(), 1u);
    EXPECT_EQ(logs[AUBase::kMaxPropertyListeners - 1].seen.size(), 1u);
}

// ----- Host callbacks -----

struct Transport {
    Boolean playing = true;
    int calls = 0;
    // Only the non-null outputs are filled. The sample position is always 480, and the last two
    // outputs are ignored.
    static OSStatus State(void* userData, Boolean* isPlaying, Boolean* changed, Float64* sample, Boolean* cycling,
                          Float64*, Float64*) {
        auto* self = static_cast<Transport*>(userData);
        ++self->calls;
        if (isPlaying) *isPlaying = self->playing;
        if (changed) *changed = false;
        if (sample) *sample = 480.0;
        if (cycling) *cycling = false;
        return noErr;
    }
};

TEST_F(Properties, TransportStateIsAskedThroughTheHostCallbacks) {
    // 7 is a sentinel. With no host callbacks set, the call answers -1 and leaves the output
    // untouched.
    Boolean playing = 7;
    EXPECT_EQ(unit.effect().CallHostTransportState(&playing), -1);
    EXPECT_EQ(playing, 7);

    Transport transport;
    HostCallbackInfo info{};
    info.hostUserData = &transport;
    info.transportStateProc = &Transport::State;
    ASSERT_EQ(unit.Set(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, info), noErr);
    // Once the callbacks are installed, the call reaches Transport::State, which reports playing
    // as 1.
    EXPECT_EQ(unit.effect().CallHostTransportState(&playing), noErr);
    EXPECT_EQ(playing, 1);
    Float64 sample = 0;
    transport.playing = false;
    // A null pointer for the "changed" flag is passed through, while the sample position is still
    // filled.
    EXPECT_EQ(unit.effect().CallHostTransportState(&playing, nullptr, &sample), noErr);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(sample, 480.0);

    HostCallbackInfo back{};
    // Reading the property back gives the installed procedure.
    ASSERT_EQ(unit.Get(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, back), noErr);
    EXPECT_EQ(back.transportStateProc, &Transport::State);

    // An older host's shorter structure: the callbacks it does not have are NULL.
    ASSERT_EQ(unit.SetProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &info,
                               offsetof(HostCallbackInfo, transportStateProc)),
              noErr);
    // The shorter structure ends before transportStateProc, so that callback is now NULL and the
    // call answers -1 again.
    EXPECT_EQ(unit.effect().CallHostTransportState(&playing), -1);
    // Only the two successful calls ever reached State.
    EXPECT_EQ(transport.calls, 2);
}

}  // namespace
