// Host threads and the render thread at once: listener registration racing notification, and
// parameters set while rendering. Run under ThreadSanitizer in CI.
#include "../TestEffect.h"

#include <atomic>
#include <thread>

using namespace autest;

namespace {

std::atomic<int> gNotifications{0};
void CountingListener(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    gNotifications.fetch_add(1, std::memory_order_relaxed);
}
void OtherListener(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {}

TEST(AUBaseThreads, ListenersComeAndGoWhileAnotherThreadNotifies) {
    TestUnit unit;
    auto add = unit.method<AudioUnitAddPropertyListenerProc>(kAudioUnitAddPropertyListenerSelect);
    auto remove = unit.method<AudioUnitRemovePropertyListenerWithUserDataProc>(
        kAudioUnitRemovePropertyListenerWithUserDataSelect);
    ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &CountingListener, nullptr), noErr);

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread notifier([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            unit.effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
            passes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Churn until both threads have overlapped for a good while.
    int tokens[8] = {};
    for (int round = 0; round < 2000 || passes.load(std::memory_order_relaxed) < 2000; ++round) {
        int* token = &tokens[round % 8];
        ASSERT_EQ(add(unit.plugin, kAudioUnitProperty_Latency, &OtherListener, token), noErr);
        ASSERT_EQ(remove(unit.plugin, kAudioUnitProperty_Latency, &OtherListener, token), noErr);
    }
    stop.store(true);
    notifier.join();

    // The listener that stayed registered throughout was always reached.
    const int before = gNotifications.load();
    EXPECT_EQ(before, passes.load());
    unit.effect().PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    EXPECT_EQ(gNotifications.load(), before + 1);
}

TEST(AUBaseThreads, ParametersSetWhileRenderingReachTheRenderThread) {
    TestUnit unit;
    RampSource source;
    ASSERT_EQ(unit.SetChannels(1, 1), noErr);
    ASSERT_EQ(source.AttachTo(unit), noErr);
    ASSERT_EQ(unit.Initialize(), noErr);
    ASSERT_EQ(unit.SetParameter(0, 0.0f), noErr);

    std::atomic<bool> stop{false};
    std::atomic<bool> sawFinal{false};
    std::atomic<OSStatus> renderStatus{noErr};
    std::thread render([&] {
        HostBuffers io(1, 32, true);
        while (!stop.load(std::memory_order_relaxed)) {
            AudioUnitRenderActionFlags flags = 0;
            const OSStatus status = unit.Render(&flags, 32, io.list());
            if (status != noErr) {
                renderStatus.store(status);
                return;
            }
            if (io.channel(0)[1] == 4.0f * RampSource::Expected(0, 1)) sawFinal.store(true);
        }
    });
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(unit.SetParameter(0, Float32(i % 4)), noErr);
    EXPECT_EQ(unit.SetParameter(0, 4.0f), noErr);
    while (!sawFinal.load() && renderStatus.load() == noErr) std::this_thread::yield();
    stop.store(true);
    render.join();
    EXPECT_EQ(renderStatus.load(), noErr);
    EXPECT_TRUE(sawFinal.load());
}

}  // namespace
