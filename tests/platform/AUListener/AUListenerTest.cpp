// Parameter and event listeners on the test effect: delivery on the run loop, the sender rule,
// gestures, coalescing and disposal.
#include <AudioToolbox/AudioToolbox.h>
#include <Foundation/Foundation.h>

#include "QSDTestEffectIDs.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qsd::test;

struct Heard {
    std::vector<std::string> lines;
};

void onParameter(void* refCon, void* object, const AudioUnitParameter* parameter, AudioUnitParameterValue value) {
    static_cast<Heard*>(refCon)->lines.push_back("p" + std::to_string(parameter->mParameterID) + "=" +
                                                 std::to_string((int)value) + (object ? " obj" : ""));
}

void onEvent(void* refCon, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
    const char* kinds[] = {"value", "begin", "end", "property"};
    static_cast<Heard*>(refCon)->lines.push_back(std::string(kinds[event->mEventType]) + " p" +
                                                 std::to_string(event->mArgument.mParameter.mParameterID) + "=" +
                                                 std::to_string((int)value));
}

class AUListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSDAudioComponentSetSearchPath(QSD_TEST_COMPONENTS_DIR);
        const AudioComponentDescription desc{effect::kType, effect::kSubtype, effect::kManufacturer, 0, 0};
        AudioComponent component = AudioComponentFindNext(nullptr, &desc);
        ASSERT_TRUE(component);
        ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    }
    void TearDown() override {
        if (unit) AudioComponentInstanceDispose(unit);
    }
    AudioUnitParameter parameter(AudioUnitParameterID id) const { return {unit, id, kAudioUnitScope_Global, 0}; }
    void run() { NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.01); }

    QSDScopedManualClock clock;
    AudioUnit unit = nullptr;
    Heard heard;
};

TEST_F(AUListenerTest, ChangesArriveOnTheRunLoopWithTheValueAtNotifyTime) {
    AUParameterListenerRef listener = nullptr;
    ASSERT_EQ(AUListenerCreate(onParameter, &heard, nullptr, kCFRunLoopDefaultMode, 0, &listener), noErr);
    const AudioUnitParameter gain = parameter(effect::kGain);
    ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &gain), noErr);
    int viewObject = 0;
    ASSERT_EQ(AUParameterSet(listener, &viewObject, &gain, -6, 0), noErr);
    EXPECT_TRUE(heard.lines.empty()) << "asynchronous";
    std::thread host([&] { AUParameterSet(nullptr, nullptr, &gain, -12, 0); });
    host.join();
    run();
    // Registered without an object: its own set (sent with an object) comes back too.
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"p1=-6", "p1=-12"}));
    const AudioUnitParameter mode = parameter(effect::kMode);
    AUParameterSet(nullptr, nullptr, &mode, 1, 0);  // not registered
    run();
    EXPECT_EQ(heard.lines.size(), 2u);
    AUListenerRemoveParameter(listener, nullptr, &gain);
    AUParameterSet(nullptr, nullptr, &gain, 0, 0);
    run();
    EXPECT_EQ(heard.lines.size(), 2u);
    EXPECT_EQ(AUListenerDispose(listener), noErr);
    EXPECT_EQ(AUListenerDispose(listener), kAudio_ParamError);
}

TEST_F(AUListenerTest, OwnSetsAreSkippedOnlyWhenListenerAndObjectBothMatch) {
    int view = 0, other = 0;
    AUParameterListenerRef listener = nullptr, second = nullptr;
    AUListenerCreate(onParameter, &heard, nullptr, kCFRunLoopDefaultMode, 0, &listener);
    AUListenerCreate(onParameter, &heard, nullptr, kCFRunLoopDefaultMode, 0, &second);
    const AudioUnitParameter gain = parameter(effect::kGain);
    AUListenerAddParameter(listener, &view, &gain);
    struct Case {
        AUParameterListenerRef sender;
        void* object;
        bool heard;
    } cases[] = {{listener, &view, false},
                 {listener, &other, true},
                 {listener, nullptr, true},
                 {second, &view, true},
                 {nullptr, &view, true}};
    for (const Case& c : cases) {
        heard.lines.clear();
        AUParameterListenerNotify(c.sender, c.object, &gain);
        run();
        EXPECT_EQ(heard.lines.size(), c.heard ? 1u : 0u) << (c.sender == listener) << (c.object == &view);
    }
    AUListenerDispose(listener);
    AUListenerDispose(second);
}

TEST_F(AUListenerTest, GesturesBracketValueChangesInOrderAndAnyParameterRegistrations) {
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(onEvent, &heard, nullptr, kCFRunLoopDefaultMode, 0, 0, &listener), noErr);
    AudioUnitEvent event{};
    for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
                                    kAudioUnitEvent_EndParameterChangeGesture}) {
        event.mEventType = type;
        event.mArgument.mParameter = parameter(kAUParameterListener_AnyParameter);
        AUEventListenerAddEventType(listener, nullptr, &event);
    }
    const AudioUnitParameter gain = parameter(effect::kGain);
    event.mArgument.mParameter = gain;
    event.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
    AUEventListenerNotify(nullptr, nullptr, &event);
    AUParameterSet(nullptr, nullptr, &gain, -3, 0);
    AUParameterSet(nullptr, nullptr, &gain, -4, 0);
    event.mEventType = kAudioUnitEvent_EndParameterChangeGesture;
    AUEventListenerNotify(nullptr, nullptr, &event);
    run();
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"begin p1=0", "value p1=-3", "value p1=-4", "end p1=-4"}));
    AUListenerDispose(listener);
}

TEST_F(AUListenerTest, AnIntervalCoalescesValueChangesOfOneParameter) {
    AUParameterListenerRef listener = nullptr;
    AUListenerCreate(onParameter, &heard, nullptr, kCFRunLoopDefaultMode, 0.05f, &listener);
    const AudioUnitParameter gain = parameter(effect::kGain), latency = parameter(effect::kLatency);
    AUListenerAddParameter(listener, nullptr, &gain);
    AUListenerAddParameter(listener, nullptr, &latency);
    for (int v : {-1, -2, -3}) AUParameterSet(nullptr, nullptr, &gain, (float)v, 0);
    AUParameterSet(nullptr, nullptr, &latency, 64, 0);
    run();
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"p1=-3", "p3=64"}));
    AUListenerDispose(listener);
}

TEST_F(AUListenerTest, DisposeDropsPendingEventsAndBadArgumentsFail) {
    AUParameterListenerRef listener = nullptr;
    AUListenerCreate(onParameter, &heard, nullptr, kCFRunLoopDefaultMode, 0, &listener);
    const AudioUnitParameter gain = parameter(effect::kGain);
    AUListenerAddParameter(listener, nullptr, &gain);
    AUParameterSet(nullptr, nullptr, &gain, -5, 0);
    AUListenerDispose(listener);
    run();
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_EQ(AUListenerCreate(nullptr, &heard, nullptr, kCFRunLoopDefaultMode, 0, &listener), kAudio_ParamError);
    EXPECT_EQ(AUListenerAddParameter(listener, nullptr, &gain), kAudio_ParamError) << "disposed";
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, nullptr), kAudio_ParamError);
    const AudioUnitParameter missing = parameter(99);
    EXPECT_NE(AUParameterSet(nullptr, nullptr, &missing, 1, 0), noErr) << "the unit refuses: nothing is sent";
}

}  // namespace
