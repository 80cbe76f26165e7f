// Input through a connection to another unit (property 1). The SDK pulls a connected unit through
// the host library's AudioUnitRender, which this test executable provides in its place.
#include "TestEffect.h"

using namespace autest;

namespace {

struct PulledCall {
    AudioUnit unit = nullptr;
    UInt32 bus = 0;
    UInt32 frames = 0;
    int count = 0;
};
PulledCall gPulled;

}  // namespace

extern "C" OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                    UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    gPulled.unit = inUnit;
    gPulled.bus = inOutputBusNumber;
    gPulled.frames = inNumberFrames;
    ++gPulled.count;
    for (UInt32 ch = 0; ch < ioData->mNumberBuffers; ++ch)
        for (UInt32 i = 0; i < inNumberFrames; ++i) static_cast<Float32*>(ioData->mBuffers[ch].mData)[i] = -1.0f;
    return noErr;
}

namespace {

TEST(InputConnection, RenderPullsTheConnectedUnitAndACallbackReplacesIt) {
    gPulled = {};
    TestUnit unit;
    ASSERT_EQ(unit.Initialize(), noErr);
    int upstreamToken = 0;
    const AudioUnitConnection connection = {reinterpret_cast<AudioUnit>(&upstreamToken), 3, 0};
    ASSERT_EQ(unit.Set(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, connection), noErr);
    AudioUnitConnection back{};
    ASSERT_EQ(unit.Get(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, back), noErr);
    EXPECT_EQ(back.sourceAudioUnit, connection.sourceAudioUnit);
    EXPECT_EQ(back.sourceOutputNumber, 3u);

    HostBuffers io(2, 32, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, 32, io.list()), noErr);
    EXPECT_EQ(gPulled.count, 1);
    EXPECT_EQ(gPulled.unit, connection.sourceAudioUnit);
    EXPECT_EQ(gPulled.bus, 3u);
    EXPECT_EQ(gPulled.frames, 32u);
    EXPECT_EQ(io.channel(1)[31], -1.0f);

    // A render callback replaces the connection.
    RampSource source;
    ASSERT_EQ(source.AttachTo(unit), noErr);
    ASSERT_EQ(unit.Render(&flags, 32, io.list()), noErr);
    EXPECT_EQ(gPulled.count, 1);
    EXPECT_EQ(source.pulls, 1u);
    ASSERT_EQ(unit.Get(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, back), noErr);
    EXPECT_EQ(back.sourceAudioUnit, nullptr);

    // Clearing the callback leaves the unit without input.
    ASSERT_EQ(unit.SetProperty(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, nullptr, 0), noErr);
    EXPECT_EQ(unit.Render(&flags, 32, io.list()), kAudioUnitErr_NoConnection);
}

TEST(InputConnection, DisconnectingLeavesTheUnitWithoutInput) {
    gPulled = {};
    TestUnit unit;
    ASSERT_EQ(unit.Initialize(), noErr);
    int upstreamToken = 0;
    ASSERT_EQ(unit.Set(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                       AudioUnitConnection{reinterpret_cast<AudioUnit>(&upstreamToken), 0, 0}),
              noErr);
    ASSERT_EQ(unit.Set(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, AudioUnitConnection{}), noErr);
    HostBuffers io(2, 32, true);
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(unit.Render(&flags, 32, io.list()), kAudioUnitErr_NoConnection);
    EXPECT_EQ(gPulled.count, 0);
}

}  // namespace
