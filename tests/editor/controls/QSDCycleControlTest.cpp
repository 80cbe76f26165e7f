// The cycle control: a click advances and wraps with a pulse, the pill grows to the widest text
// and never shrinks, the focus outline follows the pill, a disabled control shows white text on a
// grey pill and ignores clicks, an edited value shows in italics, colours follow a theme change.
#include <gtest/gtest.h>

#include <CoreText/CTFont.h>

#include "QSDControlSnapshot.h"
#include "controls/QSDCycleControl.h"

namespace {

using namespace qsd::test;

// Builds a four-position indexed parameter running 0 to 3 in steps of 1, shown through its string
// values, with a selectable control style. Index 3, "Brickwall 20:1", is the widest text, which
// the width tests rely on.
Ref<QSDParameter> ratio(const char* style = "Pilled") {
    return parameter({{"unit", str("Indexed")},
                      {"minValue", num(0)},
                      {"maxValue", num(3)},
                      {"initialValue", num(0)},
                      {"granularity", num(1)},
                      {"controlType", str("Cycle")},
                      {"controlStyle", str(style)},
                      {"stringValues", strs({"2:1", "4:1", "8:1", "Brickwall 20:1"})}});
}

// The manual clock means animations advance only through ControlWindow::runFor, so pulse timings
// can be checked exactly.
class CycleControl : public ::testing::Test {
protected:
    // Defaults to an 80 by 30 control at the window's origin and returns the control the window
    // now hosts.
    QSDCycleControl* host(Ref<QSDParameter> p, CGFloat width = 80, CGFloat height = 30) {
        return hostWindow.host(make<QSDCycleControl>(NSMakeRect(0, 0, width, height), p.get()));
    }
    QSDScopedManualClock clock;
    ControlWindow hostWindow{200, 40};
};

// Starting from the initial value 0, five clicks give 1, 2, 3, then wrap past maxValue 3 back to
// 0, then 1.
TEST_F(CycleControl, ClicksAdvanceWrapAndPulse) {
    QSDCycleControl* control = host(ratio());
    const float expected[] = {1, 2, 3, 0, 1};
    for (float value : expected) {
        // Clearing before each click means sent, began and ended count that one click only.
        hostWindow.recorder->clear();
        // The point (40, 15) is the middle of the default 80 by 30 control.
        hostWindow.click(40, 15);
        EXPECT_EQ(control->floatValue(), value);
        EXPECT_EQ(hostWindow.recorder->sent, std::vector<float>{value});
        EXPECT_EQ(hostWindow.recorder->began, 1);
        EXPECT_EQ(hostWindow.recorder->ended, 1);
        // Both the text layer and the pill carry the same pulse.
        for (CALayer* layer : {(CALayer*)control->value(), control->bg()}) {
            auto* pulse = dynamic_cast<CABasicAnimation*>(layer->animationForKey("pulse"));
            ASSERT_NE(pulse, nullptr);
            EXPECT_EQ(pulse->keyPath, "transform.scale");
            EXPECT_EQ(std::get<double>(pulse->fromValue), 1.0);
            EXPECT_EQ(std::get<double>(pulse->toValue), 1.2);
            EXPECT_DOUBLE_EQ(pulse->duration, 0.09);
            EXPECT_TRUE(pulse->autoreverses);
        }
        // The text swells to 1.2 at 0.09 s and is back at 1 by 0.18 s, then the pulse is removed.
        ControlWindow::runFor(0.09);
        EXPECT_NEAR(std::get<double>(control->value()->presentationValueForKey("transform.scale")), 1.2, 0.02);
        // This brings the total to 0.20 s, past the 0.18 s an autoreversed 0.09 s pulse takes to
        // go out and back.
        ControlWindow::runFor(0.11);
        EXPECT_EQ(control->value()->animationForKey("pulse"), nullptr);
        EXPECT_NEAR(std::get<double>(control->value()->presentationValueForKey("transform.scale")), 1.0, 1e-9);
    }
}

// The pill starts at the control's width less margins, widens to fit a longer text, and keeps that
// width when a shorter text returns.
TEST_F(CycleControl, PillGrowsToTheWidestTextAndNeverShrinks) {
    QSDCycleControl* control = host(ratio());
    const CGFloat start = control->bg()->frame().size.width;
    EXPECT_EQ(start, 72);  // the control's width less 4 points each side
    const CGFloat centre = CGRectGetMidX(control->bg()->frame());
    control->setFloatValue(3);
    // The expected width is the measured text width plus 18, floored. For example, a text 90.4
    // points wide gives 108.
    const CGFloat wide = std::floor(NSAttributedStringSize(control->value()->string().get()).width + 18);
    ASSERT_GT(wide, start);
    EXPECT_EQ(control->bg()->frame().size.width, wide);
    // Half a point of tolerance allows for rounding when the pill grows on both sides of its
    // centre.
    EXPECT_NEAR(CGRectGetMidX(control->bg()->frame()), centre, 0.5);
    control->setFloatValue(0);
    EXPECT_EQ(control->bg()->frame().size.width, wide);
    // The outline goes round the pill, 4 points wider and 3 higher on every side, as a pill.
    const CGRect pill = control->bg()->frame();
    // With the pill inset by -4 and -3 and made integral, the outline's rounding is half the pill
    // height grown by 3 on each side.
    EXPECT_EQ(control->highlight()->frame(), CGRectIntegral(CGRectInset(pill, -4, -3)));
    EXPECT_EQ(control->highlight()->rounding(), (pill.size.height + 6) / 2);
}

// The pill's height is the text height plus 4, rounded up and capped at the control's 30 points.
// For example, text 16.2 high gives 21.
TEST_F(CycleControl, LayoutCentresTextAndPill) {
    QSDCycleControl* control = host(ratio(), 80, 30);
    const CGFloat t = NSAttributedStringSize(control->attributedStringForFloatValue(0).get()).height;
    const CGRect pill = control->bg()->frame();
    EXPECT_EQ(pill.size.height, std::min<CGFloat>(std::ceil(t + 4), 30));
    // The pill's left edge keeps the 4-point margin.
    EXPECT_EQ(pill.origin.x, 4);
    // For a 21-point pill this is floor(10.5) = 10.
    EXPECT_EQ(control->bg()->cornerRadius(), std::floor(pill.size.height / 2));
    // Plain text sits 2 points below the middle.
    const CGRect text = control->value()->frame();
    // The middle 15 less 2 is 13, with 1 point allowed for rounding.
    EXPECT_NEAR(CGRectGetMidY(text), 15 - 2, 1);
    // The text layer spans the whole control and centres its text inside.
    EXPECT_EQ(text.size.width, 80);
    // Bottom to top: outline, pill, text.
    const auto& layers = control->layer()->sublayers();
    // Exactly three sublayers, in the order that puts the outline behind the pill and the text on
    // top.
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].get(), control->highlight());
    EXPECT_EQ(layers[1].get(), control->bg());
    EXPECT_EQ(layers[2].get(), control->value());
}

// Only "Default" hides the pill, with opacity 0; every other listed style shows it.
TEST_F(CycleControl, StylesShowOrHideThePill) {
    const struct {
        const char* style;
        float opacity;
    } cases[] = {{"Default", 0}, {"Pilled", 1}, {"Filled", 1}, {"Shadowed", 1}};
    for (const auto& c : cases) {
        // These controls are not hosted, so the style takes effect without a window.
        Ref<QSDCycleControl> control = make<QSDCycleControl>(NSMakeRect(0, 0, 80, 30), ratio(c.style).get());
        EXPECT_EQ(control->bg()->opacity(), c.opacity) << c.style;
    }
    // Filled: white text on the parameter's colour.
    Ref<QSDCycleControl> filled = make<QSDCycleControl>(NSMakeRect(0, 0, 80, 30), ratio("Filled").get());
    // The first character's colour stands for the whole string.
    auto* colour =
        dynamic_cast<NSColor*>(filled->value()->string()->attributeAtIndex(NSForegroundColorAttributeName, 0));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->redComponent(), 1);
    EXPECT_NEAR(colour->alphaComponent(), 0.9, 1e-6);
    // In the Filled style the pill is drawn in the parameter's own colour.
    EXPECT_TRUE(
        CGColorEqualToColor(filled->bg()->backgroundColor(), QSDColorOfParameter(filled->parameter())->cgColorValue()));
}

TEST_F(CycleControl, DisabledShowsWhiteOnGreyAndIgnoresClicks) {
    QSDCycleControl* control = host(ratio());
    control->setPreventInteraction(true);
    auto* colour =
        dynamic_cast<NSColor*>(control->value()->string()->attributeAtIndex(NSForegroundColorAttributeName, 0));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->redComponent(), 1);
    EXPECT_EQ(colour->alphaComponent(), 1);
    const Ref<CGColor> grey = CGColorCreateGenericGray(0.6, 0.7);
    EXPECT_TRUE(CGColorEqualToColor(control->bg()->backgroundColor(), grey.get()));
    EXPECT_TRUE(CGColorEqualToColor(control->bg()->borderColor(), grey.get()));
    hostWindow.click(40, 15);
    // The click leaves the value at 0 and sends nothing.
    EXPECT_EQ(control->floatValue(), 0);
    EXPECT_TRUE(hostWindow.recorder->sent.empty());
    // Arrow stepping also reports false and leaves the value alone.
    EXPECT_FALSE(control->incrementWithArrowGranularity(QSDUpArrowKey, QSDGranularityNormal));
    EXPECT_EQ(control->floatValue(), 0);
}

// The press starts while the control is enabled, so its began is reported. The release then comes
// after disabling, so it only reports ended: no value, no cycle and no pulse.
TEST_F(CycleControl, ReleaseAfterDisablingEndsThePressWithoutCycling) {
    QSDCycleControl* control = host(ratio());
    hostWindow.press(40, 15);
    control->setPreventInteraction(true);
    hostWindow.release(40, 15);
    EXPECT_EQ(control->floatValue(), 0);
    EXPECT_TRUE(hostWindow.recorder->sent.empty());
    EXPECT_EQ(hostWindow.recorder->began, 1);
    EXPECT_EQ(hostWindow.recorder->ended, 1);
    EXPECT_EQ(control->value()->animationForKey("pulse"), nullptr);
}

// Marking the value inaccurate switches the text to the theme's italic at the normal 13 points,
// and clearing the flag switches it back.
TEST_F(CycleControl, InaccurateValueIsItalic) {
    QSDCycleControl* control = host(ratio());
    control->setInaccurate(true);
    auto* font = dynamic_cast<NSFont*>(control->value()->string()->attributeAtIndex(NSFontAttributeName, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pointSize(), 13);
    EXPECT_TRUE(font->isEqual(QSDUITheme::theme()->italicFontOfSize(13).get()));
    control->setInaccurate(false);
    font = dynamic_cast<NSFont*>(control->value()->string()->attributeAtIndex(NSFontAttributeName, 0));
    EXPECT_FALSE(font->isEqual(QSDUITheme::theme()->italicFontOfSize(13).get()));
}

// A value wider than its control is written smaller so every letter shows; one that fits keeps
// its size; the narrowest controls stop at the smallest size.
TEST_F(CycleControl, LongValueShrinksToFitTheControl) {
    // Width 80 fits index 0 but not index 3, width 60 is narrower still, and width 200 fits index
    // 3 at full size.
    const struct {
        CGFloat width;
        float value;
        bool shrinks;
    } cases[] = {{80, 0, false}, {80, 3, true}, {60, 3, true}, {200, 3, false}};
    for (const auto& c : cases) {
        // Each case gets a fresh control. It is removed at the end of the loop, so only one case's
        // control sits in the window at a time.
        QSDCycleControl* control = host(ratio(), c.width);
        control->setFloatValue(c.value);
        const NSAttributedString* shown = control->value()->string().get();
        // Shrinking changes only the font, never the text itself.
        EXPECT_EQ(shown->string(), control->attributedStringForFloatValue(c.value)->string());
        auto* font = dynamic_cast<NSFont*>(shown->attributeAtIndex(NSFontAttributeName, 0));
        ASSERT_NE(font, nullptr);
        if (c.shrinks) {
            EXPECT_LT(font->pointSize(), 13) << c.width;
            EXPECT_GE(font->pointSize(), 6) << c.width;
            // The shrunk text must fit within the control's width less 4.
            EXPECT_LE(NSAttributedStringSize(shown).width, c.width - 4) << c.width;
        } else {
            EXPECT_EQ(font->pointSize(), 13) << c.width;
        }
        // The italic of an edited value shrinks alike.
        control->setInaccurate(true);
        font = dynamic_cast<NSFont*>(control->value()->string()->attributeAtIndex(NSFontAttributeName, 0));
        // The italic shrinks in exactly the cases where the plain text did.
        EXPECT_EQ(font->pointSize() < 13, c.shrinks) << c.width;
        EXPECT_LE(NSAttributedStringSize(control->value()->string().get()).width, c.width - 4) << c.width;
        // The control is removed so the next case's control is the only one in the window.
        control->removeFromSuperview();
    }
    // Far too narrow: the smallest size, never smaller.
    QSDCycleControl* control = host(ratio());
    // Fitting into 5 points is impossible, so the font stops at the 6-point floor instead of going
    // smaller.
    Ref<NSAttributedString> tiny = QSDTextFittedToWidth(
        control->attributedStringForStringValueColor("Brickwall 20:1", NSColor::blackColor()).get(), 5);
    auto* font = dynamic_cast<NSFont*>(tiny->attributeAtIndex(NSFontAttributeName, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pointSize(), 6);
}

// setHighlit drives the outline's opacity between 1 and 0.
TEST_F(CycleControl, FocusOutlineShowsOnlyWhereTheControlMayShowIt) {
    QSDCycleControl* control = host(ratio());
    control->setHighlit(true);
    EXPECT_TRUE(control->highlit());
    EXPECT_EQ(control->highlight()->opacity(), 1);
    control->setHighlit(false);
    EXPECT_EQ(control->highlight()->opacity(), 0);
}

// The pill's fill follows the window's theme, from light to dark and back, without being rebuilt.
TEST_F(CycleControl, ColoursFollowAThemeChange) {
    QSDCycleControl* control = host(ratio());
    EXPECT_TRUE(CGColorEqualToColor(control->bg()->backgroundColor(),
                                    QSDUITheme::light()->backgroundPattern()->cgColorValue()));
    QSDUITheme::setCurrentThemeDarkForWindow(true, hostWindow.window.get());
    EXPECT_TRUE(
        CGColorEqualToColor(control->bg()->backgroundColor(), QSDUITheme::dark()->backgroundPattern()->cgColorValue()));
    QSDUITheme::setCurrentThemeDarkForWindow(false, hostWindow.window.get());
    EXPECT_TRUE(CGColorEqualToColor(control->bg()->backgroundColor(),
                                    QSDUITheme::light()->backgroundPattern()->cgColorValue()));
}

// Setting the value the control already shows, or clearing an inaccuracy it never had, must not
// mark the window for display. A real change must mark it. Both Pilled and Shadowed are checked.
TEST_F(CycleControl, SameValueAgainRedrawsNothing) {
    for (const char* style : {"Pilled", "Shadowed"}) {
        QSDCycleControl* control = host(ratio(style));
        control->setFloatValue(2);
        // Displaying first clears any pending redraw, so the later checks see only what the
        // following calls cause.
        hostWindow.window->displayIfNeeded();
        ASSERT_FALSE(hostWindow.window->viewsNeedDisplay());
        control->setFloatValue(2);
        control->setInaccurate(false);
        EXPECT_FALSE(hostWindow.window->viewsNeedDisplay()) << style;
        control->setFloatValue(1);
        EXPECT_TRUE(hostWindow.window->viewsNeedDisplay()) << style;
        control->removeFromSuperview();
    }
}

}  // namespace
