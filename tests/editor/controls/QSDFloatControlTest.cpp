// The value control base: step sizes from the modifier keys, the press/drag/release and wheel hooks
// with the began/ended reports, arrow stepping, the context menu and the focus outline's placement,
// through a headless window on the manual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "QSDControlSnapshot.h"
#include "controls/QSDFloatControl.h"

namespace {

using namespace qsd::test;

// A control that records its hook calls.
class Probe final : public QSDFloatControl {
public:
    using QSDFloatControl::QSDFloatControl;
    // Each hook logs its event name and granularities instead of changing the value, so the base
    // class's dispatch can be checked alone.
    void handleMouseDownWithEventGranularities(NSEvent*, QSDGranularities g) override { log("down", g); }
    void handleMouseDraggedWithEventGranularities(NSEvent*, QSDGranularities g) override { log("drag", g); }
    void handleMouseUpWithEventGranularities(NSEvent*, QSDGranularities g) override { log("up", g); }
    // Scrolls are recorded with the start value, the accumulated delta and the current
    // granularity.
    void handleScrollWithEventStartDeltaGranularities(NSEvent*, float start, double delta,
                                                      QSDGranularities g) override {
        scrolls.push_back({start, delta, g.granIs});
    }
    // The log gives the new granularity digit, then the previous one, then "*" if it changed. For
    // example, "drag 20*" means coarse (2) after normal (0).
    void log(const char* what, QSDGranularities g) {
        calls.push_back(std::string(what) + " " + std::to_string(g.granIs) + std::to_string(g.granWas) +
                        (g.changed ? "*" : ""));
    }
    struct Scroll {
        float start;
        double delta;
        int granularity;
    };
    std::vector<std::string> calls;
    std::vector<Scroll> scrolls;
};

// Short names for the modifier flags used in the synthetic events.
constexpr NSEventModifierFlags kCommand = NSEventModifierFlagCommand, kShift = NSEventModifierFlagShift,
                               kOption = NSEventModifierFlagOption, kControl = NSEventModifierFlagControl;

// The 60 by 200 control fills its 60 by 200 window, so every event point lands on it.
class FloatControl : public ::testing::Test {
protected:
    Probe* host(Ref<QSDParameter> p) { return hostWindow.host(make<Probe>(NSMakeRect(0, 0, 60, 200), p.get())); }
    QSDScopedManualClock clock;
    ControlWindow hostWindow{60, 200};
    ControlRecorder& reports() { return *hostWindow.recorder; }
};

// Command gives fine and Shift gives coarse. With both held, Command wins. Option or Control alone
// leaves the step normal.
TEST_F(FloatControl, GranularityFromModifierKeys) {
    const struct {
        NSEventModifierFlags flags;
        QSDGranularity granularity;
    } cases[] = {{0, QSDGranularityNormal},       {kCommand, QSDGranularityFine},
                 {kShift, QSDGranularityCoarse},  {kCommand | kShift, QSDGranularityFine},  // Command wins
                 {kOption, QSDGranularityNormal}, {kControl, QSDGranularityNormal}};
    // A synthetic drag event carrying only the case's modifier flags.
    for (const auto& c : cases)
        EXPECT_EQ(QSDFloatControl::granularityFromEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseDragged, {}, c.flags)),
                  c.granularity)
            << c.flags;
}

// With Shift held on press and release, both still log "00" (normal). Each drag's digits then
// trace normal→coarse→fine→fine→normal, with "*" on every change.
TEST_F(FloatControl, PressDragReleaseCallTheHooksWithTheStepSizeOfEachEvent) {
    Probe* probe = host(parameter());
    hostWindow.press(30, 100, kShift);  // a press always uses the normal step
    hostWindow.drag(30, 110, kShift);
    hostWindow.drag(30, 120, kShift | kCommand);
    hostWindow.drag(30, 130, kCommand);
    hostWindow.drag(30, 140);
    hostWindow.release(30, 140, kShift);
    EXPECT_EQ(probe->calls,
              (std::vector<std::string>{"down 00", "drag 20*", "drag 12*", "drag 11", "drag 01*", "up 00"}));
    EXPECT_EQ(reports().began, 1);
    EXPECT_EQ(reports().ended, 1);
    // Once released, the control no longer counts as interacting.
    EXPECT_FALSE(probe->interacting());
}

// Option-press resets to the initial value: one action, one began; drags are ignored; the release
// (with Option still held) reports the one ended.
TEST_F(FloatControl, OptionPressResetsWithOneBeganAndOneEnded) {
    // The default parameter's initial value is 5, so Option-pressing from 8.5 jumps to 5 and sends
    // it once.
    Probe* probe = host(parameter());
    probe->setFloatValue(8.5);
    hostWindow.press(30, 100, kOption);
    EXPECT_EQ(probe->floatValue(), 5);
    EXPECT_EQ(reports().sent, std::vector<float>{5});
    // The control stays user-controlled from the Option press until the release.
    EXPECT_TRUE(probe->userControlling());
    hostWindow.drag(30, 120, kOption);
    hostWindow.drag(30, 130);
    hostWindow.release(30, 130, kOption);
    // An Option press skips every hook, including those for the following drags and the release.
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_EQ(reports().began, 1);
    EXPECT_EQ(reports().ended, 1);
}

// Whatever happens between press and release, the release ends what the press began, once.
TEST_F(FloatControl, EveryBeganGetsItsEnded) {
    struct Case {
        const char* name;
        std::function<void(Probe*)> meanwhile;
        NSEventModifierFlags releaseFlags;
    } cases[] = {
        {"plain", [](Probe*) {}, 0},
        {"option held at release", [](Probe*) {}, kOption},
        {"disabled meanwhile", [](Probe* p) { p->setPreventInteraction(true); }, 0},
        {"disabled meanwhile, option held", [](Probe* p) { p->setPreventInteraction(true); }, kOption},
    };
    // Each case uses its own window, so its began and ended counts start at zero.
    for (const Case& c : cases) {
        ControlWindow window(60, 200);
        Probe* probe = window.host(make<Probe>(NSMakeRect(0, 0, 60, 200), parameter().get()));
        window.press(30, 100);
        c.meanwhile(probe);
        window.drag(30, 110);
        window.release(30, 110, c.releaseFlags);
        window.release(30, 110);  // a second release ends nothing more
        EXPECT_EQ(window.recorder->began, 1) << c.name;
        EXPECT_EQ(window.recorder->ended, 1) << c.name;
        // Even when disabled mid-press, the release still calls the up hook with the normal step.
        EXPECT_EQ(probe->calls.front(), "down 00") << c.name;
        EXPECT_EQ(probe->calls.back(), "up 00") << c.name;
    }
}

// keep holds the control alive after it leaves its window. Leaving mid-press calls the up hook and
// reports ended at once, so the later release adds no second ended.
TEST_F(FloatControl, LeavingTheWindowDuringAPressEndsIt) {
    Probe* probe = host(parameter());
    Ref<Probe> keep(probe);
    hostWindow.press(30, 100);
    probe->removeFromSuperview();
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"down 00", "up 00"}));
    EXPECT_EQ(reports().began, 1);
    EXPECT_EQ(reports().ended, 1);
    EXPECT_FALSE(probe->interacting());
    hostWindow.release(30, 100);
    EXPECT_EQ(reports().ended, 1);
}

// While disabled, no hook, no scroll and no began or ended report happens for press, drag, release
// or wheel.
TEST_F(FloatControl, DisabledControlIgnoresThePointerAndTheWheel) {
    Probe* probe = host(parameter());
    probe->setPreventInteraction(true);
    EXPECT_TRUE(probe->isDisabled());
    hostWindow.press(30, 100);
    hostWindow.drag(30, 120);
    hostWindow.release(30, 120);
    hostWindow.scroll(0, 1);
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_TRUE(probe->scrolls.empty());
    EXPECT_EQ(reports().began + reports().ended, 0);
}

// Line-step wheels: ten points per event, up or down, whatever the size of the delta; a delta of
// zero does nothing; a sideways wheel moves only a horizontal control.
TEST_F(FloatControl, LineStepWheelDeltas) {
    // The cases show vertical wheel deltas reversed (dy 0.3 gives -10, dy 3 gives -30) and
    // horizontal ones kept (dx -2 gives -20). A sideways wheel does nothing on a vertical control,
    // but a vertical wheel still moves a horizontal one.
    const struct {
        double dx, dy;
        bool horizontal;
        std::vector<double> deltas;
    } cases[] = {
        {0, 0.3, false, {-10}}, {0, -0.3, false, {10}}, {0, 0, false, {}},    {0, 3, false, {-30}},
        {1, 0, false, {}},      {1, 0, true, {10}},     {-2, 0, true, {-20}}, {0, 0.3, true, {-10}},
    };
    for (const auto& c : cases) {
        ControlWindow window(60, 200);
        Probe* probe =
            window.host(make<Probe>(NSMakeRect(0, 0, 60, 200), parameter({{"horizontal", num(c.horizontal)}}).get()));
        // Every recorded scroll must report this 3 as its start value.
        probe->setFloatValue(3);
        window.scroll(c.dx, c.dy);
        std::vector<double> deltas;
        for (const auto& s : probe->scrolls) {
            deltas.push_back(s.delta);
            EXPECT_EQ(s.start, 3);
        }
        EXPECT_EQ(deltas, c.deltas) << c.dx << "," << c.dy << (c.horizontal ? " horizontal" : "");
    }
}

// A precise gesture accumulates from where it starts (may-begin or began, whichever comes), with the
// value of that moment; events that scroll by nothing do nothing.
TEST_F(FloatControl, PreciseScrollAccumulatesFromTheValueAtItsStart) {
    // The recorded start is 4, the value when the began event arrives. The deltas then build up
    // reversed: -3 gives 3, the empty change adds nothing, -2 with Command gives 5 at fine
    // granularity, and the momentum -1 gives 6.
    Probe* probe = host(parameter());
    probe->setFloatValue(2);
    hostWindow.scroll(0, 0, true, NSEventPhaseMayBegin);
    probe->setFloatValue(4);  // the value moved between may-begin and began (another gesture, the host)
    hostWindow.scroll(0, -3, true, NSEventPhaseBegan);
    hostWindow.scroll(0, 0, true, NSEventPhaseChanged);
    hostWindow.scroll(0, -2, true, NSEventPhaseChanged, kCommand);
    hostWindow.scroll(0, -1, true, NSEventPhaseNone, 0, true, NSEventPhaseChanged);  // momentum
    ASSERT_EQ(probe->scrolls.size(), 3u);
    for (const auto& s : probe->scrolls) EXPECT_EQ(s.start, 4);
    EXPECT_EQ(probe->scrolls[0].delta, 3);
    EXPECT_EQ(probe->scrolls[1].delta, 5);
    EXPECT_EQ(probe->scrolls[1].granularity, QSDGranularityFine);
    EXPECT_EQ(probe->scrolls[2].delta, 6);
    // With natural scrolling off the direction turns round.
    probe->scrolls.clear();
    // A new began restarts the accumulation, so with natural scrolling off the -3 passes through
    // unreversed as -3, not 6 plus anything.
    hostWindow.scroll(0, -3, true, NSEventPhaseBegan, 0, false);
    ASSERT_EQ(probe->scrolls.size(), 1u);
    EXPECT_EQ(probe->scrolls[0].delta, -3);
    EXPECT_EQ(reports().began + reports().ended, 0);  // scrolling reports no interaction state
}

// On the default parameter, normal steps are 0.1, fine steps 0.01 and coarse steps 1, landing on
// the grid and clamped at 10. The Hertz cases show the fine step growing with magnitude (1 below
// 1000, 10 from 2000 down, 100 at 12000). Coarse options jump to the neighbouring listed value.
TEST_F(FloatControl, ArrowsStepToTheGrid) {
    auto hertzFine1 = parameter({{"unit", str("Hertz")},
                                 {"minValue", num(20)},
                                 {"maxValue", num(20000)},
                                 {"fineGranularity", num(1)},
                                 {"granularity", num(1)}});
    auto coarseOptions = parameter({{"coarseGranularityOptions", nums({0, 2, 5, 10})}});
    const struct {
        const char* name;
        Ref<QSDParameter> p;
        float value;
        uint16_t arrow;
        QSDGranularity granularity;
        float expected;
    } cases[] = {
        {"between grid points, up", parameter(), 0.37f, QSDUpArrowKey, QSDGranularityNormal, 0.4f},
        {"between grid points, down", parameter(), 0.37f, QSDDownArrowKey, QSDGranularityNormal, 0.3f},
        {"on the grid, right", parameter(), 0.4f, QSDRightArrowKey, QSDGranularityNormal, 0.5f},
        {"on the grid, left", parameter(), 0.4f, QSDLeftArrowKey, QSDGranularityNormal, 0.3f},
        {"fine", parameter(), 0.37f, QSDUpArrowKey, QSDGranularityFine, 0.38f},
        {"coarse", parameter(), 3.2f, QSDUpArrowKey, QSDGranularityCoarse, 4},
        {"clamped at the top", parameter(), 9.95f, QSDUpArrowKey, QSDGranularityCoarse, 10},
        {"Hertz from 10000", hertzFine1, 12000, QSDUpArrowKey, QSDGranularityFine, 12100},
        {"Hertz from 1000", hertzFine1, 2000, QSDDownArrowKey, QSDGranularityFine, 1990},
        {"Hertz below 1000", hertzFine1, 500, QSDUpArrowKey, QSDGranularityFine, 501},
        {"coarse options up", coarseOptions, 5, QSDUpArrowKey, QSDGranularityCoarse, 10},
        {"coarse options down", coarseOptions, 5, QSDDownArrowKey, QSDGranularityCoarse, 2},
        {"coarse options at the end", coarseOptions, 10, QSDUpArrowKey, QSDGranularityCoarse, 10},
    };
    for (const auto& c : cases) {
        // Each case uses an unhosted control with its own recorder, so sent counts only that
        // case's step.
        Ref<Probe> probe = make<Probe>(NSMakeRect(0, 0, 60, 200), c.p.get());
        Ref<ControlRecorder> recorder = make<ControlRecorder>();
        recorder->attach(probe.get());
        probe->setFloatValue(c.value);
        EXPECT_TRUE(probe->incrementWithArrowGranularity(c.arrow, c.granularity)) << c.name;
        EXPECT_NEAR(probe->floatValue(), c.expected, 1e-4) << c.name;
        // Exactly one value is sent, even when clamped or already at the last coarse option.
        EXPECT_EQ(recorder->sent.size(), 1u) << c.name;
    }
}

TEST_F(FloatControl, ArrowsLeaveADisabledControlAlone) {
    Probe* probe = host(parameter());
    probe->setFloatValue(3);
    probe->setPreventInteraction(true);
    EXPECT_FALSE(probe->incrementWithArrowGranularity(QSDUpArrowKey, QSDGranularityNormal));
    EXPECT_EQ(probe->floatValue(), 3);
    EXPECT_TRUE(reports().sent.empty());
    probe->setPreventInteraction(false);
    // A key code that is no arrow is refused, even while enabled.
    EXPECT_FALSE(probe->incrementWithArrowGranularity(0x41, QSDGranularityNormal));  // not an arrow
}

// The menu is titled with the parameter's name, "Drive". Reset is greyed out while the value
// equals the initial 5. The menu stays available while disabled, where Reset sends 5 and the
// second item reports a documentation request.
TEST_F(FloatControl, ContextMenuResetsAndAsksForTheManual) {
    Probe* probe = host(parameter());
    probe->setFloatValue(5);
    NSMenu* menu = probe->menuForEvent(nullptr);
    ASSERT_EQ(menu->numberOfItems(), 2);
    EXPECT_EQ(menu->title(), "Drive");
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "Reset Default Value");
    EXPECT_FALSE(menu->itemAtIndex(0)->isEnabled());  // already at the initial value
    EXPECT_EQ(menu->itemAtIndex(1)->title(), "Read about Drive");
    probe->setPreventInteraction(true);  // offered while disabled too
    probe->setFloatValue(1);
    menu = probe->menuForEvent(nullptr);
    EXPECT_TRUE(menu->itemAtIndex(0)->isEnabled());
    menu->itemAtIndex(0)->performAction();
    EXPECT_EQ(probe->floatValue(), 5);
    EXPECT_EQ(reports().sent, std::vector<float>{5});
    menu->itemAtIndex(1)->performAction();
    EXPECT_EQ(reports().documentation, 1);
}

// With no inset the frame is kept. The cases show roundings of 0.5 and 0.2 becoming 10, half the
// 20-point height, while 8 is kept. With inset, {10.5, 10.2, 50, 20} grown by 4 and 3 gives {6.5,
// 7.2, 58, 26}, which becomes integral as {6, 7, 59, 27}, and the rounding 6 is kept.
TEST_F(FloatControl, HighlightPlacement) {
    const struct {
        CGRect frame;
        double rounding;
        bool inset;
        CGRect placed;
        double radius;
    } cases[] = {
        {{0, 0, 50, 20}, 0.5, false, {0, 0, 50, 20}, 10},
        {{0, 0, 50, 20}, 0.2, false, {0, 0, 50, 20}, 10},  // at least half the height
        {{0, 0, 50, 20}, 8, false, {0, 0, 50, 20}, 8},
        {{10.5, 10.2, 50, 20}, 6, true, {6, 7, 59, 27}, 6},
    };
    Probe* probe = host(parameter());
    for (const auto& c : cases) {
        probe->animateHighlightToFramePositionRoundingInset(c.frame, {}, c.rounding, c.inset);
        EXPECT_EQ(probe->highlight()->frame(), c.placed);
        EXPECT_EQ(probe->highlight()->rounding(), c.radius);
    }
    // The outline's stroke is drawn at alpha 0.7.
    EXPECT_NEAR(CGColorGetAlpha(probe->highlight()->strokeColor()), 0.7, 1e-6);
}

}  // namespace
