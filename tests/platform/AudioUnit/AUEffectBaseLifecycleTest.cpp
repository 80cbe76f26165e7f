// Opening, initialising and closing a unit through the factory record and the component entry.
#include "TestEffect.h"

using namespace autest;

namespace {

// Resets the shared counters and the throw switch before each test; TearDown clears the switch
// again so that a test which set it cannot make the next test's constructor throw.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // gCounts is global and every TestEffect adds to it, so counts from earlier tests would
        // otherwise carry over.
        gCounts = {};
        TestEffect::sThrowInConstructor = false;
    }
    void TearDown() override { TestEffect::sThrowInConstructor = false; }
};

TEST_F(Lifecycle, InitializeChecksTheChannelPairAgainstTheSupportedTable) {
    // Each case is an input and output channel count with the expected Initialize status: 1->1,
    // 1->2 and 2->2 are accepted, while 2->1, 3->3 and 2->4 are refused.
    struct Case {
        UInt32 in, out;
        OSStatus expected;
    } cases[] = {
        {1, 1, noErr},
        {1, 2, noErr},
        {2, 2, noErr},
        {2, 1, kAudioUnitErr_FormatNotSupported},
        {3, 3, kAudioUnitErr_FormatNotSupported},
        {2, 4, kAudioUnitErr_FormatNotSupported},
    };
    for (const Case& c : cases) {
        // Counters are reset for each case because each iteration opens and closes its own unit.
        gCounts = {};
        TestUnit unit;
        ASSERT_EQ(unit.openStatus, noErr);
        ASSERT_EQ(unit.SetChannels(c.in, c.out), noErr);
        EXPECT_EQ(unit.Initialize(), c.expected) << c.in << " in, " << c.out << " out";
        EXPECT_EQ(unit.effect().IsInitialized(), c.expected == noErr) << c.in << " in, " << c.out << " out";
        // A refused pair never reaches the subclass.
        EXPECT_EQ(gCounts.initialize, c.expected == noErr ? 1 : 0);
    }
}

TEST_F(Lifecycle, DefaultFormatIsStereoFloatAt44100AndInitialises) {
    TestUnit unit;
    AudioStreamBasicDescription format{};
    // The default format is read from input scope, element 0.
    ASSERT_EQ(unit.Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format), noErr);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mFormatFlags, UInt32(kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved));
    UInt32 maxFrames = 0;
    ASSERT_EQ(unit.Get(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames), noErr);
    // 1156 is the default limit that the render tests rely on.
    EXPECT_EQ(maxFrames, 1156u);
    EXPECT_EQ(unit.Initialize(), noErr);
    EXPECT_EQ(unit.effect().GetSampleRate(), 44100.0);
}

TEST_F(Lifecycle, DifferentInputAndOutputRatesAreRefused) {
    TestUnit unit;
    const Float64 rate = 48000.0;
    // Only the input rate changes here, so the output stays at 44100 and Initialize refuses the
    // mismatch; once both scopes are at 48000 it succeeds.
    ASSERT_EQ(unit.Set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, rate), noErr);
    EXPECT_EQ(unit.Initialize(), kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(unit.Set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, rate), noErr);
    EXPECT_EQ(unit.Initialize(), noErr);
    EXPECT_EQ(unit.effect().GetSampleRate(), 48000.0);
}

TEST_F(Lifecycle, FormatsOtherThanNonInterleavedFloatAreRefused) {
    TestUnit unit;
    // Builds a 48 kHz two-channel description and makes one change to it, so each bad entry
    // differs from the base in one field only.
    auto withChange = [](auto change) {
        CAStreamBasicDescription format(48000.0, 2);
        change(format);
        return static_cast<AudioStreamBasicDescription>(format);
    };
    // The entries are interleaved float, non-interleaved integer, 0 and 65 channels, zero and
    // negative rates, 64-bit samples and another format id.
    const AudioStreamBasicDescription bad[] = {
        withChange([](auto& f) { f.mFormatFlags &= ~UInt32(kAudioFormatFlagIsNonInterleaved); }),
        withChange(
            [](auto& f) { f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved; }),
        withChange([](auto& f) { f.mChannelsPerFrame = 0; }),
        withChange([](auto& f) { f.mChannelsPerFrame = 65; }),
        withChange([](auto& f) { f.mSampleRate = 0; }),
        withChange([](auto& f) { f.mSampleRate = -1; }),
        withChange([](auto& f) { f.mBitsPerChannel = 64; }),
        withChange([](auto& f) { f.mFormatID = 0x2E6D7033; }),
    };
    for (const auto& format : bad)
        EXPECT_EQ(unit.Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format),
                  kAudioUnitErr_FormatNotSupported);
    // After every refusal the input format is still the default, so a refused Set leaves the
    // format untouched.
    AudioStreamBasicDescription kept{};
    ASSERT_EQ(unit.Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, kept), noErr);
    EXPECT_EQ(kept.mChannelsPerFrame, 2u);
    EXPECT_EQ(kept.mSampleRate, 44100.0);
}

TEST_F(Lifecycle, FormatRateAndMaxFramesAreRefusedWhileInitialised) {
    TestUnit unit;
    ASSERT_EQ(unit.Initialize(), noErr);
    // Mono at the same rate is refused here only because the unit is initialised.
    const AudioStreamBasicDescription mono = CAStreamBasicDescription(44100.0, 1);
    const Float64 rate = 96000.0;
    const UInt32 frames = 512;
    EXPECT_EQ(unit.Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, mono), kAudioUnitErr_Initialized);
    EXPECT_EQ(unit.Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, mono), kAudioUnitErr_Initialized);
    EXPECT_EQ(unit.Set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, rate), kAudioUnitErr_Initialized);
    EXPECT_EQ(unit.Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames),
              kAudioUnitErr_Initialized);
    // After Uninitialize they are accepted again.
    ASSERT_EQ(unit.Uninitialize(), noErr);
    EXPECT_EQ(unit.Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames), noErr);
    EXPECT_EQ(unit.effect().GetMaxFramesPerSlice(), 512u);
    // Zero frames is refused as an invalid value even while uninitialised.
    const UInt32 zero = 0;
    EXPECT_EQ(unit.Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, zero),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(Lifecycle, UninitializeCallsCleanupOnlyWhenInitialised) {
    TestUnit unit;
    // Uninitialize on a unit that was never initialised succeeds without calling Cleanup.
    EXPECT_EQ(unit.Uninitialize(), noErr);
    EXPECT_EQ(gCounts.cleanup, 0);
    ASSERT_EQ(unit.Initialize(), noErr);
    ASSERT_EQ(unit.Initialize(), noErr);  // a second Initialize is a no-op
    EXPECT_EQ(gCounts.initialize, 1);
    EXPECT_EQ(unit.Uninitialize(), noErr);
    // A second Uninitialize does nothing more, so cleanup stays at 1.
    EXPECT_EQ(unit.Uninitialize(), noErr);
    EXPECT_EQ(gCounts.cleanup, 1);
    EXPECT_FALSE(unit.effect().IsInitialized());
}

TEST_F(Lifecycle, CloseRunsTheSubclassCleanupOfAnInitialisedUnitBeforeDestroyingIt) {
    {
        TestUnit unit;
        ASSERT_EQ(unit.Initialize(), noErr);
    }
    EXPECT_EQ(gCounts.cleanup, 1);
    EXPECT_EQ(gCounts.destroyed, 1);
    {
        TestUnit unit;  // never initialised: no Cleanup
    }
    EXPECT_EQ(gCounts.cleanup, 1);
    EXPECT_EQ(gCounts.destroyed, 2);
}

TEST_F(Lifecycle, FailedOpenAnswersAStatusAndCloseStillFreesTheRecord) {
    // Makes TestEffect's constructor throw, so open reports kAUUnexpectedExceptionErr and no
    // object is attached to the record.
    TestEffect::sThrowInConstructor = true;
    TestUnit unit;
    EXPECT_EQ(unit.openStatus, kAUUnexpectedExceptionErr);
    EXPECT_EQ(ComponentBase::ObjectOfRecord(unit.plugin), nullptr);
    // Methods of a record without a unit answer an error instead of touching memory.
    EXPECT_EQ(unit.Initialize(), kAudio_ParamError);
    // No TestEffect was ever built, so nothing was destroyed.
    EXPECT_EQ(gCounts.destroyed, 0);
}  // Close frees the record (checked by the sanitizer build)

TEST_F(Lifecycle, LookupServesTheUnitSelectorsAndNothingElse) {
    TestUnit unit;
    // The thirteen selectors that Lookup must return an entry for; notServed lists selectors for
    // which it returns null, including the unused value 0x7F.
    const SInt16 served[] = {kAudioUnitInitializeSelect,
                             kAudioUnitUninitializeSelect,
                             kAudioUnitGetPropertyInfoSelect,
                             kAudioUnitGetPropertySelect,
                             kAudioUnitSetPropertySelect,
                             kAudioUnitGetParameterSelect,
                             kAudioUnitSetParameterSelect,
                             kAudioUnitResetSelect,
                             kAudioUnitAddPropertyListenerSelect,
                             kAudioUnitRemovePropertyListenerSelect,
                             kAudioUnitRenderSelect,
                             kAudioUnitScheduleParametersSelect,
                             kAudioUnitRemovePropertyListenerWithUserDataSelect};
    for (SInt16 selector : served) EXPECT_NE(unit.plugin->Lookup(selector), nullptr) << selector;
    const SInt16 notServed[] = {kAudioUnitAddRenderNotifySelect, kAudioUnitComplexRenderSelect, kAudioUnitProcessSelect,
                                0x7F};
    for (SInt16 selector : notServed) EXPECT_EQ(unit.plugin->Lookup(selector), nullptr) << selector;
}

// ----- Component Manager entry -----

struct EntryCall {
    // Views the zeroed storage as a ComponentParameters block, with room past the struct for up to
    // 8 long arguments.
    ComponentParameters* params() { return reinterpret_cast<ComponentParameters*>(storage); }
    EntryCall(SInt16 what, std::initializer_list<long> args) {
        params()->what = what;
        // paramSize is the byte size of the arguments; for example, five arguments with an 8-byte
        // long give 40.
        params()->paramSize = UInt8(args.size() * sizeof(long));
        int i = 0;
        // Arguments are stored in the order given, continuing past the struct's declared array
        // into the extra storage.
        for (long arg : args) params()->params[i++] = arg;
    }
    // Aligned for long so that the argument slots can be written as longs.
    alignas(long) unsigned char storage[sizeof(ComponentParameters) + 8 * sizeof(long)] = {};
};

TEST_F(Lifecycle, ComponentEntryOpensServesAndClosesAUnit) {
    int token = 0;
    TestEffect* effect = nullptr;
    // Open takes the instance handle (here the address of token), where to store the new object,
    // and the component description.
    EntryCall open(kComponentOpenSelect, {long(&token), long(&effect), long(&kTestDescription)});
    // The object argument is null because no object exists before open.
    ASSERT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(open.params(), nullptr), noErr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetComponentInstance(), reinterpret_cast<AudioComponentInstance>(&token));
    EXPECT_EQ(effect->GetComponentDescription().componentSubType, kTestSubType);

    EntryCall version(kComponentVersionSelect, {});
    // Version answers its value directly as the return, not as a status.
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(version.params(), effect), 0x10102);
    EntryCall canRender(kComponentCanDoSelect, {kAudioUnitRenderSelect});
    // CanDo answers 1 for a served selector and 0 for one that Lookup does not serve.
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(canRender.params(), effect), 1);
    EntryCall canProcess(kComponentCanDoSelect, {kAudioUnitProcessSelect});
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(canProcess.params(), effect), 0);

    // Arguments in call order, a float as its bits.
    const Float32 half = 0.5f;
    UInt32 halfBits = 0;
    std::memcpy(&halfBits, &half, sizeof half);
    // Every slot is a long, so the float travels as its bits; the final 0 is the buffer offset.
    EntryCall set(kAudioUnitSetParameterSelect, {0, kAudioUnitScope_Global, 0, long(halfBits), 0});
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(set.params(), effect), noErr);
    Float32 value = 0;
    // The result is written through the address passed as the last argument.
    EntryCall get(kAudioUnitGetParameterSelect, {0, kAudioUnitScope_Global, 0, long(&value)});
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(get.params(), effect), noErr);
    EXPECT_EQ(value, 0.5f);

    Float64 latency = 0;
    UInt32 size = sizeof latency;
    // GetProperty takes the data address and a size in and out, which starts at sizeof(Float64).
    EntryCall getLatency(kAudioUnitGetPropertySelect,
                         {kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, long(&latency), long(&size)});
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(getLatency.params(), effect), noErr);
    EXPECT_DOUBLE_EQ(latency, 0.01);

    EntryCall init(kAudioUnitInitializeSelect, {});
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(init.params(), effect), noErr);
    EntryCall unknown(0x7F, {});
    // A selector with no entry answers badComponentSelector.
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(unknown.params(), effect), OSStatus(badComponentSelector));

    EntryCall close(kComponentCloseSelect, {});
    // Closing an initialised unit runs Cleanup and then destroys the object, matching the scoped
    // TestUnit test.
    EXPECT_EQ(ComponentEntryPoint<TestEffect>::Dispatch(close.params(), effect), noErr);
    EXPECT_EQ(gCounts.cleanup, 1);
    EXPECT_EQ(gCounts.destroyed, 1);
}

}  // namespace
