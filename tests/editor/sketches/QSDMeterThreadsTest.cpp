// The PX9 meter reading the real effect's meter every frame while a render thread compresses a loud
// signal and a host thread keeps switching HQ (each switch builds a new processor instance and frees
// the old one on the dispatch queue). The meter reads the value the engine publishes, never one
// inside an instance a swap may free; ThreadSanitizer and AddressSanitizer check that it stays so.
#include <atomic>
#include <cmath>
#include <thread>

#include "QSDPX9ParameterSketch.h"
#include "QSDSketchTestSupport.h"
#include "QSDTestUnit.h"
#include "controller/QSDGenericCocoaViewMM.h"

using namespace qsd::test;

TEST(QSDMeterThreads, MeterReadsWhileTheEffectRendersAndSwitchesHQ) {
    constexpr AudioUnitParameterID kHQMode = 16;
    TempHome home;
    Unit unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
    ASSERT_TRUE(unit.au);
    std::vector<float> loud(44100);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = 0.9f * std::sin(2 * M_PI * 220 * i / 44100.0);
    unit.source.channels = {loud, loud};
    ASSERT_EQ(unit.initialize(), noErr);

    QSDScopedManualClock clock;
    PanelWindow window(NSMakeSize(62, 62));
    Ref<QSDPX9ParameterSketch> sketch = makeSketch<QSDPX9ParameterSketch>(builtConfig("Pexmoor", "PX9").get());
    sketch->setMeteringCallback({&GetMeteringResultFunction, unit.au});
    window.host(sketch);

    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread render([&] {
        while (!stop.load()) {
            if (unit.source.position >= loud.size()) unit.source.position = 0;
            if (!unit.renderBlocksInPlace(1)) break;
            rendered.fetch_add(1);
        }
    });
    std::thread host([&] {
        for (int i = 0; i < 40 && !stop.load(); ++i) {
            unit.set(kHQMode, float(i % 2 == 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // Frames until the effect has rendered a while (bounded, so a stuck render ends the test).
    for (int frame = 0; frame < 2000 && rendered.load() < 600; ++frame) {
        runFrames(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop.store(true);
    host.join();
    render.join();
    EXPECT_GE(rendered.load(), 600);
    EXPECT_LT(sketch->gr(), -0.5f) << "the meter saw the compressor's reduction";
    for (float v : sketch->grBuffer()) EXPECT_TRUE(std::isfinite(v));
    sketch->removeFromSuperview();
}
