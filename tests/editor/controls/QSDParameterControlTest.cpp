// The parameter control wrapper: the control it makes for each control type, where it puts label and
// control, values from outside, dimming holds, typed numbers, the keyboard toggle, the context menu
// and the delegate, clicks on the label, freeing a closed editor, and how it looks.
#include <gtest/gtest.h>

#include <AppKit/AppKit.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <typeinfo>

#include "controls/QSDBooleanControl.h"
#include "controls/QSDCycleControl.h"
#include "controls/QSDGlowingBooleanControl.h"
#include "controls/QSDNoteSlider.h"
#include "controls/QSDNumberControl.h"
#include "controls/QSDParameterControl.h"
#include "controls/QSDPresetControl.h"
#include "controls/QSDToggleControl.h"
#include "controls/QSDVerticalSlider.h"
#include "QSDLayerDrawCounter.h"
#include "QSDShippedConfig.h"

namespace {

using Entries = qsd::test::ParameterEntries;
using qsd::test::num;
using qsd::test::str;
using qsd::test::strs;

// A percentage of 0..100 in steps of 1 (fine 0.01, coarse 10), starting at 50, with `extra` keys.
Ref<QSDParameter> param(Entries extra = {}) {
    // Keys already in `extra` win: a default is appended only when `extra` lacks its key. For
    // example, param({{"unit", str("Hertz")}}) keeps Hertz and still gains maxValue 100 and the
    // rest.
    const Entries mine = {{"codesafeName", str("Drive")}, {"unit", str("Percent")}, {"maxValue", num(100)},
                          {"initialValue", num(50)},      {"granularity", num(1)},  {"coarseGranularity", num(10)},
                          {"formatString", str("%.2f")}};
    for (const auto& entry : mine)
        if (std::none_of(extra.begin(), extra.end(), [&](const auto& e) { return e.first == entry.first; }))
            extra.push_back(entry);
    return qsd::test::parameter(std::move(extra));
}

// A 60 by 100 frame by default, which is the size most layout expectations below are written for.
Ref<QSDParameterControl> wrapper(QSDParameter* parameter, NSRect frame = NSMakeRect(0, 0, 60, 100)) {
    return make<QSDParameterControl>(frame, NSZeroRect, parameter);
}

// The controller's side: counts actions and records what the wrapper tells its delegate.
class Controller final : public NSObject, public QSDParameterControlDelegate {
public:
    // The cast assumes `sender` is the wrapper, which holds because attach makes the wrapper
    // itself the action's sender.
    void handleParameterControlUpdated(NSObject* sender) {
        ++actions;
        lastValue = static_cast<QSDParameterControl*>(sender)->floatValue();
    }
    void parameterControlDidChangeInteractionState(QSDParameterControl* control, QSDInteractionState state) override {
        // Messages are appended in order, so a test can compare the whole sequence, for example
        // "began;ended;".
        log += state == QSDInteractionStateBegan ? "began;" : "ended;";
        from = control;
    }
    void parameterControlHasRequestedDocumentation(QSDParameterControl* control) override {
        log += "documentation;";
        from = control;
    }
    void parameterControlDidTapMeaninglessly(QSDParameterControl* control) override {
        log += "meaningless;";
        from = control;
    }
    // Sets target, action and delegate together, so both the value actions and the delegate
    // messages land on this object.
    void attach(QSDParameterControl* control) {
        control->setTarget(this);
        control->setAction(QSD_SELECTOR(Controller, handleParameterControlUpdated));
        control->setDelegate(this);
    }
    int actions = 0;
    // Starts at NaN so a value that was never reported can't pass for 0.
    float lastValue = NAN;
    std::string log;
    QSDParameterControl* from = nullptr;
};

// Every test runs on the manual clock: animations and delayed messages play at once.
class QSDParameterControlTest : public ::testing::Test {
protected:
    QSDScopedManualClock clock;
};

NSPoint centre(NSRect r) { return NSMakePoint(NSMidX(r), NSMidY(r)); }
// Builds the failure message for a rectangle, since NSRect has no printer of its own.
std::string describe(NSRect r) {
    return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.size.width) +
           ", " + std::to_string(r.size.height) + ")";
}

TEST_F(QSDParameterControlTest, MakesTheControlClassOfEachControlType) {
    struct Case {
        const char* controlType;
        const char* codesafeName;
        const char* className;
        const std::type_info& expected;
    } cases[] = {
        {"Slider", "Drive", "QSDVerticalSlider", typeid(QSDVerticalSlider)},
        {"Boolean", "Drive", "QSDBooleanControl", typeid(QSDBooleanControl)},
        {"Cycle", "Drive", "QSDCycleControl", typeid(QSDCycleControl)},
        {"Number", "Drive", "QSDNumberControl", typeid(QSDNumberControl)},
        {"Toggle", "Drive", "QSDToggleControl", typeid(QSDToggleControl)},
        {"NoteSlider", "Drive", "QSDNoteSlider", typeid(QSDNoteSlider)},
        {"Preset", "Drive", "QSDPresetControl", typeid(QSDPresetControl)},
        // The master on/off is the glowing switch whatever its control type says.
        {"Slider", "MasterOnOff", "QSDGlowingBooleanControl", typeid(QSDGlowingBooleanControl)},
        {"Boolean", "MasterOnOff", "QSDGlowingBooleanControl", typeid(QSDGlowingBooleanControl)},
        // The master on/off is the glowing switch whatever its control type says.
    };
    for (const Case& c : cases) {
        // String values are given to every case so that cycle and preset controls have choices to
        // show.
        Ref<QSDParameter> p = param({{"controlType", str(c.controlType)},
                                     {"codesafeName", str(c.codesafeName)},
                                     {"stringValues", strs({"A", "B", "C"})}});
        Ref<QSDParameterControl> control = wrapper(p);
        // ASSERT guards the dereference in the typeid check on the next line.
        ASSERT_NE(control->primaryControl(), nullptr) << c.controlType << " " << c.codesafeName;
        // typeid of the dereferenced pointer gives the control's dynamic class, so a subclass
        // would not match.
        EXPECT_EQ(typeid(*control->primaryControl()), c.expected) << c.controlType << " " << c.codesafeName;
        EXPECT_EQ(control->primaryControl()->superview(), control.get());
        EXPECT_EQ(control->primaryControl()->parameter(), p.get());
        // The primary control is placed exactly at the frame the wrapper computes for it.
        EXPECT_TRUE(NSEqualRects(control->primaryControl()->frame(), control->sliderFrame()));
        EXPECT_STREQ(control->classForControlType(p->controlType()).name, c.className);
    }
    // A control type outside the table (a configuration cannot name one) has no class.
    Ref<QSDParameterControl> control = wrapper(param());
    // Values outside the table of control types give no class at all.
    for (int type : {-1, 7, 9}) EXPECT_FALSE(control->classForControlType(type)) << type;
}

// In the 60 by 100 frame the insets are 2 at the sides and 8 at top and bottom. The default slider
// spans y 26 to 92 above an 18-point label at y 8. For cycle, number and toggle controls, the
// label takes the control's own size, shifted down by the stated amount: 28 from y 20 gives -8,
// and 36 gives -16. A hidden label leaves a zero-size rectangle.
TEST_F(QSDParameterControlTest, PlacesLabelAndControl) {
    struct Case {
        const char* name;
        Entries entries;
        NSRect frame, slider, label;
    } cases[] = {
        {"vertical slider, label below",
         {},
         NSMakeRect(0, 0, 60, 100),
         NSMakeRect(2, 26, 56, 66),
         NSMakeRect(2, 8, 56, 18)},
        {"cycle: the label 28 points under the control",
         {{"controlType", str("Cycle")}},
         NSMakeRect(0, 0, 60, 100),
         NSMakeRect(2, 20, 56, 78),
         NSMakeRect(2, -8, 56, 78)},
        {"vertical number control: 36 points under",
         {{"controlType", str("Number")}},
         NSMakeRect(0, 0, 60, 100),
         NSMakeRect(2, 20, 56, 78),
         NSMakeRect(2, -16, 56, 78)},
        {"horizontal number control: 28 points under",
         {{"controlType", str("Number")}, {"horizontal", num(1)}},
         NSMakeRect(0, 0, 60, 100),
         NSMakeRect(2, 20, 56, 78),
         NSMakeRect(2, -8, 56, 78)},
        {"label above",
         {{"labelDisplay", str("above")}},
         NSMakeRect(0, 0, 60, 100),
         NSMakeRect(2, 8, 56, 66),
         NSMakeRect(2, 86, 56, 18)},
        {"hidden label: the control takes the inner rectangle",
         {{"labelDisplay", str("hidden")}},
         NSMakeRect(0, 0, 60, 100),
         NSMakeRect(2, 8, 56, 84),
         NSMakeRect(0, 6, 0, 0)},
        {"label left: 60 % of the width",
         {{"labelDisplay", str("left")}, {"controlType", str("Toggle")}},
         NSMakeRect(0, 0, 100, 24),
         NSMakeRect(59, 0, 39, 24),
         NSMakeRect(59, -28, 39, 24)},
        {"horizontal slider, label below",
         {{"horizontal", num(1)}},
         NSMakeRect(0, 0, 200, 40),
         NSMakeRect(20, 14, 162, 22),
         NSMakeRect(2, 8, 196, 18)},
        {"horizontal slider, hidden label",
         {{"horizontal", num(1)}, {"labelDisplay", str("hidden")}},
         NSMakeRect(0, 0, 200, 40),
         NSMakeRect(20, 2, 162, 36),
         NSMakeRect(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        Ref<QSDParameter> p = param(c.entries);
        Ref<QSDParameterControl> control = wrapper(p, c.frame);
        EXPECT_TRUE(NSEqualRects(control->sliderFrame(), c.slider))
            << c.name << ": slider " << describe(control->sliderFrame());
        EXPECT_TRUE(NSEqualRects(control->labelFrame(), c.label))
            << c.name << ": label " << describe(control->labelFrame());
    }
}

TEST_F(QSDParameterControlTest, AComputedLayoutPlacesLabelAndControl) {
    // One cell of a computed layout: an origin and a size, in units of the layout grid.
    auto cell = [](double x, double y, double w, double h) -> Ref<NSObject> {
        return make<NSDictionary>(Entries{{"origin", make<NSDictionary>(Entries{{"x", num(x)}, {"y", num(y)}})},
                                          {"size", make<NSDictionary>(Entries{{"w", num(w)}, {"h", num(h)}})}});
    };
    // A grid one unit wide and four high. Cell "x" (one unit) is the label, and cell "0" (three
    // units) is the control.
    Ref<NSDictionary> layout = make<NSDictionary>(
        Entries{{"width", num(1)},
                {"height", num(4)},
                {"matrix", make<NSDictionary>(Entries{{"x", cell(0, 0, 1, 1)}, {"0", cell(0, 1, 1, 3)}})}});
    Ref<QSDParameter> p = param({{"computedLayout", layout}});
    Ref<QSDParameterControl> control = wrapper(p, NSMakeRect(0, 0, 60, 100));
    // The expected frames come from the parameter's own layout for the same frame. The test
    // therefore checks that the wrapper takes its frames from that layout, and only the final
    // check pins the control to the larger cell.
    Ref<QSDPluginLayout> expected = p->layoutForFrame(NSMakeRect(0, 0, 60, 100));
    EXPECT_TRUE(NSEqualRects(control->labelFrame(), expected->frameLabeled("x")));
    EXPECT_TRUE(NSEqualRects(control->sliderFrame(), expected->frameForIndex(0)));
    EXPECT_GT(NSHeight(control->sliderFrame()), NSHeight(control->labelFrame()));
}

TEST_F(QSDParameterControlTest, NormalisesValuesFromOutside) {
    Ref<QSDParameter> p = param();
    Ref<QSDParameterControl> control = wrapper(p);
    EXPECT_EQ(control->floatValue(), 50) << "starts at the initial value";
    struct Case {
        float in, shown;
    } cases[] = {{0.123456f, 0.12f}, {250, 100}, {-3, 0}, {NAN, 0}, {INFINITY, 100}};
    for (const Case& c : cases) {
        control->setFloatValue(c.in);
        EXPECT_NEAR(control->floatValue(), c.shown, 1e-6) << c.in;
    }
    // An immutable value replaces every value shown from the next one on.
    control->setImmutableFloatValue(0.f);
    control->setFloatValue(1);
    EXPECT_EQ(control->floatValue(), 0);
    control->setImmutableFloatValue(std::nullopt);
    control->setFloatValue(1);
    EXPECT_EQ(control->floatValue(), 1);
}

// A window that counts what it recomposites, with one wrapper in it and another beside it.
struct CountedScene {
    // Both wrappers share one parameter. The constructor settles once, so the first measurement
    // counts only what the test itself changes.
    CountedScene() {
        qsd::test::useViewBundleResources();
        window = make<qsd::test::RedrawCountingWindow>(NSMakeRect(0, 0, 160, 120), 1);
        window->setContentView(make<qsd::test::ThemeBackgroundView>(NSMakeRect(0, 0, 160, 120)));
        for (NSRect frame : {NSMakeRect(10, 10, 60, 100), NSMakeRect(90, 10, 60, 100)}) {
            controls.push_back(wrapper(parameter, frame));
            window->contentView()->addSubview(controls.back());
        }
        settle();
    }
    // Plays a second of editor time (animations end), then answers what was recomposited.
    std::pair<size_t, CGRect> settle() {
        // Counters are reset before the run, so each call reports only what happened during it.
        window->redraws = 0;
        window->area = CGRectNull;
        NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 1);
        window->displayIfNeeded();
        return {window->redraws, window->area};
    }
    Ref<QSDParameter> parameter = param();
    Ref<qsd::test::RedrawCountingWindow> window;
    std::vector<Ref<QSDParameterControl>> controls;
};

TEST_F(QSDParameterControlTest, AValueChangeRedrawsOnlyItsControlAndAnEqualOneNothing) {
    CountedScene scene;
    QSDParameterControl* control = scene.controls[0];
    // The counter is created after the scene settled, so it records only layers drawn because of
    // the value change.
    qsd::test::LayerDrawCounter counter(scene.window->contentView()->layer());
    control->setFloatValue(60);
    EXPECT_GT(scene.settle().first, 0u);
    // Only the control's own layers draw again.
    for (CALayer* layer : counter.look()) {
        bool inside = false;
        // Walks up the superlayers: a redrawn layer passes only if the control's own layer is
        // among its ancestors.
        for (CALayer* l = layer; l && !inside; l = l->superlayer()) inside = l == control->layer();
        EXPECT_TRUE(inside) << "a layer outside the control drew again: " << layer->name();
    }
    EXPECT_EQ(scene.settle().first, 0u) << "nothing changed, nothing redrawn";
    // Once the user has taken the control over, the value it shows is not applied again.
    ASSERT_TRUE(control->incrementWithArrowGranularity(QSDUpArrowKey, QSDGranularityNormal));
    ASSERT_TRUE(control->primaryControl()->userControlling());
    scene.settle();
    // The outside 61 repeats the value the user already set, and it must neither be applied again
    // nor cause a redraw.
    control->setFloatValue(61);
    EXPECT_EQ(scene.settle().first, 0u);
    EXPECT_EQ(control->floatValue(), 61);
}

TEST_F(QSDParameterControlTest, StaysDimmedWhileAnyHoldRemains) {
    Ref<QSDParameter> p = param();
    Ref<QSDParameterControl> control = wrapper(p);
    // Runs one second of editor time, so dimming animations finish before the control's state is
    // read.
    auto settle = [] { NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 1); };
    struct Step {
        bool dim;
        uint32_t priority;
        bool dimmed;
    } steps[] = {{true, 10, true},  {true, 1000, true},   {true, 1000, true},
                 {false, 10, true}, {false, 1000, false}, {false, 1000, false}};
    for (const Step& s : steps) {
        control->setDimmedDelayPriority(s.dim, 2.0, s.priority);
        settle();
        EXPECT_EQ(control->isDimmed(), s.dimmed) << s.dim << " " << s.priority;
        EXPECT_EQ(control->primaryControl()->dimmed(), s.dimmed);
        // A dimmed control shows at 0.4 alpha, and the primary control reports the same dimmed
        // state.
        EXPECT_NEAR(control->alphaValue(), s.dimmed ? 0.4 : 1.0, 1e-6);
    }
}

TEST_F(QSDParameterControlTest, CommitsTypedNumbers) {
    // A frequency of 20 Hz to 20 kHz, fine steps of 0.1.
    Ref<QSDParameter> p = param({{"unit", str("Hertz")},
                                 {"minValue", num(20)},
                                 {"maxValue", num(20000)},
                                 {"initialValue", num(1000)},
                                 {"fineGranularity", num(0.1)}});
    struct Case {
        const char* typed;
        float committed;
    } cases[] = {
        {"2.5k", 2500}, {"12.5k", 12500}, {"40k", 20000}, {"-", 20},   {"k", 20},     {".5k", 500},
        {"440", 440},   {"-5", 20},       {"1,5", 20},    {"abc", 20}, {"", 20},      {"2..5", 20},
        {" 300 ", 300}, {"99.96", 100},   {"nan", 20},    {"inf", 20}, {"1e3", 1000},
    };
    for (const Case& c : cases) {
        Ref<QSDParameterControl> control = wrapper(p);
        Controller controller;
        controller.attach(control);
        control->setStringValue(c.typed);
        EXPECT_NEAR(control->floatValue(), c.committed, 1e-3) << '"' << c.typed << '"';
        // Every commit sends exactly one action, even when the text was rejected.
        EXPECT_EQ(controller.actions, 1) << '"' << c.typed << '"';
    }
    // A value of its own range: ".5" on 0..100 commits a half.
    Ref<QSDParameterControl> percent = wrapper(param());
    percent->setStringValue(".5");
    EXPECT_FLOAT_EQ(percent->floatValue(), 0.5f);
}

// A locale whose decimal point is a comma, built for the test (see CMakeLists.txt).
TEST_F(QSDParameterControlTest, TypedNumbersReadTheDecimalPointInEveryLocale) {
    // LOCPATH points the C library at the test's own locale directory.
    setenv("LOCPATH", QSD_TEST_LOCALES_DIR, 1);
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied, because the pointer setlocale returned may be overwritten by the next
    // setlocale call.
    const std::string restore = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the test's locale was not built";
    // The locale must really use a comma, or the check below proves nothing.
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    Ref<QSDParameterControl> control = wrapper(param());
    control->setStringValue("2.5");
    const float dot = control->floatValue();
    control->setStringValue("7,5");
    const float comma = control->floatValue();
    // The locale is restored before the expectations, so a failing expectation never leaves later
    // tests in the comma locale.
    std::setlocale(LC_ALL, restore.c_str());
    EXPECT_FLOAT_EQ(dot, 2.5f);
    // The comma locale changes nothing: "2.5" still reads as 2.5, while "7,5" is rejected and
    // commits the minimum 0.
    EXPECT_FLOAT_EQ(comma, 0) << "a comma is not a decimal point here";
}

TEST_F(QSDParameterControlTest, ShowsTypedTextOnlyWhenFocusedOnAControlThatCan) {
    Ref<QSDParameterControl> slider = wrapper(param());
    ASSERT_TRUE(slider->acceptsTransientStringBuffers());
    // The slider's primary control is also a transient-buffer display, and that side of it is what
    // the checks below read.
    auto* display = dynamic_cast<QSDTransientBufferDisplay*>(slider->primaryControl());
    slider->setTransientStringValue("12");
    // Typed text is dropped while unfocused; it is not stored to show later.
    EXPECT_FALSE(display->displayingTransientBufferValue()) << "not focused";
    slider->setFocused(true);
    EXPECT_TRUE(slider->primaryControl()->highlit());
    slider->setTransientStringValue("12");
    EXPECT_TRUE(display->displayingTransientBufferValue());
    slider->setFocused(false);
    EXPECT_FALSE(slider->primaryControl()->highlit());
    // Losing focus clears the highlight and the typed text together.
    EXPECT_FALSE(display->displayingTransientBufferValue()) << "losing the focus shows the value again";
    slider->setFocused(true);
    slider->setTransientStringValue("30");
    slider->setStringValue("30");
    EXPECT_FALSE(display->displayingTransientBufferValue()) << "a committed number shows the value again";
    EXPECT_EQ(slider->floatValue(), 30);

    // A cycle control refuses typed text, and the call below must be ignored without failing.
    Ref<QSDParameterControl> cycle = wrapper(param({{"controlType", str("Cycle")}}));
    EXPECT_FALSE(cycle->acceptsTransientStringBuffers());
    cycle->setFocused(true);
    cycle->setTransientStringValue("12");  // ignored
}

TEST_F(QSDParameterControlTest, TogglesTwoStateParametersFromTheKeyboard) {
    struct Case {
        const char* name;
        Entries entries;
        bool toggles;
    } cases[] = {
        {"Boolean", {{"unit", str("Boolean")}, {"maxValue", num(1)}, {"initialValue", num(0)}}, true},
        {"Indexed over 0..1", {{"unit", str("Indexed")}, {"maxValue", num(1)}, {"initialValue", num(0)}}, true},
        {"Indexed over 1..2",
         {{"unit", str("Indexed")}, {"minValue", num(1)}, {"maxValue", num(2)}, {"initialValue", num(1)}},
         true},
        {"Indexed over 0..2", {{"unit", str("Indexed")}, {"maxValue", num(2)}, {"initialValue", num(0)}}, false},
        {"Percent", {{"initialValue", num(0)}}, false},
    };
    for (const Case& c : cases) {
        Entries entries = c.entries;
        entries.emplace_back("controlType", str("Boolean"));
        Ref<QSDParameterControl> control = wrapper(param(entries));
        Controller controller;
        controller.attach(control);
        const float before = control->floatValue();
        EXPECT_EQ(control->toggleBooleanControl(), c.toggles) << c.name;
        EXPECT_EQ(controller.actions, c.toggles ? 1 : 0) << c.name;
        if (c.toggles) {
            EXPECT_EQ(control->floatValue(), before == 0 ? 1 : 0) << c.name;
            EXPECT_TRUE(control->toggleBooleanControl());
            // A second toggle goes back, so the key flips between the two ends.
            EXPECT_EQ(control->floatValue(), before == 0 ? 0 : 1) << c.name << ": back";
        }
    }
}

TEST_F(QSDParameterControlTest, KeyboardLeavesADisabledOrFixedControlAlone) {
    Entries boolean = {
        {"unit", str("Boolean")}, {"maxValue", num(1)}, {"initialValue", num(0)}, {"controlType", str("Boolean")}};
    for (bool immutable : {false, true}) {
        Ref<QSDParameterControl> control = wrapper(param(boolean));
        Controller controller;
        controller.attach(control);
        // An immutable value or blocked interaction each stops every keyboard path: the toggle,
        // typed text and arrows. The value stays 0 and no action is sent.
        if (immutable) {
            control->setImmutableFloatValue(0.f);
            control->setFloatValue(0);
        } else {
            control->primaryControl()->setPreventInteraction(true);
        }
        EXPECT_FALSE(control->toggleBooleanControl());
        control->setStringValue("1");
        EXPECT_FALSE(control->incrementWithArrowGranularity(QSDUpArrowKey, QSDGranularityNormal));
        EXPECT_EQ(control->floatValue(), 0) << immutable;
        EXPECT_EQ(controller.actions, 0) << immutable;
    }
}

TEST_F(QSDParameterControlTest, ArrowsCycleAPresetControlAndStepOthers) {
    Ref<QSDParameter> preset = param({{"controlType", str("Preset")},
                                      {"unit", str("Indexed")},
                                      {"maxValue", num(3)},
                                      {"initialValue", num(0)},
                                      {"granularity", num(1)},
                                      {"fineGranularity", num(1)},
                                      {"stringValues", strs({"A", "B", "C", "D"})}});
    Ref<QSDParameterControl> control = wrapper(preset);
    Controller controller;
    controller.attach(control);
    struct Step {
        uint16_t arrow;
        float value;
    } steps[] = {{QSDRightArrowKey, 1},
                 {QSDUpArrowKey, 2},
                 {QSDLeftArrowKey, 1},
                 {QSDDownArrowKey, 0},
                 {QSDDownArrowKey, preset->floatValueAfter(0, false)}};
    for (const Step& s : steps) {
        EXPECT_TRUE(control->incrementWithArrowGranularity(s.arrow, QSDGranularityNormal));
        EXPECT_EQ(control->floatValue(), s.value) << std::hex << s.arrow;
    }
    EXPECT_EQ(controller.actions, 5);

    Ref<QSDParameterControl> slider = wrapper(param());
    EXPECT_TRUE(slider->incrementWithArrowGranularity(QSDUpArrowKey, QSDGranularityCoarse));
    // On a plain slider a coarse arrow steps by 10: 50 becomes 60.
    EXPECT_EQ(slider->floatValue(), 60);
}

TEST_F(QSDParameterControlTest, ContextMenuResetsAndAsksForTheManual) {
    qsd::test::ControlWindow scene(60, 100, 1, false, 10);
    Ref<QSDParameterControl> control = wrapper(param(), NSMakeRect(10, 10, 60, 100));
    Controller controller;
    controller.attach(control);
    scene.window->contentView()->addSubview(control);
    // Sends the mouse down and the mouse up, then returns the menu the window last showed.
    auto rightClick = [&](NSPoint at) {
        scene.window->sendEvent(NSEvent::mouseEvent(NSEventTypeRightMouseDown, at, 0, 1, scene.window));
        scene.window->sendEvent(NSEvent::mouseEvent(NSEventTypeRightMouseUp, at, 0, 1, scene.window));
        return scene.window->lastContextMenu();
    };
    // Converts from the wrapper's coordinates to the window's (nullptr), since events carry window
    // coordinates.
    const NSPoint onControl = control->convertPointToView(centre(control->sliderFrame()), nullptr);
    const NSPoint onLabel = control->convertPointToView(centre(control->labelFrame()), nullptr);
    for (NSPoint at : {onControl, onLabel}) {
        NSMenu* menu = rightClick(at);
        ASSERT_NE(menu, nullptr);
        // The menu is titled with the codesafe name "Drive", and the same menu appears on the
        // control and on the label.
        EXPECT_EQ(menu->title(), "Drive");
        ASSERT_EQ(menu->numberOfItems(), 2);
        EXPECT_EQ(menu->itemAtIndex(0)->title(), "Reset Default Value");
        EXPECT_FALSE(menu->itemAtIndex(0)->isEnabled()) << "the value is the default";
        EXPECT_EQ(menu->itemAtIndex(1)->title(), "Read about Drive");
        EXPECT_TRUE(menu->itemAtIndex(1)->isEnabled());
    }
    control->setStringValue("20");
    // Typing 20 already sent one action, so the counter is reset to count only the reset item's
    // action.
    controller.actions = 0;
    NSMenu* menu = rightClick(onControl);
    ASSERT_TRUE(menu->itemAtIndex(0)->isEnabled());
    menu->itemAtIndex(0)->performAction();
    // Reset returns to the initial 50 and sends one action.
    EXPECT_EQ(control->floatValue(), 50);
    EXPECT_EQ(controller.actions, 1);
    // The second item reaches the delegate as a documentation request, with the wrapper as the
    // sender.
    rightClick(onLabel)->itemAtIndex(1)->performAction();
    EXPECT_EQ(controller.log, "documentation;");
    EXPECT_EQ(controller.from, control.get());
}

TEST_F(QSDParameterControlTest, ForwardsInteractionAndLetsTheLabelDriveTheControl) {
    qsd::test::ControlWindow scene(60, 100, 1, false, 10);
    Ref<QSDParameterControl> slider = wrapper(param(), NSMakeRect(10, 10, 60, 100));
    Controller controller;
    controller.attach(slider);
    scene.window->contentView()->addSubview(slider);
    auto mouse = [&](NSEventType type, NSPoint at) {
        scene.window->sendEvent(NSEvent::mouseEvent(type, at, 0, 1, scene.window));
    };
    // A press, drag and release that start on the label move the slider as if on its track.
    const NSPoint label = slider->convertPointToView(centre(slider->labelFrame()), nullptr);
    mouse(NSEventTypeLeftMouseDown, label);
    EXPECT_EQ(controller.log, "began;");
    const float pressed = slider->floatValue();
    // The drag goes 30 points up in window coordinates, which must raise the value.
    mouse(NSEventTypeLeftMouseDragged, NSMakePoint(label.x, label.y + 30));
    mouse(NSEventTypeLeftMouseUp, NSMakePoint(label.x, label.y + 30));
    EXPECT_EQ(controller.log, "began;ended;");
    EXPECT_EQ(controller.from, slider.get());
    EXPECT_GT(slider->floatValue(), pressed) << "dragging up from the label raised the value";
    EXPECT_GE(controller.actions, 1);
    // A click on a cycle control's label advances it.
    Ref<QSDParameterControl> cycle = wrapper(param({{"controlType", str("Cycle")},
                                                    {"unit", str("Indexed")},
                                                    {"maxValue", num(2)},
                                                    {"initialValue", num(0)},
                                                    {"stringValues", strs({"A", "B", "C"})}}),
                                             NSMakeRect(10, 10, 60, 100));
    scene.window->contentView()->addSubview(cycle);
    // Both wrappers share one frame, so the slider is removed to keep it from catching the click
    // meant for the cycle.
    slider->removeFromSuperview();
    // y 4 sits near the bottom of the wrapper, below the control's frame, as the ASSERT confirms.
    const NSPoint cycleLabel = cycle->convertPointToView(NSMakePoint(NSMidX(cycle->bounds()), 4), nullptr);
    ASSERT_FALSE(NSPointInRect(cycle->convertPointFromView(cycleLabel, nullptr), cycle->sliderFrame()));
    mouse(NSEventTypeLeftMouseDown, cycleLabel);
    mouse(NSEventTypeLeftMouseUp, cycleLabel);
    // A click on the label advances the cycle from 0 to 1.
    EXPECT_EQ(cycle->floatValue(), 1);
}

TEST_F(QSDParameterControlTest, AClosedEditorFreesTheWholeTree) {
    Weak<QSDParameterControl> weakControl;
    Weak<QSDFloatControl> weakPrimary;
    Weak<NSView> weakClump;
    {
        qsd::test::ControlWindow scene(180, 100, 1, false, 10);
        Ref<NSView> clump = make<NSView>(NSMakeRect(0, 0, 200, 120));
        Ref<QSDParameterControl> control = wrapper(param(), NSMakeRect(10, 10, 60, 100));
        Controller controller;
        controller.attach(control);
        control->setClumpView(clump);
        clump->addSubview(control);
        scene.window->contentView()->addSubview(clump);
        scene.window->displayIfNeeded();
        EXPECT_EQ(control->clumpView(), clump.get());
        // The comma operator sets all three weak references in one statement.
        weakControl = control.get(), weakPrimary = control->primaryControl(), weakClump = clump.get();
        scene.window->close();
    }
    // Everything is freed once the window closes and the scope ends. The wrapper holds its clump
    // view without keeping it alive.
    EXPECT_FALSE(weakClump) << "the wrapper does not keep its clump view";
    EXPECT_FALSE(weakControl);
    EXPECT_FALSE(weakPrimary);
}

TEST_F(QSDParameterControlTest, ThemeChangeRedrawsLabelAndControl) {
    qsd::test::ControlWindow scene(60, 100, 1, false, 10);
    Ref<QSDConfig> config = qsd::test::shippedConfig();
    ASSERT_TRUE(config);
    Ref<QSDParameterControl> control =
        wrapper(config->parameterForCodename("CompressionAmount"), NSMakeRect(10, 10, 60, 100));
    scene.window->contentView()->addSubview(control);
    scene.window->displayIfNeeded();
    // The counter starts after the first full display, so only drawing caused by the theme toggle
    // is counted.
    qsd::test::LayerDrawCounter counter(scene.window->contentView()->layer());
    QSDUITheme::toggleThemeForWindow(scene.window);
    scene.window->displayIfNeeded();
    counter.look();
    // The wrapper's own layer draws the label, which must redraw with the new ink.
    EXPECT_TRUE(counter.redrew(control->layer())) << "the label, inverted now";
    EXPECT_TRUE(counter.redrewInside(control->primaryControl()->layer())) << "the control's colours";
}

// The label's ink in each theme: dark on the light ground, light on the dark one.
TEST_F(QSDParameterControlTest, LabelIsReadableInBothThemes) {
    Ref<QSDConfig> config = qsd::test::shippedConfig();
    ASSERT_TRUE(config);
    QSDParameter* amount = config->parameterForCodename("CompressionAmount");
    ASSERT_TRUE(amount && amount->label());
    for (bool dark : {false, true}) {
        qsd::test::ControlWindow scene(60, 100, 2, dark, 10);
        Ref<QSDParameterControl> control = wrapper(amount, NSMakeRect(10, 10, 60, 100));
        scene.window->contentView()->addSubview(control);
        Ref<CGImage> image = scene.window->snapshot();
        const NSRect label = NSIntegralRect(control->convertRectToView(control->labelFrame(), nullptr));
        int darkest = 255, lightest = 0;
        // The snapshot has two pixels per point, and its rows run from the top of a window the
        // code takes as 120 points high. The label's bottom and top in points therefore become
        // (120 - top) × 2 to (120 - bottom) × 2 in rows.
        for (size_t y = (size_t)((120 - NSMaxY(label)) * 2); y < (size_t)((120 - NSMinY(label)) * 2); ++y)
            for (size_t x = (size_t)(NSMinX(label) * 2); x < (size_t)(NSMaxX(label) * 2); ++x) {
                // Reads the green channel as the pixel's level.
                const int level = image->rgbaAt(x, y)[1];
                darkest = std::min(darkest, level), lightest = std::max(lightest, level);
            }
        // Only the extreme level matters: some label ink must go past the threshold for its theme.
        if (dark)
            EXPECT_GT(lightest, 150) << "light ink on the dark ground";
        else
            EXPECT_LT(darkest, 110) << "dark ink on the light ground";
    }
}

}  // namespace
