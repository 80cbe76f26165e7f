// The render path through the toolbox into the test effect bundle makes no allocation, takes no
// lock and makes no system call, with scheduled parameter changes and the input callback included.
#include "TestEffectHost.h"

#include <QSDRealtimeChecker.h>

#include <gtest/gtest.h>

using namespace qsd::test;
namespace fx = qsd::test::effect;

namespace {

TEST(AudioUnitRealtimeTest, RenderMakesNoAllocationLockOrSystemCall) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    struct Case {
        UInt32 inputs, outputs;
        bool hostBuffers;
    };
    for (const Case c : {Case{1, 1, true}, Case{1, 2, false}, Case{2, 2, true}, Case{2, 2, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.inputs << "->" << c.outputs << (c.hostBuffers ? " host" : " unit") << " buffers");
        TestEffectHost host;
        ASSERT_NE(host.unit, nullptr);
        ASSERT_EQ(host.configure(c.inputs, c.outputs), noErr);
        ASSERT_EQ(host.setParameter(fx::kLatency, 100.0f), noErr);
        host.setInput(Signal(c.inputs, std::vector<Float32>(4096, 0.25f)));
        BufferList out(c.outputs, TestEffectHost::kMaxFrames);
        ASSERT_EQ(host.renderInto(out, TestEffectHost::kMaxFrames, c.hostBuffers), noErr);  // warm-up

        AudioUnitParameterEvent events[2] = {};
        for (UInt32 i = 0; i < 2; ++i) {
            events[i].scope = kAudioUnitScope_Global;
            events[i].parameter = fx::kGain;
            events[i].eventType = kParameterEvent_Immediate;
            events[i].eventValues.immediate.bufferOffset = 100 + 200 * i;
            events[i].eventValues.immediate.value = -3.0f * Float32(i + 1);
        }
        OSStatus scheduled = noErr, rendered = noErr;
        RealtimeScope scope;
        for (int block = 0; block < 4; ++block) {
            scheduled |= AudioUnitScheduleParameters(host.unit, events, 2);
            rendered |= host.renderInto(out, TestEffectHost::kMaxFrames, c.hostBuffers);
        }
        scope.stop();
        EXPECT_EQ(scheduled, noErr);
        EXPECT_EQ(rendered, noErr);
        EXPECT_TRUE(scope.clean()) << scope.describe();
    }
}

}  // namespace
