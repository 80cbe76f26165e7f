// The number control: the drag table (normal, fine, coarse, overshoot and back), a click that does
// not cycle, the value bar, the end triangles that really vanish, the drag cursor that every
// release takes away, a disabled control, and typed text in place of the value.
#include <gtest/gtest.h>

#include <AppKit/NSCursor.h>

#include <cmath>

#include "QSDControlSnapshot.h"
#include "controls/QSDNumberControl.h"

namespace {

using namespace qsd::test;

// Modifier flags passed to press, drag and release. Command drags finely, Shift snaps to the
// coarse step, and an Option press resets the value.
constexpr NSEventModifierFlags kCommand = NSEventModifierFlagCommand, kShift = NSEventModifierFlagShift,
                               kOption = NSEventModifierFlagOption;

// A 0..100 percent parameter starting at 50. Its fine step (0.1) and coarse step (10) are the ones
// the drag table and the fine-speed test count with.
Ref<QSDParameter> percent(bool horizontal = true, const char* style = "Pilled") {
    return parameter({{"name", str("Mix")},
                      {"unit", str("Percent")},
                      {"minValue", num(0)},
                      {"maxValue", num(100)},
                      {"initialValue", num(50)},
                      {"granularity", num(1)},
                      {"fineGranularity", num(0.1)},
                      {"coarseGranularity", num(10)},
                      {"formatString", str("%.1f")},
                      {"horizontal", num(horizontal)},
                      {"controlType", str("Number")},
                      {"controlStyle", str(style)}});
}

// All hosted controls share one 400 by 80 window. The wide margin (200) gives drags room to run
// far past a 90-point control.
class NumberControl : public ::testing::Test {
protected:
    QSDNumberControl* host(Ref<QSDParameter> p, CGFloat width = 90, CGFloat height = 30) {
        return hostWindow.host(make<QSDNumberControl>(NSMakeRect(0, 0, width, height), p.get()));
    }
    QSDScopedManualClock clock;
    ControlWindow hostWindow{400, 80, 1, false, 200};
};

// The rows imply a normal speed of 150 points for the whole range, or 1.5 points per unit. For
// example, +75 points moves 20 to 70, and -30 moves 50 to 30. Command at 1/60 of that speed turns
// 75 points into about 0.83, which lands at 20.8. Shift turns 10 points into about 6.7 and snaps
// 26.7 to 30. Overshoot is not remembered: 80 + 300 points stops at 100, and then -15 points goes
// straight to 90.
TEST_F(NumberControl, DragTable) {
    const struct {
        const char* name;
        float start;
        std::vector<CGFloat> moves;  // pointer travel of each drag event along the axis
        NSEventModifierFlags modifiers;
        float expected;
    } cases[] = {
        {"75 points right move by half the range", 20, {75}, 0, 70},
        {"in steps it is the same", 20, {25, 25, 25}, 0, 70},
        {"left lowers", 50, {-30}, 0, 30},
        {"Command drags at a tenth of a fine step per 0.9 points", 20, {75}, kCommand, 20.8f},
        {"Shift snaps to the coarse step", 20, {10}, kShift, 30},
        {"past the maximum stops there", 80, {300}, 0, 100},
        {"and turning back moves at once", 80, {300, -15}, 0, 90},
        {"past the minimum and back", 10, {-200, 30}, 0, 20},
    };
    for (const auto& c : cases) {
        QSDNumberControl* control = host(percent());
        control->setFloatValue(c.start);
        // Clearing the recorder after setFloatValue means only what the drag itself sends is
        // counted.
        hostWindow.recorder->clear();
        // x 45 is the middle of the 90-point control, so every drag starts on it.
        CGFloat x = 45;
        hostWindow.press(x, 15, c.modifiers);
        for (CGFloat move : c.moves) hostWindow.drag(x += move, 15, c.modifiers);
        hostWindow.release(x, 15, c.modifiers);
        EXPECT_NEAR(control->floatValue(), c.expected, 1e-4) << c.name;
        // One value is sent per drag event, and none for the press or the release. Two steps of 25
        // therefore send two values where one move of 75 sends one.
        EXPECT_EQ(hostWindow.recorder->sent.size(), c.moves.size()) << c.name;
        EXPECT_EQ(hostWindow.recorder->began, 1) << c.name;
        EXPECT_EQ(hostWindow.recorder->ended, 1) << c.name;
        // Each case hosts a new control in the same window, so the old one is removed to keep it
        // from catching the next case's press.
        control->removeFromSuperview();
    }
}

// Upward travel raises the value at the same 1.5 points per unit: 15 points up turns 0 into 10.
TEST_F(NumberControl, VerticalControlDragsUpward) {
    QSDNumberControl* control = host(percent(false), 60, 60);
    control->setFloatValue(0);
    hostWindow.press(30, 30);
    hostWindow.drag(30, 45);
    hostWindow.release(30, 45);
    EXPECT_EQ(control->floatValue(), 10);
}

// For 1000 fine steps, the multiplier 1/60 turns 150 points for the whole range into 9000, which
// is 9 points per fine step. With `coarse` (range 10, fine step 0.5, so 20 steps), one step takes
// 900 / 20 = 45 points. Normal speed there is 7.5 points per step, which makes the multiplier 1/6.
TEST_F(NumberControl, FineDragSpeed) {
    QSDNumberControl* control = host(percent());
    // 1000 fine steps in the range: 1/60 of the normal speed.
    EXPECT_FLOAT_EQ(control->diffMultForGranularityFloatValue(QSDGranularityFine, 50), 1.0f / 60);
    EXPECT_EQ(control->diffMultForGranularityFloatValue(QSDGranularityNormal, 50), 1);
    EXPECT_EQ(control->diffMultForGranularityFloatValue(QSDGranularityCoarse, 50), 1);
    // Fewer than 100 fine steps: one step takes 900 / N points.
    Ref<QSDNumberControl> coarse = make<QSDNumberControl>(
        NSMakeRect(0, 0, 90, 30), parameter({{"maxValue", num(10)}, {"fineGranularity", num(0.5)}}).get());
    EXPECT_FLOAT_EQ(coarse->diffMultForGranularityFloatValue(QSDGranularityFine, 5), 1.0f / 6);
    // No fine step, or no range: never infinite.
    Ref<QSDNumberControl> flat = make<QSDNumberControl>(
        NSMakeRect(0, 0, 90, 30), parameter({{"maxValue", num(0)}, {"fineGranularity", num(0)}}).get());
    // A zero range with a zero fine step would put a zero under a division if the multiplier were
    // taken naively, so the test requires a finite answer.
    EXPECT_TRUE(std::isfinite(flat->diffMultForGranularityFloatValue(QSDGranularityFine, 0)));
}

// A press and release with no drag in between leaves the value alone, sends nothing and starts no
// "pulse" animation on the value layer.
TEST_F(NumberControl, ClickDoesNotCycle) {
    QSDNumberControl* control = host(percent());
    control->setFloatValue(40);
    hostWindow.click(45, 15);
    EXPECT_EQ(control->floatValue(), 40);
    EXPECT_TRUE(hostWindow.recorder->sent.empty());
    EXPECT_EQ(control->value()->animationForKey("pulse"), nullptr);
}

// The expected opacities stay at 1 up to about 0.83 of the range and then fall, reaching about
// 0.79 at 0.9, 0.25 at 0.99 and exactly 0 at 1. Fractions above 1 stay at 0, and fractions below 0
// stay at 1.
TEST_F(NumberControl, TrianglesFadeOutAtTheEndsAndReallyVanish) {
    const struct {
        float f, opacity;
    } cases[] = {{0, 1}, {0.5f, 1}, {0.83f, 1}, {0.9f, 0.7906f}, {0.99f, 0.2507f}, {1, 0}, {1.5f, 0}, {-1, 1}};
    for (const auto& c : cases) {
        const float o = QSDNumberControl::triangleOpacityAtFraction(c.f);
        EXPECT_FALSE(std::isnan(o)) << c.f;
        EXPECT_NEAR(o, c.opacity, 1e-3) << c.f;
    }
    EXPECT_EQ(QSDNumberControl::triangleOpacityAtFraction(1), 0.0f);  // exactly gone, no NaN
    // NaN must give full opacity rather than propagate into the layer.
    EXPECT_EQ(QSDNumberControl::triangleOpacityAtFraction(NAN), 1.0f);

    // At the minimum the decrement triangle is gone and at the maximum the increment one is, so
    // each triangle fades as the value nears its own end.
    QSDNumberControl* control = host(percent());
    control->setFloatValue(0);
    EXPECT_EQ(control->dec()->opacity(), 0);
    EXPECT_EQ(control->inc()->opacity(), 1);
    control->setFloatValue(100);
    EXPECT_EQ(control->inc()->opacity(), 0);
    EXPECT_EQ(control->dec()->opacity(), 1);
}

TEST_F(NumberControl, BarFollowsTheValue) {
    QSDNumberControl* control = host(percent());
    const CGRect pill = control->bg()->bounds();
    // The bar is floor(fraction × pill width) wide, with the fraction capped at 1. For example, 25
    // gives a quarter of the pill, and 250 gives the same full width as 100.
    for (float value : {0.0f, 25.0f, 100.0f, 250.0f}) {
        control->setFloatValue(value);
        const CGRect bar = control->ind()->frame();
        EXPECT_EQ(bar.size.width, std::floor(std::min(value, 100.0f) / 100 * pill.size.width)) << value;
        EXPECT_EQ(bar.size.height, pill.size.height);
        EXPECT_EQ(bar.origin.x, 0);
    }
    // The bar lives inside the pill layer, which clips it to the pill's rounded shape.
    EXPECT_EQ(control->ind()->superlayer(), control->bg());
    EXPECT_TRUE(control->bg()->masksToBounds());
}

// Horizontal triangles are 8 points wide and sit 14 points beyond each end of the pill. Vertical
// ones sit 13 points above and 11 points below it, centred within half a point.
TEST_F(NumberControl, TrianglesBesideThePill) {
    QSDNumberControl* horizontal = host(percent(true));
    const CGRect pill = horizontal->bg()->frame();
    EXPECT_EQ(CGRectGetMaxX(horizontal->inc()->frame()), CGRectGetMaxX(pill) + 14);
    EXPECT_EQ(CGRectGetMinX(horizontal->dec()->frame()), CGRectGetMinX(pill) - 14);
    EXPECT_EQ(horizontal->inc()->frame().size.width, 8);
    horizontal->removeFromSuperview();

    QSDNumberControl* vertical = host(percent(false), 60, 60);
    const CGRect vpill = vertical->bg()->frame();
    EXPECT_EQ(CGRectGetMaxY(vertical->inc()->frame()), CGRectGetMaxY(vpill) + 13);
    EXPECT_EQ(CGRectGetMinY(vertical->dec()->frame()), CGRectGetMinY(vpill) - 11);
    EXPECT_NEAR(CGRectGetMidX(vertical->inc()->frame()), CGRectGetMidX(vpill), 0.5);
}

// Each press pushes the resize cursor onto the cursor stack, and each release must pop it. That
// holds even when the pointer ends far outside the control, when interaction is blocked mid-drag,
// or when Option is held at the release.
TEST_F(NumberControl, EveryReleaseTakesTheDragCursorAway) {
    const size_t depth = QSDCursorStackDepth();
    QSDNumberControl* control = host(percent());
    hostWindow.press(45, 15);
    EXPECT_EQ(QSDCursorStackDepth(), depth + 1);
    EXPECT_EQ(NSCursor::currentCursor(), NSCursor::resizeLeftRightCursor());
    hostWindow.drag(300, 15);  // far outside the control: the cursor stays
    EXPECT_EQ(NSCursor::currentCursor(), NSCursor::resizeLeftRightCursor());
    hostWindow.release(300, 15);
    EXPECT_EQ(QSDCursorStackDepth(), depth);

    // Disabled during the drag, a modifier held at the release: still popped.
    hostWindow.press(45, 15);
    control->setPreventInteraction(true);
    hostWindow.release(45, 15, kOption);
    EXPECT_EQ(QSDCursorStackDepth(), depth);
    control->setPreventInteraction(false);

    // A reset press (Option) pushes nothing and pops nothing.
    hostWindow.press(45, 15, kOption);
    hostWindow.release(45, 15, kOption);
    EXPECT_EQ(QSDCursorStackDepth(), depth);
    EXPECT_EQ(control->floatValue(), 50);
}

// While interaction is blocked, both triangles hide even at the maximum, one arrow cursor rect
// covers the pill, and drags and arrow keys change nothing. The arrow key reports false.
TEST_F(NumberControl, DisabledHidesTrianglesAndShowsTheArrow) {
    QSDNumberControl* control = host(percent());
    control->setFloatValue(100);
    control->setPreventInteraction(true);
    EXPECT_EQ(control->inc()->opacity(), 0);
    EXPECT_EQ(control->dec()->opacity(), 0);
    // Cursor rects are rebuilt by hand here, because the test does not wait for the window to
    // refresh them after the state change.
    control->discardCursorRects();
    control->resetCursorRects();
    ASSERT_EQ(control->cursorRects().size(), 1u);
    EXPECT_EQ(control->cursorRects()[0].cursor.get(), NSCursor::arrowCursor());
    EXPECT_EQ(control->cursorRects()[0].rect, control->bg()->frame());
    hostWindow.press(45, 15);
    hostWindow.drag(10, 15);
    hostWindow.release(10, 15);
    EXPECT_EQ(control->floatValue(), 100);
    EXPECT_FALSE(control->incrementWithArrowGranularity(QSDDownArrowKey, QSDGranularityNormal));
    // Enabled again: the triangles come back as the value has them (at the maximum, only one).
    control->setPreventInteraction(false);
    EXPECT_EQ(control->inc()->opacity(), 0);
    EXPECT_EQ(control->dec()->opacity(), 1);
    control->discardCursorRects();
    control->resetCursorRects();
    EXPECT_EQ(control->cursorRects()[0].cursor.get(), NSCursor::resizeLeftRightCursor());
}

TEST_F(NumberControl, SameValueAgainRedrawsNothing) {
    QSDNumberControl* control = host(percent());
    control->setFloatValue(40);
    // Half a second lets the value's animations finish and displayIfNeeded flushes pending
    // drawing, so the second check starts from a window with nothing left to draw.
    ControlWindow::runFor(0.5);
    hostWindow.window->displayIfNeeded();
    ASSERT_FALSE(hostWindow.window->viewsNeedDisplay());
    control->setFloatValue(40);
    EXPECT_FALSE(hostWindow.window->viewsNeedDisplay());
}

// While typed text shows, the pill's alpha drops to 0.8 of the parameter colour's alpha. Clearing
// the buffer restores both the formatted value and full alpha.
TEST_F(NumberControl, TypedTextShowsInPlaceOfTheValue) {
    QSDNumberControl* control = host(percent());
    control->setFloatValue(40);
    const std::string shown = control->value()->string()->string();
    control->setDisplayingTransientBufferValue(true);
    control->displayTransientBufferValue(NSAttributedString::stringWithAttributes("1.5").get());
    EXPECT_EQ(control->value()->string()->string(), "1.5");
    EXPECT_NEAR(CGColorGetAlpha(control->bg()->backgroundColor()),
                0.8 * QSDColorOfParameter(control->parameter())->alphaComponent(), 1e-6);
    QSDTransientBufferDisplayClear(control);
    EXPECT_EQ(control->value()->string()->string(), shown);
    EXPECT_EQ(CGColorGetAlpha(control->bg()->backgroundColor()), 1);
    EXPECT_EQ(control->transientStringPreferredFontSize(), 14);
}

}  // namespace
