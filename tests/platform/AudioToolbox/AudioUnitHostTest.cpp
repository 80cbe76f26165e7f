// Driving the test effect bundle through the toolbox as a host does: open and close, initialise
// with each channel pair, render through a render callback, bypass, scheduled parameter changes,
// latency and property listeners.
#include "TestEffectHost.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <string>

using namespace qsd::test;
namespace fx = qsd::test::effect;

namespace {

// A ramp is easy to recognise: every sample differs and a delay shows as an offset.
Signal ramp(UInt32 channels, size_t frames) {
    Signal signal(channels, std::vector<Float32>(frames));
    for (UInt32 c = 0; c < channels; ++c)
        for (size_t n = 0; n < frames; ++n) signal[c][n] = Float32(n + 1) / Float32(frames) * (c == 0 ? 1.0f : -0.5f);
    return signal;
}

TEST(AudioUnitHostTest, OpensDescribedUnitAndDisposesItOnce) {
    AudioComponent component = findTestEffect();
    ASSERT_NE(component, nullptr);
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(component, &name), noErr);
    char text[64] = {};
    CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(name);
    EXPECT_STREQ(text, fx::kName);
    UInt32 version = 0;
    EXPECT_EQ(AudioComponentGetVersion(component, &version), noErr);
    EXPECT_EQ(version, fx::kVersion);

    AudioComponentInstance first = nullptr, second = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &first), noErr);
    ASSERT_EQ(AudioComponentInstanceNew(component, &second), noErr);
    EXPECT_NE(first, second);
    EXPECT_EQ(AudioComponentInstanceGetComponent(first), component);

    // Instances are independent.
    EXPECT_EQ(AudioUnitSetParameter(first, fx::kGain, kAudioUnitScope_Global, 0, -7.0f, 0), noErr);
    Float32 gain = 1.0f;
    EXPECT_EQ(AudioUnitGetParameter(second, fx::kGain, kAudioUnitScope_Global, 0, &gain), noErr);
    EXPECT_EQ(gain, 0.0f);

    EXPECT_EQ(AudioComponentInstanceDispose(first), noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(first), kAudio_ParamError);  // already closed
    EXPECT_EQ(AudioComponentInstanceDispose(second), noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioComponentInstanceNew(component, nullptr), kAudio_ParamError);
}

TEST(AudioUnitHostTest, CallsOnANullUnitAnswerParamError) {
    Float32 value = 0;
    UInt32 size = 0;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus statuses[] = {
        AudioUnitInitialize(nullptr),
        AudioUnitUninitialize(nullptr),
        AudioUnitReset(nullptr, kAudioUnitScope_Global, 0),
        AudioUnitGetParameter(nullptr, 0, kAudioUnitScope_Global, 0, &value),
        AudioUnitSetParameter(nullptr, 0, kAudioUnitScope_Global, 0, 0.0f, 0),
        AudioUnitGetPropertyInfo(nullptr, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &size, nullptr),
        AudioUnitGetProperty(nullptr, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &value, &size),
        AudioUnitSetProperty(nullptr, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &value, 4),
        AudioUnitRender(nullptr, &flags, nullptr, 0, 16, nullptr),
        AudioUnitScheduleParameters(nullptr, nullptr, 0),
        AudioUnitAddPropertyListener(nullptr, 0, nullptr, nullptr),
        AudioUnitRemovePropertyListenerWithUserData(nullptr, 0, nullptr, nullptr),
    };
    for (OSStatus status : statuses) EXPECT_EQ(status, kAudio_ParamError);
}

TEST(AudioUnitHostTest, InitializesOnlyWithSupportedChannelPairs) {
    struct Case {
        UInt32 inputs, outputs;
        OSStatus expected;
    };
    const Case cases[] = {{1, 1, noErr},
                          {1, 2, noErr},
                          {2, 2, noErr},
                          {2, 1, kAudioUnitErr_FormatNotSupported},
                          {1, 3, kAudioUnitErr_FormatNotSupported}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " -> " + std::to_string(c.outputs));
        TestEffectHost host;
        ASSERT_NE(host.unit, nullptr);
        EXPECT_EQ(host.configure(c.inputs, c.outputs), c.expected);
        // A unit that failed to initialise does not render.
        BufferList out(c.outputs, 64);
        EXPECT_EQ(host.renderInto(out, 64),
                  c.expected == noErr ? OSStatus{noErr} : OSStatus{kAudioUnitErr_Uninitialized});
        if (c.expected == noErr) {
            EXPECT_EQ(AudioUnitUninitialize(host.unit), noErr);
            EXPECT_EQ(host.renderInto(out, 64), kAudioUnitErr_Uninitialized);
        }
    }
}

// The same signal, rendered with each channel pair, in place or not, into host buffers or the
// unit's own, comes out delayed and scaled exactly as set.
TEST(AudioUnitHostTest, RendersGainAndDelayForEveryBufferArrangement) {
    struct Case {
        UInt32 inputs, outputs;
        bool inPlace;
        bool hostBuffers;
    };
    const Case cases[] = {
        {1, 1, true, true},  {1, 1, false, true},  {1, 1, true, false}, {2, 2, true, true},
        {2, 2, false, true}, {2, 2, false, false}, {1, 2, true, true},  {1, 2, true, false},
    };
    constexpr size_t kFrames = 1000;
    constexpr UInt32 kDelay = 37;
    constexpr UInt32 kBlock = 128;
    const Float32 gain = dBToGain(-6.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inputs << "->" << c.outputs << (c.inPlace ? " in place" : " separate")
                                          << (c.hostBuffers ? ", host buffers" : ", unit buffers"));
        TestEffectHost host;
        ASSERT_NE(host.unit, nullptr);
        const UInt32 inPlace = c.inPlace;
        ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0,
                                       &inPlace, sizeof inPlace),
                  noErr);
        ASSERT_EQ(host.configure(c.inputs, c.outputs), noErr);
        ASSERT_EQ(host.setParameter(fx::kGain, -6.0f), noErr);
        ASSERT_EQ(host.setParameter(fx::kLatency, Float32(kDelay)), noErr);
        const Signal input = ramp(c.inputs, kFrames);
        host.setInput(input);
        const Signal output = host.renderAll(kBlock, c.hostBuffers);

        ASSERT_EQ(output.size(), c.outputs);
        EXPECT_EQ(host.inputCallbacks, (kFrames + kBlock - 1) / kBlock);
        for (UInt32 o = 0; o < c.outputs; ++o) {
            const std::vector<Float32>& source = input[std::min(o, c.inputs - 1)];
            for (size_t n = 0; n < kFrames; ++n) {
                const Float32 expected = n < kDelay ? 0.0f : gain * source[n - kDelay];
                ASSERT_NEAR(output[o][n], expected, 1e-6f) << "channel " << o << " frame " << n;
            }
        }
    }
}

TEST(AudioUnitHostTest, BypassPassesInputThroughUntilCleared) {
    TestEffectHost host;
    ASSERT_NE(host.unit, nullptr);
    ASSERT_EQ(host.configure(2, 2), noErr);
    ASSERT_EQ(host.setParameter(fx::kGain, -20.0f), noErr);
    const Signal input = ramp(2, 256);

    const UInt32 on = 1, off = 0;
    ASSERT_EQ(
        AudioUnitSetProperty(host.unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on),
        noErr);
    UInt32 bypass = 0, size = sizeof bypass;
    ASSERT_EQ(
        AudioUnitGetProperty(host.unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, &size),
        noErr);
    EXPECT_EQ(bypass, 1u);
    host.setInput(input);
    EXPECT_EQ(host.renderAll(64), input);

    ASSERT_EQ(
        AudioUnitSetProperty(host.unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &off, sizeof off),
        noErr);
    host.setInput(input);
    const Signal processed = host.renderAll(64);
    const Float32 gain = dBToGain(-20.0f);
    for (UInt32 c = 0; c < 2; ++c)
        for (size_t n = 0; n < input[c].size(); ++n) ASSERT_NEAR(processed[c][n], gain * input[c][n], 1e-6f);
}

// Scheduled events split the buffer: each gain takes effect exactly at its offset.
TEST(AudioUnitHostTest, ScheduledParameterChangesTakeEffectAtTheirOffsets) {
    struct Step {
        UInt32 offset;
        Float32 gainDB;
    };
    const std::vector<std::vector<Step>> cases = {
        {{37, -6.0f}},
        {{0, -12.0f}},
        {{127, 6.0f}},
        {{10, -6.0f}, {90, -20.0f}},
        {{90, -20.0f}, {10, -6.0f}},  // given out of order
    };
    constexpr UInt32 kFrames = 128;
    for (const std::vector<Step>& steps : cases) {
        SCOPED_TRACE(::testing::Message() << steps.size() << " steps, first at " << steps.front().offset);
        TestEffectHost host;
        ASSERT_NE(host.unit, nullptr);
        ASSERT_EQ(host.configure(1, 1), noErr);
        host.setInput({std::vector<Float32>(kFrames, 1.0f)});

        std::vector<AudioUnitParameterEvent> events;
        for (const Step& step : steps) {
            AudioUnitParameterEvent event{};
            event.scope = kAudioUnitScope_Global;
            event.parameter = fx::kGain;
            event.eventType = kParameterEvent_Immediate;
            event.eventValues.immediate.bufferOffset = step.offset;
            event.eventValues.immediate.value = step.gainDB;
            events.push_back(event);
        }
        ASSERT_EQ(AudioUnitScheduleParameters(host.unit, events.data(), UInt32(events.size())), noErr);
        BufferList out(1, kFrames);
        ASSERT_EQ(host.renderInto(out, kFrames), noErr);
        const std::vector<Float32> output = out.contents(kFrames)[0];

        std::vector<Step> sorted = steps;
        std::sort(sorted.begin(), sorted.end(), [](const Step& a, const Step& b) { return a.offset < b.offset; });
        for (UInt32 n = 0; n < kFrames; ++n) {
            Float32 dB = 0.0f;
            for (const Step& step : sorted)
                if (n >= step.offset) dB = step.gainDB;
            ASSERT_NEAR(output[n], dBToGain(dB), 1e-6f) << "frame " << n;
        }
        // The last value stays in the store.
        EXPECT_EQ(host.parameter(fx::kGain), sorted.back().gainDB);
    }
}

// A unit connected to another unit's output pulls its input through the toolbox's AudioUnitRender.
TEST(AudioUnitHostTest, ConnectedUnitPullsItsInputFromTheSourceUnit) {
    TestEffectHost source, sink;
    ASSERT_NE(source.unit, nullptr);
    ASSERT_NE(sink.unit, nullptr);
    ASSERT_EQ(source.configure(1, 1), noErr);
    ASSERT_EQ(source.setParameter(fx::kGain, -6.0f), noErr);
    ASSERT_EQ(source.setParameter(fx::kLatency, 10.0f), noErr);
    std::vector<Float32> impulse(256, 0.0f);
    impulse[0] = 1.0f;
    source.setInput({impulse});

    ASSERT_EQ(sink.setFormats(1, 1), noErr);
    const AudioUnitConnection connection{source.unit, 0, 0};
    ASSERT_EQ(AudioUnitSetProperty(sink.unit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                                   sizeof connection),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(sink.unit), noErr);
    ASSERT_EQ(sink.setParameter(fx::kGain, -6.0f), noErr);
    ASSERT_EQ(sink.setParameter(fx::kLatency, 5.0f), noErr);

    BufferList out(1, 256);
    ASSERT_EQ(sink.renderInto(out, 256), noErr);
    const std::vector<Float32> output = out.contents(256)[0];
    EXPECT_EQ(source.inputCallbacks, 1u);
    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_NEAR(output[n], n == 15 ? dBToGain(-12.0f) : 0.0f, 1e-6f) << "frame " << n;
}

struct ListenerLog {
    AudioUnit unit = nullptr;
    std::vector<AudioUnitPropertyID> ids;
    static void record(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                       AudioUnitElement element) {
        auto* log = static_cast<ListenerLog*>(refCon);
        EXPECT_EQ(unit, log->unit);
        EXPECT_EQ(scope, kAudioUnitScope_Global);
        EXPECT_EQ(element, 0u);
        log->ids.push_back(id);
    }
};

TEST(AudioUnitHostTest, LatencyIsReportedAndAnnouncedToPropertyListeners) {
    TestEffectHost host;
    ASSERT_NE(host.unit, nullptr);
    ASSERT_EQ(host.configure(1, 1), noErr);
    ListenerLog log{host.unit, {}}, other{host.unit, {}};
    ASSERT_EQ(AudioUnitAddPropertyListener(host.unit, kAudioUnitProperty_Latency, &ListenerLog::record, &log), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(host.unit, kAudioUnitProperty_Latency, &ListenerLog::record, &other), noErr);

    auto latency = [&host] {
        Float64 seconds = -1;
        UInt32 size = sizeof seconds;
        EXPECT_EQ(
            AudioUnitGetProperty(host.unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size),
            noErr);
        EXPECT_EQ(size, sizeof(Float64));
        return seconds;
    };
    EXPECT_EQ(latency(), 0.0);
    ASSERT_EQ(host.setParameter(fx::kLatency, 480.0f), noErr);
    EXPECT_DOUBLE_EQ(latency(), 0.01);
    EXPECT_EQ(log.ids, std::vector<AudioUnitPropertyID>{kAudioUnitProperty_Latency});
    ASSERT_EQ(host.setParameter(fx::kLatency, 480.0f), noErr);  // no change, no notification
    EXPECT_EQ(log.ids.size(), 1u);

    // Removal goes by listener and user data: the other registration still hears.
    ASSERT_EQ(
        AudioUnitRemovePropertyListenerWithUserData(host.unit, kAudioUnitProperty_Latency, &ListenerLog::record, &log),
        noErr);
    ASSERT_EQ(host.setParameter(fx::kLatency, 96.0f), noErr);
    EXPECT_EQ(log.ids.size(), 1u);
    EXPECT_EQ(other.ids.size(), 2u);

    // The reported latency is the delay of an impulse through the unit.
    std::vector<Float32> impulse(512, 0.0f);
    impulse[3] = 1.0f;
    host.setInput({impulse});
    const std::vector<Float32> out = host.renderAll(100)[0];
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    EXPECT_EQ(peak - 3, std::lround(latency() * TestEffectHost::kRate));
}

TEST(AudioUnitHostTest, ParameterDescriptionsReachTheHost) {
    TestEffectHost host;
    ASSERT_NE(host.unit, nullptr);
    AudioUnitParameterID ids[8] = {};
    UInt32 size = sizeof ids;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size),
              noErr);
    EXPECT_EQ(size, fx::kNumParameters * sizeof(AudioUnitParameterID));

    AudioUnitParameterInfo info{};
    size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, fx::kMode,
                                   &info, &size),
              noErr);
    EXPECT_STREQ(info.name, "Mode");
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Indexed);
    EXPECT_TRUE(info.flags & kAudioUnitParameterFlag_ValuesHaveStrings);
    if (info.cfNameString && (info.flags & kAudioUnitParameterFlag_CFNameRelease)) CFRelease(info.cfNameString);

    CFArrayRef strings = nullptr;
    size = sizeof strings;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global,
                                   fx::kMode, &strings, &size),
              noErr);
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(CFArrayGetCount(strings), 3);
    char text[32] = {};
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1)), text, sizeof text,
                       kCFStringEncodingUTF8);
    EXPECT_STREQ(text, "Inverted");
    CFRelease(strings);

    size = sizeof info;
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                   fx::kNumParameters, &info, &size),
              kAudioUnitErr_InvalidParameter);
}

}  // namespace
