// A value change of one control in an editor-sized window at scale 1 and 2 (the argument): eight
// parameter controls of PX9's shipped configuration (label and slider each) on the theme's textured
// background.
//
// ValueChange: one slider gets a new value from outside (an echo, a preset) and the window redraws
// what changed: the first frame of the handle's glide. ValueChangeGlide: the same, then the run
// loop plays the whole glide (the manual clock steps through its frames). NothingChanged: the run
// loop and the window's redraw with no change at all. The counters say how many layers drew their
// content again and how many device pixels the window recomposited per iteration; with nothing
// changed both must be 0, and a value change draws only layers of the control it changed.
#include <AppKit/AppKit.h>
#include <benchmark/benchmark.h>

#include "controls/QSDParameterControl.h"
#include "drawing/QSDUITheme.h"
#include "model/QSDConfig.h"
#include "QSDLayerDrawCounter.h"
#include "QSDTestBundles.h"

namespace {

class Backdrop final : public NSView {
public:
    using NSView::NSView;
    void drawRect(NSRect) override {
        CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
        CGContextSetFillColorWithColor(c, QSDUITheme::theme()->backgroundPattern()->cgColorValue());
        CGContextFillRect(c, bounds());
    }
};

struct Editor {
    explicit Editor(CGFloat scale) {
        CFBundleRef bundle = qsd::test::bundleAtPath(
            QSD_COMPONENTS_DIR "/Pexmoor.component/Contents/Resources/QSDPX9_CocoaViewFactory.bundle");
        if (!bundle) return;
        QSDUITheme::setResourceBundle(bundle);
        config = QSDConfig::configNamedFromBundle("config", bundle);
        if (!config) return;
        window = make<qsd::test::RedrawCountingWindow>(NSMakeRect(0, 0, 500, 400), scale);
        window->setContentView(make<Backdrop>(NSMakeRect(0, 0, 500, 400)));
        config->enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) {
            if (controls.size() == 8 || p->controlType() != QSDControlTypeSlider || p->horizontal()) return;
            const size_t i = controls.size();
            Ref<QSDParameterControl> control = make<QSDParameterControl>(
                NSMakeRect(10 + (CGFloat)(i % 4) * 120, 10 + (CGFloat)(i / 4) * 190, 100, 180), NSZeroRect, p);
            window->contentView()->addSubview(control);
            controls.push_back(control);
        });
        settle();
    }
    bool ready() const { return window && controls.size() == 8; }
    // Plays a second of editor time and redraws.
    void settle() {
        NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 1);
        window->displayIfNeeded();
    }

    QSDScopedManualClock clock;
    Ref<QSDConfig> config;
    Ref<qsd::test::RedrawCountingWindow> window;
    std::vector<Ref<QSDParameterControl>> controls;
};

// Per-iteration figures of a run.
struct Counts {
    size_t layers = 0, pixels = 0, redraws = 0, stray = 0;
    void report(benchmark::State& state) const {
        const double n = (double)state.iterations();
        state.counters["layers_drawn"] = (double)layers / n;
        state.counters["pixels_recomposited"] = (double)pixels / n;
        state.counters["window_redraws"] = (double)redraws / n;
        if (stray) state.SkipWithError("a layer outside the changed control drew again");
    }
};

size_t strays(const std::vector<CALayer*>& drawn, const QSDParameterControl* changed) {
    size_t outside = 0;
    for (CALayer* layer : drawn) {
        bool inside = false;
        for (CALayer* l = layer; l && !inside; l = l->superlayer()) inside = changed && l == changed->layer();
        outside += !inside;
    }
    return outside;
}

void valueChange(benchmark::State& state, bool wholeGlide) {
    Editor editor((CGFloat)state.range(0));
    if (!editor.ready()) return state.SkipWithError("no PX9 view bundle in the build");
    QSDParameterControl* slider = editor.controls[2];
    QSDParameter* p = slider->parameter();
    const float low = p->minValue() + 0.25f * p->valueRange(), high = p->minValue() + 0.75f * p->valueRange();
    qsd::test::LayerDrawCounter counter(editor.window->contentView()->layer());
    Counts counts;
    bool up = true;
    for (auto _ : state) {
        const size_t pixels = editor.window->pixels, redraws = editor.window->redraws;
        slider->setFloatValue(up ? high : low);
        up = !up;
        if (wholeGlide) NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.5);
        editor.window->displayIfNeeded();
        state.PauseTiming();
        const std::vector<CALayer*> drawn = counter.look();
        counts.layers += drawn.size();
        counts.stray += strays(drawn, slider);
        counts.pixels += editor.window->pixels - pixels;
        counts.redraws += editor.window->redraws - redraws;
        editor.settle();  // the next change starts from rest
        counter.look();
        state.ResumeTiming();
    }
    counts.report(state);
}

void BM_ValueChange(benchmark::State& state) { valueChange(state, false); }
void BM_ValueChangeGlide(benchmark::State& state) { valueChange(state, true); }

void BM_NothingChanged(benchmark::State& state) {
    Editor editor((CGFloat)state.range(0));
    if (!editor.ready()) return state.SkipWithError("no PX9 view bundle in the build");
    qsd::test::LayerDrawCounter counter(editor.window->contentView()->layer());
    const size_t pixels = editor.window->pixels, redraws = editor.window->redraws;
    Counts counts;
    for (auto _ : state) {
        NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 1.0 / 60);
        editor.window->displayIfNeeded();
        counts.layers += counter.layersRedrawnSinceLastLook();
    }
    counts.stray = counts.layers;
    counts.pixels = editor.window->pixels - pixels;
    counts.redraws = editor.window->redraws - redraws;
    if (counts.redraws) state.SkipWithError("the window redrew with nothing changed");
    counts.report(state);
}

BENCHMARK(BM_ValueChange)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValueChangeGlide)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NothingChanged)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
