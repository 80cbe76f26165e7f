// A meter reading an effect's meter every frame through the host view's reader while a render thread
// renders a loud signal and a host thread keeps switching HQ (each switch builds a new processor
// instance and frees the old one on the dispatch queue). The meter reads the value the engine
// publishes, never one inside an instance a swap may free; ThreadSanitizer and AddressSanitizer
// check that it stays so. The effect is the engine's metered HQ test effect.
#include <AppKit/NSWindow.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/QSDClock.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "QSDPX9ParameterSketch.h"
#include "QSDTestUnit.h"
#include "controller/QSDGenericCocoaViewMM.h"

namespace {

constexpr AudioUnitParameterID kHQ = 2;  // of the test effect

// The host view's reader, counting what it read.
struct CountingReader {
    static inline std::atomic<int> reads{0};
    static inline float lastValue = 0;  // main thread only
    static QSDMeteringResult read(void* unit) {
        const QSDMeteringResult result = GetMeteringResultFunction(unit);
        if (result.valid && result.value) {
            ++reads;
            lastValue = loadMeterValue(result.value);
        }
        return result;
    }
};

// A configuration of `count` parameters, every one starting at 0 (the meter looks at id 0 only).
Ref<QSDConfig> plainConfig(int count) {
    std::vector<Ref<NSObject>> parameters;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%d", i);
        parameters.push_back(make<NSDictionary>(
            std::vector<std::pair<std::string, Ref<NSObject>>>{{"pid", NSNumber::numberWithDouble(i)},
                                                               {"codesafeName", make<NSString>(name)},
                                                               {"name", make<NSString>(name)},
                                                               {"minValue", NSNumber::numberWithDouble(0)},
                                                               {"maxValue", NSNumber::numberWithDouble(1)},
                                                               {"initialValue", NSNumber::numberWithDouble(i == 0)}}));
    }
    Ref<NSDictionary> clump = make<NSDictionary>(std::vector<std::pair<std::string, Ref<NSObject>>>{
        {"metadata",
         make<NSDictionary>(std::vector<std::pair<std::string, Ref<NSObject>>>{{"type", make<NSString>("Normal")}})},
        {"parameters", make<NSArray>(parameters)}});
    return make<QSDConfig>(make<NSDictionary>(std::vector<std::pair<std::string, Ref<NSObject>>>{
        {"clumps", make<NSArray>(std::vector<Ref<NSObject>>{clump})},
        {"metadata", make<NSDictionary>(std::vector<std::pair<std::string, Ref<NSObject>>>{
                         {"classPrefix", make<NSString>("QSDTest")}})}}));
}

}  // namespace

TEST(QSDMeterThreads, MeterReadsWhileTheEffectRendersAndSwitchesHQ) {
    qsd::test::TempHome home;
    qsd::test::Unit unit(QSD_TEST_COMPONENTS, "etHQ", "QSDt");
    ASSERT_TRUE(unit.au);
    std::vector<float> loud(44100);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = 0.9f * std::sin(2 * M_PI * 220 * i / 44100.0);
    unit.source.channels = {loud, loud};
    ASSERT_EQ(unit.initialize(), noErr);

    QSDScopedManualClock clock;
    Ref<NSWindow> window = make<NSWindow>(NSMakeRect(0, 0, 62, 62), 2);
    Ref<QSDPX9ParameterSketch> sketch = make<QSDPX9ParameterSketch>();
    sketch->initWithFrameConfig(NSMakeRect(0, 0, 62, 62), plainConfig(4).get());
    sketch->setMeteringCallback({&CountingReader::read, unit.au});
    window->setContentView(make<NSView>(NSMakeRect(0, 0, 62, 62)));
    window->contentView()->addSubview(sketch);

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
            unit.set(kHQ, float(i % 2 == 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // At least a hundred frames while the effect renders and switches; on a loaded machine (or under a
    // sanitizer) the render thread may need longer for its blocks, so the frames go on until it has
    // rendered enough or a generous real-time limit passes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int frame = 0; frame < 100 || ((rendered.load() <= 100 || CountingReader::lastValue <= 0.1f) &&
                                        std::chrono::steady_clock::now() < limit);
         ++frame) {
        NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 1.0 / 60 + 1e-4);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    host.join();
    render.join();
    EXPECT_GT(rendered.load(), 100);
    EXPECT_GE(CountingReader::reads.load(), 90);
    EXPECT_GT(CountingReader::lastValue, 0.1f) << "the meter read the rendering effect's own peaks";
    for (float v : sketch->grBuffer()) EXPECT_TRUE(std::isfinite(v));
    sketch->removeFromSuperview();
    window->close();
}
