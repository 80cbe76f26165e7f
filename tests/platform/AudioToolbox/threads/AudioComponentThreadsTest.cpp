// Hosts may search for and open units from several threads at once (an editor window opening
// while a renderer starts); the registry and the lazy loading of the bundle binary must hold up.
#include "../TestEffectHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qsd::test;
namespace fx = qsd::test::effect;

namespace {

TEST(AudioComponentThreadsTest, SearchOpenRenderAndDisposeFromSeveralThreads) {
    const AudioComponent expected = findTestEffect();
    ASSERT_NE(expected, nullptr);
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<bool> stop{false};
    std::atomic<int> wrongComponent{0}, failedOpen{0}, failedRender{0};

    // Rescans keep handing out the same component record.
    std::thread rescanner([&] {
        while (!stop.load()) QSDAudioComponentSetSearchPath(QSD_TEST_COMPONENTS_DIR);
    });
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const AudioComponentDescription desc{fx::kType, fx::kSubtype, fx::kManufacturer, 0, 0};
                AudioComponent component = AudioComponentFindNext(nullptr, &desc);
                if (component != expected) {
                    ++wrongComponent;
                    continue;
                }
                AudioComponentInstance unit = nullptr;
                if (AudioComponentInstanceNew(component, &unit) != noErr) {
                    ++failedOpen;
                    continue;
                }
                const AudioStreamBasicDescription format = floatFormat(48000.0, 1);
                AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format,
                                     sizeof format);
                AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                     sizeof format);
                AudioUnitSetParameter(unit, fx::kGain, kAudioUnitScope_Global, 0, Float32(-t), 0);
                BufferList out(1, 64);
                AudioUnitRenderActionFlags flags = 0;
                AudioTimeStamp time{};
                // No input source: the unit answers an error, never crashes.
                if (AudioUnitInitialize(unit) != noErr ||
                    AudioUnitRender(unit, &flags, &time, 0, 64, out.list()) != kAudioUnitErr_NoConnection)
                    ++failedRender;
                AudioComponentInstanceDispose(unit);
            }
        });
    }
    for (std::thread& host : hosts) host.join();
    stop = true;
    rescanner.join();
    EXPECT_EQ(wrongComponent.load(), 0);
    EXPECT_EQ(failedOpen.load(), 0);
    EXPECT_EQ(failedRender.load(), 0);
}

}  // namespace
