// The sketches in a power box at scale 2, as the editor shows them, one display frame per iteration
// (the manual clock steps the 60 Hz display link, then the window redraws what changed).
//
// MeterFrame: PX9's meter with a reading that keeps changing (a compressor at work): the meter step,
// the new trace and the window's redraw. Its CPU time per iteration is the main thread's cost of a
// frame. MeterAtRest: the meter with no reduction: it reads every frame and must draw nothing.
// CurveGlideFrame: a frame of NW4's 300 ms glide. The counters say how many device pixels the window
// recomposited per frame.
#include <AppKit/AppKit.h>
#include <benchmark/benchmark.h>
#include <mach/mach_time.h>

#include <cmath>

#include "QSDLayerDrawCounter.h"
#include "QSDNW4ParameterSketch.h"
#include "QSDPX9ParameterSketch.h"
#include "QSDTestBundles.h"
#include "drawing/QSDUITheme.h"

namespace {

struct Meter {
    float value = 0;
    static QSDMeteringResult read(void* refCon) {
        auto* self = static_cast<Meter*>(refCon);
        return QSDMeteringResult{mach_absolute_time(), &self->value, 1};
    }
};

// A power box of an effect's shipped configuration with its sketch where the editor puts it.
template <class Sketch>
struct PowerBoxWithSketch {
    PowerBoxWithSketch(const char* component, const char* code, CGFloat height) {
        const std::string path = std::string(QSD_COMPONENTS_DIR) + "/" + component +
                                 ".component/Contents/Resources/QSD" + code + "_CocoaViewFactory.bundle";
        CFBundleRef bundle = qsd::test::bundleAtPath(path);
        if (!bundle) return;
        QSDUITheme::setResourceBundle(bundle);
        config = QSDConfig::configNamedFromBundle("config", bundle);
        if (!config) return;
        window = make<qsd::test::RedrawCountingWindow>(NSMakeRect(0, 0, 62, height), 2);
        window->makeKeyWindow();
        Ref<QSDPowerBox> box = QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(
            NSMakeRect(0, 0, 62, height), config->clumpsOfType(QSDClumpTypePowerBox).at(0).get(),
            config->hasAdvancedControls());
        box->setMetadata(config->metadata());
        window->setContentView(box);
        sketch = make<Sketch>();
        sketch->initWithFrameConfig(NSMakeRect(0, height - 132, 62, 62), config.get());
        sketch->setPowerbox(box);
        sketch->setMeteringCallback({&Meter::read, &meter});
        box->addSubview(sketch);
        values.assign((size_t)config->numParameters(), 0);
        config->enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) { values[p->pid()] = p->initialValue(); });
        sketch->updateWithParameterValuesChangesAnimate(values, std::vector<uint8_t>(values.size(), 1), false);
        frames(60);
    }
    ~PowerBoxWithSketch() {
        if (window) window->close();
    }
    bool ready() const { return sketch != nullptr; }
    // Exactly `n` display frames: the clock stops just past the n-th frame's time.
    void frames(int n) {
        frameCount += n;
        NSRunLoop::mainRunLoop()->runUntilDate(start + frameCount / 60.0 + 1e-6);
        window->displayIfNeeded();
    }

    QSDScopedManualClock clock;
    const double start = QSDNow();
    long frameCount = 0;
    Meter meter;
    Ref<QSDConfig> config;
    Ref<qsd::test::RedrawCountingWindow> window;
    Ref<Sketch> sketch;
    std::vector<float> values;
};

void reportPixels(benchmark::State& state, size_t pixels) {
    state.counters["pixels/frame"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}

void MeterFrame(benchmark::State& state) {
    PowerBoxWithSketch<QSDPX9ParameterSketch> editor("Pexmoor", "PX9", 444);
    if (!editor.ready()) return state.SkipWithError("the PX9 view bundle of the build is missing");
    const size_t before = editor.window->pixels;
    int frame = 0;
    for (auto _ : state) {
        editor.meter.value = -12 + 10 * std::sin(frame++ * 0.05f);  // always moving
        editor.frames(1);
    }
    reportPixels(state, editor.window->pixels - before);
}
BENCHMARK(MeterFrame)->Unit(benchmark::kMicrosecond);

void MeterAtRest(benchmark::State& state) {
    PowerBoxWithSketch<QSDPX9ParameterSketch> editor("Pexmoor", "PX9", 444);
    if (!editor.ready()) return state.SkipWithError("the PX9 view bundle of the build is missing");
    editor.meter.value = 0;
    editor.frames(120);
    const size_t before = editor.window->pixels;
    for (auto _ : state) editor.frames(1);
    reportPixels(state, editor.window->pixels - before);
}
BENCHMARK(MeterAtRest)->Unit(benchmark::kMicrosecond);

void CurveGlideFrame(benchmark::State& state) {
    PowerBoxWithSketch<QSDNW4ParameterSketch> editor("Nuwelby", "NW4", 360);
    if (!editor.ready()) return state.SkipWithError("the NW4 view bundle of the build is missing");
    const size_t before = editor.window->pixels;
    int frame = 0;
    for (auto _ : state) {
        // A new target every frame keeps the glide going (a knob being turned).
        editor.values[QSDNW4ParameterSketch::kBassGain] = 12 * std::sin(frame++ * 0.1f);
        std::vector<uint8_t> changed(editor.values.size(), 0);
        changed[QSDNW4ParameterSketch::kBassGain] = 1;
        editor.sketch->updateWithParameterValuesChangesAnimate(editor.values, changed, true);
        editor.frames(1);
    }
    reportPixels(state, editor.window->pixels - before);
}
BENCHMARK(CurveGlideFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
