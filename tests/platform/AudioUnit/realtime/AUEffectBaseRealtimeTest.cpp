// The render path makes no allocation, takes no lock and makes no system call: every layout,
// bypass, scheduled-parameter slicing and a listener notified from inside the render.
#include "../TestEffect.h"

#include <QSDRealtimeChecker.h>

using namespace autest;

namespace {

constexpr UInt32 kFrames = 256;

void ListenerOnRenderThread(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++*static_cast<int*>(refCon);
}

TEST(AUEffectBaseRealtime, RenderIsFreeOfAllocationLocksAndSystemCalls) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    const struct {
        UInt32 in, out;
        bool inPlace, hostMemory, bypass, schedule;
    } cases[] = {
        {2, 2, true, true, false, false}, {2, 2, true, false, false, true}, {2, 2, false, false, false, true},
        {1, 2, true, false, false, true}, {1, 2, true, true, true, false},  {2, 2, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.in << "->" << c.out << " inPlace " << c.inPlace << " hostMemory "
                                          << c.hostMemory << " bypass " << c.bypass << " schedule " << c.schedule);
        TestUnit unit;
        RampSource source;
        ASSERT_EQ(unit.SetChannels(c.in, c.out), noErr);
        const UInt32 inPlace = c.inPlace, bypass = c.bypass;
        ASSERT_EQ(unit.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace), noErr);
        ASSERT_EQ(unit.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, bypass), noErr);
        ASSERT_EQ(source.AttachTo(unit), noErr);
        int notified = 0;
        auto add = unit.method<AudioUnitAddPropertyListenerProc>(kAudioUnitAddPropertyListenerSelect);
        ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &ListenerOnRenderThread, &notified), noErr);
        unit.effect().notifyLatencyInRender = true;
        ASSERT_EQ(unit.Initialize(), noErr);

        std::vector<AudioUnitParameterEvent> events;
        for (UInt32 offset : {0u, 17u, 100u, 255u}) {
            AudioUnitParameterEvent event{};
            event.scope = kAudioUnitScope_Global;
            event.eventType = kParameterEvent_Immediate;
            event.eventValues.immediate = {offset, 0.5f};
            events.push_back(event);
        }
        HostBuffers io(c.out, kFrames, c.hostMemory);
        auto render = unit.method<AudioUnitRenderProc>(kAudioUnitRenderSelect);
        auto schedule = unit.method<AudioUnitScheduleParametersProc>(kAudioUnitScheduleParametersSelect);
        auto setParameter = unit.method<AudioUnitSetParameterProc>(kAudioUnitSetParameterSelect);
        const AudioTimeStamp time = {};

        qsd::test::RealtimeScope scope;
        for (int block = 0; block < 4; ++block) {
            if (c.schedule) {
                ASSERT_EQ(schedule(unit.plugin, events.data(), UInt32(events.size())), noErr);
            }
            ASSERT_EQ(setParameter(unit.plugin, 0, kAudioUnitScope_Global, 0, 1.5f, 0), noErr);
            AudioUnitRenderActionFlags flags = 0;
            ASSERT_EQ(render(unit.plugin, &flags, &time, 0, kFrames, io.list()), noErr);
        }
        scope.stop();
        EXPECT_TRUE(scope.clean()) << scope.describe();
        if (!c.bypass) {
            EXPECT_GT(notified, 0);
            EXPECT_EQ(unit.effect().numCalls, c.schedule ? 16u : 4u);
        }
    }
}

}  // namespace
