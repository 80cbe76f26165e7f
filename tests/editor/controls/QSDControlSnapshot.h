// The shared harness of the control tests: parameter records from a few keys, a headless window
// that hosts one control at scale 1 or 2 in the light or dark theme, synthetic mouse, wheel and key
// events in the control's own coordinates, a recorder for what a control reports to its wrapper,
// and the comparison of a control's picture with its committed reference image.
//
// Reference images are tests/editor/controls/reference/<Class>-<variant>-<light|dark>@<1|2>x.png.
// QSD_UPDATE_REFERENCE_IMAGES=1 in the environment (or --update-references on a test's command
// line) rewrites them; look at every rewritten image before committing it.
//
// The themes (fonts, icon font, background) come from the PX9 view bundle of the build, so every
// machine renders the same pixels. Tests run on the manual clock: runFor() plays editor time.
#pragma once
#include <AppKit/AppKit.h>
#include <Foundation/QSDClock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QSDConfigItems.h"
#include "QSDReferenceImages.h"
#include "QSDTestBundles.h"
#include "controls/QSDFloatControl.h"
#include "drawing/QSDUITheme.h"
#include "model/QSDParameter.h"

namespace qsd::test {

// ---- Parameter records -------------------------------------------------------------------------

using ParameterEntries = Entries;
inline Ref<NSObject> nums(std::vector<double> values) {
    std::vector<Ref<NSObject>> objects;
    for (double v : values) objects.push_back(num(v));
    return make<NSArray>(std::move(objects));
}
inline Ref<NSObject> strs(std::vector<std::string> texts) {
    std::vector<Ref<NSObject>> objects;
    for (auto& t : texts) objects.push_back(str(t));
    return make<NSArray>(std::move(objects));
}
// [[x, y], ...]
inline Ref<NSObject> points(std::vector<std::pair<double, double>> pairs) {
    std::vector<Ref<NSObject>> objects;
    for (auto [x, y] : pairs) objects.push_back(nums({x, y}));
    return make<NSArray>(std::move(objects));
}

// A record with the keys given; keys not given take these defaults: a linear 0..10 parameter
// named "Drive" with steps 0.1 (normal), 0.01 (fine) and 1 (coarse), "%.1f", initial value 5, blue.
inline Ref<QSDParameter> parameter(ParameterEntries entries = {}) {
    const ParameterEntries defaults = {
        {"name", str("Drive")},        {"minValue", num(0)},          {"maxValue", num(10)},
        {"initialValue", num(5)},      {"granularity", num(0.1)},     {"fineGranularity", num(0.01)},
        {"coarseGranularity", num(1)}, {"formatString", str("%.1f")}, {"unit", str("Generic")},
        {"color", str("#2F7FD0")},
    };
    for (const auto& [key, value] : defaults) {
        bool given = false;
        for (const auto& entry : entries) given |= entry.first == key;
        if (!given) entries.emplace_back(key, value);
    }
    return make<QSDParameter>(make<NSDictionary>(std::move(entries)));
}

// ---- Themes ------------------------------------------------------------------------------------

// Points the themes at the PX9 view bundle of the build (once per process, before the first theme).
inline void useViewBundleResources() {
    static const bool done = [] {
        CFBundleRef bundle =
            bundleAtPath(QSD_COMPONENTS_DIR "/Pexmoor.component/Contents/Resources/QSDPX9_CocoaViewFactory.bundle");
        EXPECT_NE(bundle, nullptr) << "the PX9 view bundle of the build";
        if (bundle) QSDUITheme::setResourceBundle(bundle);
        return true;
    }();
    (void)done;
}

// ---- What a control reports --------------------------------------------------------------------

// The wrapper's side of a control: its target (action sliderUpdated:) and delegate.
class ControlRecorder final : public NSObject, public QSDFloatControlDelegate {
public:
    void sliderUpdated(NSObject* sender) {
        if (auto* control = dynamic_cast<QSDFloatControl*>(sender)) sent.push_back(control->floatValue());
    }
    void floatControlInteractionDidChangeTo(QSDFloatControl*, QSDInteractionState state) override {
        (state == QSDInteractionStateBegan ? began : ended)++;
    }
    void floatControlHasRequestedDocumentation(QSDFloatControl*) override { ++documentation; }
    void floatControlDidTapMeaninglessly(QSDFloatControl*) override { ++meaningless; }
    void attach(QSDFloatControl* control) {
        control->setTarget(this);
        control->setAction(QSD_SELECTOR(ControlRecorder, sliderUpdated));
        control->setDelegate(this);
    }
    void clear() {
        sent.clear();
        began = ended = documentation = meaningless = 0;
    }

    std::vector<float> sent;  // the control's value at each action
    int began = 0, ended = 0, documentation = 0, meaningless = 0;
};

// ---- A control in a window ---------------------------------------------------------------------

// Fills itself with the current theme's background (a window's background colour can only be
// plain), and redraws when the theme changes.
class ThemeBackgroundView final : public NSView {
public:
    explicit ThemeBackgroundView(NSRect frame) : NSView(frame) {
        NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
            this, QSD_SELECTOR(ThemeBackgroundView, themeDidChange), QSDUIThemeUpdatedNotification, nullptr);
    }
    ~ThemeBackgroundView() override { NSNotificationCenter::defaultCenter()->removeObserver(this); }
    void themeDidChange(NSNotification*) { setNeedsDisplay(true); }
    void drawRect(NSRect) override {
        CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
        CGContextSetFillColorWithColor(c, QSDUITheme::theme()->backgroundPattern()->cgColorValue());
        CGContextFillRect(c, bounds());
    }
};

// A headless window showing one control on the theme's background, `margin` points around it.
class ControlWindow {
public:
    ControlWindow(CGFloat width, CGFloat height, CGFloat scale = 1, bool dark = false, CGFloat margin = 20)
        : _margin(margin) {
        useViewBundleResources();
        window = make<NSWindow>(NSMakeRect(0, 0, width + 2 * margin, height + 2 * margin), scale);
        QSDUITheme::setCurrentThemeDarkForWindow(dark, window.get());
        window->setContentView(make<ThemeBackgroundView>(window->contentRect()));
        window->makeKeyWindow();
    }
    ~ControlWindow() { window->close(); }
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    // Places the control at the margin and wires it to the recorder.
    template <class C>
    C* host(Ref<C> control) {
        control->setFrameOrigin(NSMakePoint(_margin, _margin));
        window->contentView()->addSubview(control.get());
        recorder->attach(control.get());
        _control = control;
        window->displayIfNeeded();
        return control.get();
    }
    QSDFloatControl* control() const { return _control.get(); }

    // Events at a point of the control's own coordinates.
    NSPoint inWindow(CGFloat x, CGFloat y) const { return _control->convertPointToView(NSMakePoint(x, y), nullptr); }
    void mouse(NSEventType type, CGFloat x, CGFloat y, NSEventModifierFlags modifiers = 0) {
        NSEvent::setModifierFlagsNow(modifiers);
        window->sendEvent(NSEvent::mouseEvent(type, inWindow(x, y), modifiers, 1, window.get()));
    }
    void press(CGFloat x, CGFloat y, NSEventModifierFlags m = 0) { mouse(NSEventTypeLeftMouseDown, x, y, m); }
    void drag(CGFloat x, CGFloat y, NSEventModifierFlags m = 0) { mouse(NSEventTypeLeftMouseDragged, x, y, m); }
    void release(CGFloat x, CGFloat y, NSEventModifierFlags m = 0) { mouse(NSEventTypeLeftMouseUp, x, y, m); }
    void click(CGFloat x, CGFloat y, NSEventModifierFlags m = 0) {
        press(x, y, m);
        release(x, y, m);
    }
    // A wheel event over the control's middle.
    void scroll(CGFloat dx, CGFloat dy, bool precise = false, NSEventPhase phase = NSEventPhaseNone,
                NSEventModifierFlags modifiers = 0, bool inverted = true, NSEventPhase momentum = NSEventPhaseNone) {
        const NSRect b = _control->bounds();
        window->sendEvent(NSEvent::scrollEvent(inWindow(NSMidX(b), NSMidY(b)), dx, dy, precise, phase, momentum,
                                               inverted, modifiers, window.get()));
    }

    // Plays `seconds` of editor time (animations, delayed messages, redraws).
    static void runFor(double seconds) { NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + seconds); }

    // The control with its margin as the window shows it now, animations settled.
    Ref<CGImage> snapshot() {
        runFor(3);
        return window->snapshot();
    }

    Ref<NSWindow> window;
    Ref<ControlRecorder> recorder = make<ControlRecorder>();

private:
    CGFloat _margin;
    Ref<QSDFloatControl> _control;
};

// ---- Reference images --------------------------------------------------------------------------

inline bool updatingReferences() {
    if (std::getenv("QSD_UPDATE_REFERENCE_IMAGES")) return true;
    for (const std::string& arg : ::testing::internal::GetArgvs())
        if (arg == "--update-references") return true;
    return false;
}

inline std::string referenceName(const std::string& className, const std::string& variant, bool dark, int scale) {
    return className + "-" + variant + "-" + (dark ? "dark" : "light") + "@" + std::to_string(scale) + "x.png";
}

// Compares the window's picture with the control's reference image (or rewrites it).
inline void expectMatchesControlReference(ControlWindow& window, const std::string& className,
                                          const std::string& variant, bool dark, int scale) {
    Ref<CGImage> image = window.snapshot();
    const std::string name = referenceName(className, variant, dark, scale);
    const std::string path = std::string(QSD_CONTROL_REFERENCE_DIR) + "/" + name;
    if (updatingReferences()) {
        EXPECT_TRUE(QSDCGImageWritePNG(image.get(), path)) << path;
        return;
    }
    expectMatchesReference(image.get(), path, 12, 0.003, "actual-" + name);
}

// Every theme and scale of one variant: (dark, scale) pairs.
inline const std::vector<std::pair<bool, int>>& themesAndScales() {
    static const std::vector<std::pair<bool, int>> all = {{false, 1}, {true, 1}, {false, 2}, {true, 2}};
    return all;
}

// One variant of a control class (made with its frame and parameter, given a value, focused or
// not) in every theme and scale, against its reference images.
template <class Control>
void expectVariantMatchesReferences(const std::string& className, const std::string& variant, NSSize size,
                                    const ParameterEntries& keys, float value, bool focused) {
    for (auto [dark, scale] : themesAndScales()) {
        ControlWindow window(size.width, size.height, scale, dark);
        Control* control = window.host(make<Control>(NSMakeRect(0, 0, size.width, size.height), parameter(keys).get()));
        control->setFloatValue(value);
        control->setHighlit(focused);
        expectMatchesControlReference(window, className, variant, dark, scale);
    }
}

}  // namespace qsd::test
