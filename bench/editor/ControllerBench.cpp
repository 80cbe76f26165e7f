// Whole editors on their real effects, linked in, with the configurations of their view bundles of
// the build, in a headless window.
//
// OpenEditor: the host view bound to the effect (listener, configuration, controller with every
// clump, control and drawer, synchronisation) up to its first frame drawn, then closed; CPU time per
// iteration. FullRedraw: the whole window of the largest editor (NW4, 744 x 360) at scale 2 drawn
// again from its views. EchoedChange: one parameter change that comes back from the effect (the
// listener's report through the main queue, the control, the side-effect rules) and the redraw of
// what it changed.
#include <AppKit/AppKit.h>
#include <AudioToolbox/AUListener.h>
#include <Foundation/QSDClock.h>
#include <benchmark/benchmark.h>

#include "QSDHostViewDataLookup.h"
#include "QSDTestBundles.h"
#include "QSDTestUnit.h"
#include "controller/QSDGenericCocoaViewMM.h"
#include "controller/QSDGenericUI.h"
#include "drawing/QSDUITheme.h"

namespace {

struct Editor {
    const char* code;
    const char* component;
    const char* subtype;
};
const Editor kEditors[] = {{"Ambrin", "Ambrinhall", "Ambr"}, {"NW4", "Nuwelby", "Nw4t"},
                           {"Dorrel", "Darvo", "Drrl"},      {"PX9", "Pexmoor", "Px9c"},
                           {"Okrel", "Orvathel", "Okrl"},    {"Fennic", "Fennic", "Fnnc"}};

bool useBundle(const Editor& e) {
    CFBundleRef bundle =
        qsd::test::bundleAtPath(std::string(QSD_COMPONENTS_DIR) + "/" + e.component +
                                ".component/Contents/Resources/QSD" + e.code + "_CocoaViewFactory.bundle");
    if (bundle) QSDUITheme::setResourceBundle(bundle);
    return bundle != nullptr;
}

struct Open {
    Ref<QSDGenericCocoaViewMM> view;
    Ref<NSWindow> window;
    Open(const Editor& e, AudioUnit unit, CGFloat scale) {
        const QSDHostViewData* data = QSDHostViewDataForCode(e.code);
        view = make<QSDGenericCocoaViewMM>(*data);
        view->setAU(unit);
        window = make<NSWindow>(view->frame(), scale);
        window->setContentView(view);
        window->makeKeyWindow();
        window->displayIfNeeded();
    }
    ~Open() { window->close(); }
};

void BM_OpenEditor(benchmark::State& state) {
    const Editor& e = kEditors[state.range(0)];
    QSDScopedManualClock clock;
    qsd::test::Unit unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
    if (!unit.au || !useBundle(e)) return state.SkipWithError("no bundle");
    for (auto _ : state) {
        Open open(e, unit.au, 1);
        benchmark::DoNotOptimize(open.view.get());
    }
    state.SetLabel(e.code);
}
BENCHMARK(BM_OpenEditor)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_FullRedraw(benchmark::State& state) {
    const Editor& e = kEditors[1];  // NW4, the largest
    QSDScopedManualClock clock;
    qsd::test::Unit unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
    if (!unit.au || !useBundle(e)) return state.SkipWithError("no bundle");
    Open open(e, unit.au, 2);
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 2);
    std::vector<NSView*> views;
    std::function<void(NSView*)> collect = [&](NSView* v) {
        views.push_back(v);
        for (const Ref<NSView>& s : v->subviews()) collect(s.get());
    };
    collect(open.view.get());
    for (auto _ : state) {
        for (NSView* v : views) v->setNeedsDisplay(true);
        open.window->displayIfNeeded();
    }
    state.counters["views"] = (double)views.size();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_EchoedChange(benchmark::State& state) {
    const Editor& e = kEditors[3];  // PX9
    QSDScopedManualClock clock;
    qsd::test::Unit unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
    if (!unit.au || !useBundle(e)) return state.SkipWithError("no bundle");
    Open open(e, unit.au, 2);
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 2);
    AudioUnitParameter parameter{unit.au, 2, kAudioUnitScope_Global, 0};  // Compression Amount
    float value = 0;
    for (auto _ : state) {
        value = value >= 99 ? 0 : value + 1;
        unit.set(2, value);
        AUParameterListenerNotify(nullptr, nullptr, &parameter);
        NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.001);  // the report, the main queue, the control
        open.window->displayIfNeeded();
    }
}
BENCHMARK(BM_EchoedChange)->Unit(benchmark::kMicrosecond);

}  // namespace
