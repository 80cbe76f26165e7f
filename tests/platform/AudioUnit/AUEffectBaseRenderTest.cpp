// The effect render path: refusals, buffer layouts (in place or not, host or unit buffers), bypass,
// scheduled-parameter slicing and the denormal mode during processing.
#include "TestEffect.h"

using namespace autest;

namespace {

// 64 frames is well below the default limit of 1156 frames per render.
constexpr UInt32 kFrames = 64;

class Render : public ::testing::Test {
protected:
    void SetUp() override { gCounts = {}; }

    // Opens a unit with the given layout and a ramp source, initialised.
    void Prepare(UInt32 in, UInt32 out, bool inPlace = true) {
        ASSERT_EQ(unit.SetChannels(in, out), noErr);
        // The bool becomes 1 or 0, the value the property takes.
        const UInt32 flag = inPlace;
        ASSERT_EQ(unit.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, flag), noErr);
        ASSERT_EQ(source.AttachTo(unit), noErr);
        ASSERT_EQ(unit.Initialize(), noErr);
    }

    TestUnit unit;
    RampSource source;
};

TEST_F(Render, RefusesUninitialisedUnitsTooManyFramesAndMissingInput) {
    // 2048-frame buffers are large enough that the 1156- and 1157-frame renders below are judged
    // by the frame limit alone.
    HostBuffers io(2, 2048, true);
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(unit.Render(&flags, kFrames, io.list()), kAudioUnitErr_Uninitialized);

    ASSERT_EQ(unit.Initialize(), noErr);
    // With no source attached, the render fails for lack of input.
    EXPECT_EQ(unit.Render(&flags, kFrames, io.list()), kAudioUnitErr_NoConnection);  // no source yet

    ASSERT_EQ(source.AttachTo(unit), noErr);
    EXPECT_EQ(unit.Render(&flags, 1156, io.list()), noErr);
    EXPECT_EQ(unit.Render(&flags, 1157, io.list()), kAudioUnitErr_TooManyFramesToProcess);
    // Of the renders so far, only the 1156-frame one reached processing.
    EXPECT_EQ(unit.effect().numCalls, 1u);

    // A buffer list of the wrong width, or buffers too small for the frame count.
    HostBuffers mono(1, kFrames, true);
    // A one-buffer list for two output channels and 16-frame buffers for a 64-frame render are
    // both refused before processing.
    EXPECT_EQ(unit.Render(&flags, kFrames, mono.list()), kAudio_ParamError);
    HostBuffers small(2, 16, true);
    EXPECT_EQ(unit.Render(&flags, kFrames, small.list()), kAudio_ParamError);
    EXPECT_EQ(unit.effect().numCalls, 1u);
}

TEST_F(Render, TheMaximumFramesPropertySetsTheLimit) {
    const UInt32 maxFrames = 100;
    // Set before Prepare because the limit cannot change once the unit is initialised.
    ASSERT_EQ(unit.Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames), noErr);
    Prepare(2, 2);
    HostBuffers io(2, 128, true);
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(unit.Render(&flags, 100, io.list()), noErr);
    EXPECT_EQ(unit.Render(&flags, 101, io.list()), kAudioUnitErr_TooManyFramesToProcess);
    // The unit's own buffers are sized for the limit: a render with unit buffers fills all of it.
    HostBuffers own(2, 100, false);
    ASSERT_EQ(unit.Render(&flags, 100, own.list()), noErr);
    EXPECT_EQ(own.channel(1)[99], RampSource::Expected(1, 99));
}

TEST_F(Render, BufferLayoutFollowsInPlaceFlagChannelCountsAndHostBuffers) {
    // expectAliased says whether processing sees the same pointer for input and output channel 0;
    // in the cases listed, that holds only for in-place processing with equal channel counts.
    struct Case {
        UInt32 in, out;
        bool inPlace;
        bool hostMemory;
        bool expectAliased;
    } cases[] = {
        {2, 2, true, true, true},    {2, 2, true, false, true}, {1, 1, true, true, true},   {2, 2, false, true, false},
        {2, 2, false, false, false}, {1, 2, true, true, false}, {1, 2, true, false, false}, {1, 2, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.in << "->" << c.out << " inPlace " << c.inPlace << " hostMemory " << c.hostMemory);
        TestUnit fresh;
        RampSource ramp;
        ASSERT_EQ(fresh.SetChannels(c.in, c.out), noErr);
        const UInt32 flag = c.inPlace;
        ASSERT_EQ(fresh.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, flag), noErr);
        ASSERT_EQ(ramp.AttachTo(fresh), noErr);
        ASSERT_EQ(fresh.Initialize(), noErr);
        // A gain of 2 makes every output sample twice the ramp, which shows that processing ran on
        // the right input.
        ASSERT_EQ(fresh.SetParameter(0, 2.0f), noErr);

        HostBuffers io(c.out, kFrames, c.hostMemory);
        void* hostBuffer0 = io.list()->mBuffers[0].mData;
        // Starts with OutputIsSilence set, so the check below shows that a real render clears it.
        AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
        ASSERT_EQ(fresh.Render(&flags, kFrames, io.list()), noErr);
        EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);

        ASSERT_EQ(fresh.effect().numCalls, 1u);
        const ProcessCall& call = fresh.effect().calls[0];
        EXPECT_EQ(call.frames, kFrames);
        EXPECT_EQ(call.inBuffers, c.in);
        EXPECT_EQ(call.outBuffers, c.out);
        EXPECT_EQ(call.in0 == call.out0, c.expectAliased);
        if (c.hostMemory) {
            // Output lands in the host's buffers, which stay the ones the host gave.
            EXPECT_EQ(io.list()->mBuffers[0].mData, hostBuffer0);
            EXPECT_EQ(call.out0, hostBuffer0);
        }
        if (c.out == 2) {
            EXPECT_NE(call.out0, call.out1);
        }
        for (UInt32 ch = 0; ch < c.out; ++ch) {
            ASSERT_NE(io.channel(ch), nullptr);
            EXPECT_EQ(io.list()->mBuffers[ch].mDataByteSize, kFrames * sizeof(Float32));
            // An output channel beyond the inputs reads the last input; for 1->2, channel 1 uses
            // min(1, 0) = 0.
            const UInt32 inCh = std::min(ch, c.in - 1);
            for (UInt32 i : {0u, 1u, kFrames - 1})
                EXPECT_EQ(io.channel(ch)[i], 2.0f * RampSource::Expected(inCh, i))
                    << "channel " << ch << " frame " << i;
        }
    }
}

TEST_F(Render, InPlaceWithHostBuffersPullsInputStraightIntoThem) {
    Prepare(2, 2, true);
    HostBuffers io(2, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    // The source filled the host's output buffer directly, with no intermediate buffer.
    EXPECT_EQ(source.lastBuffer0, io.list()->mBuffers[0].mData);
}

TEST_F(Render, BypassPassesInputThroughWithoutProcessingAndClearingItResets) {
    Prepare(1, 2, true);
    // A gain of 3 would make processed samples differ from the source, so pass-through is visible.
    ASSERT_EQ(unit.SetParameter(0, 3.0f), noErr);
    const UInt32 on = 1, off = 0;
    ASSERT_EQ(unit.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on), noErr);
    UInt32 bypass = 0;
    ASSERT_EQ(unit.Get(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, bypass), noErr);
    EXPECT_EQ(bypass, 1u);

    HostBuffers io(2, kFrames, false);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    EXPECT_EQ(unit.effect().numCalls, 0u);
    // The second channel of a 1->2 unit repeats the first.
    for (UInt32 ch = 0; ch < 2; ++ch)
        for (UInt32 i : {0u, 5u, kFrames - 1}) EXPECT_EQ(io.channel(ch)[i], RampSource::Expected(0, i));

    ASSERT_EQ(gCounts.reset, 0);
    // Clearing bypass on an initialised unit resets the effect once.
    ASSERT_EQ(unit.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off), noErr);
    EXPECT_EQ(gCounts.reset, 1);
    HostBuffers again(2, kFrames, false);
    ASSERT_EQ(unit.Render(&flags, kFrames, again.list()), noErr);
    EXPECT_EQ(unit.effect().numCalls, 1u);
    // Processing is back: channel 1 of the 1->2 unit is 3 times input channel 0.
    EXPECT_EQ(again.channel(1)[3], 3.0f * RampSource::Expected(0, 3));
}

TEST_F(Render, BypassInPlaceLeavesTheBuffersAsTheyAre) {
    Prepare(2, 2, true);
    const UInt32 on = 1;
    ASSERT_EQ(unit.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on), noErr);
    HostBuffers io(2, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    // In-place bypass leaves each channel holding its own input ramp.
    for (UInt32 ch = 0; ch < 2; ++ch) EXPECT_EQ(io.channel(ch)[7], RampSource::Expected(ch, 7));
}

TEST_F(Render, ClearingBypassOnAnUninitialisedUnitDoesNotReset) {
    const UInt32 on = 1, off = 0;
    ASSERT_EQ(unit.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on), noErr);
    ASSERT_EQ(unit.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off), noErr);
    // The unit is uninitialised, so clearing bypass does not reset it.
    EXPECT_EQ(gCounts.reset, 0);
}

TEST_F(Render, InPlacePropertyReadsBackAndTakesEffectAtTheNextRender) {
    Prepare(2, 2, true);
    UInt32 inPlace = 0;
    ASSERT_EQ(unit.Get(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace), noErr);
    EXPECT_EQ(inPlace, 1u);
    HostBuffers io(2, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    const UInt32 off = 0;
    ASSERT_EQ(unit.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, off), noErr);
    // The new flag applies without re-initialising: the second call gets separate input and output
    // buffers.
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    ASSERT_EQ(unit.effect().numCalls, 2u);
    EXPECT_EQ(unit.effect().calls[0].in0, unit.effect().calls[0].out0);
    EXPECT_NE(unit.effect().calls[1].in0, unit.effect().calls[1].out0);
}

TEST_F(Render, ScheduledParametersSplitTheBufferAtTheirOffsets) {
    Prepare(2, 2, false);
    // Builds a global immediate event for one parameter at a frame offset.
    auto immediate = [](AudioUnitParameterID id, UInt32 offset, Float32 value) {
        AudioUnitParameterEvent event{};
        event.scope = kAudioUnitScope_Global;
        event.parameter = id;
        event.eventType = kParameterEvent_Immediate;
        event.eventValues.immediate.bufferOffset = offset;
        event.eventValues.immediate.value = value;
        return event;
    };
    // Given out of order; one at 0, two at the same offset (the later one wins), one past the end.
    ASSERT_EQ(unit.Schedule({immediate(0, 40, 3.0f), immediate(0, 0, 0.5f), immediate(0, 10, 2.0f),
                             immediate(0, 40, 4.0f), immediate(0, 500, 9.0f)}),
              noErr);
    HostBuffers io(2, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    // Sorted, the offsets are 0, 10, 40 and 500: the event at 0 applies before the first slice,
    // the cuts at 10 and 40 give slices of 10, 30 and 24 frames, and at 40 the value 4.0 replaces
    // 3.0.
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);

    const TestEffect& effect = unit.effect();
    ASSERT_EQ(effect.numCalls, 3u);
    const struct {
        UInt32 start, frames;
        Float32 gain;
    } slices[] = {{0, 10, 0.5f}, {10, 30, 2.0f}, {40, 24, 4.0f}};
    for (size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(effect.calls[s].frames, slices[s].frames);
        EXPECT_EQ(effect.calls[s].gain, slices[s].gain);
        // Each slice writes at the buffer start plus the slice's first frame, so the slices fill
        // one buffer in order.
        EXPECT_EQ(effect.calls[s].out0, static_cast<Float32*>(io.list()->mBuffers[0].mData) + slices[s].start);
        EXPECT_EQ(effect.calls[s].out1, static_cast<Float32*>(io.list()->mBuffers[1].mData) + slices[s].start);
        const UInt32 i = slices[s].start;
        EXPECT_EQ(io.channel(1)[i], slices[s].gain * RampSource::Expected(1, i));
    }
    // The event beyond the buffer still took effect, after the last slice.
    Float32 gain = 0;
    ASSERT_EQ(unit.GetParameter(0, gain), noErr);
    EXPECT_EQ(gain, 9.0f);

    // Events are consumed: the next render is one slice.
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    EXPECT_EQ(effect.numCalls, 4u);
    EXPECT_EQ(effect.calls[3].frames, kFrames);
}

TEST_F(Render, RampedEventsApplyTheirStartValueFromTheirStart) {
    Prepare(1, 1);
    AudioUnitParameterEvent ramp{};
    ramp.scope = kAudioUnitScope_Global;
    ramp.parameter = 0;
    ramp.eventType = kParameterEvent_Ramped;
    // A ramp is start offset, duration, start value and end value; starting at -5, this one
    // applies its start value of 0.25 from frame 0.
    ramp.eventValues.ramp = {-5, 20, 0.25f, 1.0f};  // starts before this buffer
    AudioUnitParameterEvent later = ramp;
    later.eventValues.ramp = {16, 8, 1.5f, 3.0f};
    ASSERT_EQ(unit.Schedule({ramp, later}), noErr);
    HostBuffers io(1, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    ASSERT_EQ(unit.effect().numCalls, 2u);
    // The later ramp cuts the buffer at 16 frames, and each slice gets its ramp's start value as a
    // constant gain.
    EXPECT_EQ(unit.effect().calls[0].frames, 16u);
    EXPECT_EQ(unit.effect().calls[0].gain, 0.25f);
    EXPECT_EQ(unit.effect().calls[1].gain, 1.5f);
}

TEST_F(Render, ScheduleRejectsUnknownParametersWithoutKeepingAny) {
    Prepare(1, 1);
    AudioUnitParameterEvent good{};
    good.scope = kAudioUnitScope_Global;
    good.eventType = kParameterEvent_Immediate;
    good.eventValues.immediate = {8, 2.0f};
    AudioUnitParameterEvent bad = good;
    // An id equal to the parameter count is one past the last parameter.
    bad.parameter = TestEffect::kNumParameters;
    EXPECT_EQ(unit.Schedule({good, bad}), kAudioUnitErr_InvalidParameter);
    HostBuffers io(1, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    // A single call over the whole buffer, with no cut at frame 8, shows that the good event was
    // dropped too.
    EXPECT_EQ(unit.effect().numCalls, 1u);
}

TEST_F(Render, EventsBeyondTheListCapacityApplyAtOnce) {
    Prepare(1, 1);
    std::vector<AudioUnitParameterEvent> events;
    // One event more than the list can hold, all at frame 63, with values 0 up to
    // kMaxScheduledEvents.
    for (UInt32 i = 0; i < AUBase::kMaxScheduledEvents + 1; ++i) {
        AudioUnitParameterEvent event{};
        event.scope = kAudioUnitScope_Global;
        event.parameter = 1;
        event.eventType = kParameterEvent_Immediate;
        event.eventValues.immediate = {kFrames - 1, Float32(i)};
        events.push_back(event);
    }
    ASSERT_EQ(unit.Schedule(events), noErr);
    Float32 value = -1;
    ASSERT_EQ(unit.GetParameter(1, value), noErr);
    EXPECT_EQ(value, Float32(AUBase::kMaxScheduledEvents));  // the overflow event, applied before rendering
    HostBuffers io(1, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    EXPECT_EQ(unit.effect().numCalls, 2u);  // split at frame 63
    // Render applied the kept events in order at frame 63, so the last one overwrote the overflow
    // value.
    ASSERT_EQ(unit.GetParameter(1, value), noErr);
    EXPECT_EQ(value, Float32(AUBase::kMaxScheduledEvents - 1));  // the last kept event
}

TEST_F(Render, DenormalsAreFlushedDuringProcessingAndTheModeIsRestored) {
#if defined(__x86_64__)
    Prepare(1, 1);
    // The MXCSR register before rendering, to compare with its value afterwards.
    const unsigned before = _mm_getcsr();
    HostBuffers io(1, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    // flushToZero records the mode that processing saw during its call.
    EXPECT_TRUE(unit.effect().calls[0].flushToZero);
    EXPECT_EQ(_mm_getcsr(), before);
#else
    GTEST_SKIP() << "flush-to-zero is checked on x86-64 only";
#endif
}

TEST_F(Render, SourceReplacingTheBuffersIsCopiedSoInPlaceProcessingNeverWritesIntoThem) {
    // A render callback that fills its own arrays with 1.0 on channel 0 and 2.0 on channel 1, and
    // points the list at them instead of the memory it was given.
    struct OwnBuffers {
        Float32 data[2][kFrames];
        static OSStatus Render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                               AudioBufferList* io) {
            auto* self = static_cast<OwnBuffers*>(refCon);
            for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch) {
                for (UInt32 i = 0; i < frames; ++i) self->data[ch][i] = 1.0f + Float32(ch);
                io->mBuffers[ch].mData = self->data[ch];
            }
            return noErr;
        }
    } own;
    ASSERT_EQ(unit.SetChannels(2, 2), noErr);
    const AURenderCallbackStruct callback = {&OwnBuffers::Render, &own};
    // The callback is the unit's input in place of a RampSource.
    ASSERT_EQ(unit.Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback), noErr);
    ASSERT_EQ(unit.Initialize(), noErr);
    ASSERT_EQ(unit.SetParameter(0, 4.0f), noErr);
    HostBuffers io(2, kFrames, true);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(unit.Render(&flags, kFrames, io.list()), noErr);
    // With a gain of 4, channel 1 comes out as 8.0, while the source's array still holds 2.0, so
    // the unit processed a copy rather than the source's memory.
    EXPECT_EQ(own.data[1][0], 2.0f);  // the source's memory is untouched
    EXPECT_EQ(io.channel(1)[0], 8.0f);
}

}  // namespace
