// The master on/off switch: no pill, text in the theme's background colour, a glow for every value
// but 0, and a click that flips it as one gesture.
#include <gtest/gtest.h>

#include "QSDControlSnapshot.h"
#include "controls/QSDGlowingBooleanControl.h"

namespace {

using namespace qsd::test;

// Starts at 1 (on) with the Pilled style, which this control still draws without a pill.
Ref<QSDParameter> master() {
    return parameter({{"codesafeName", str("MasterOnOff")},
                      {"unit", str("Boolean")},
                      {"minValue", num(0)},
                      {"maxValue", num(1)},
                      {"initialValue", num(1)},
                      {"controlType", str("Boolean")},
                      {"controlStyle", str("Pilled")},
                      {"stringValues", strs({"Off", "On"})}});
}

// Members are built in declaration order, so the clock and window exist before the control
// initializer hosts into the window.
class GlowingBooleanControl : public ::testing::Test {
protected:
    QSDScopedManualClock clock;
    ControlWindow hostWindow{60, 40};
    QSDGlowingBooleanControl* control =
        hostWindow.host(make<QSDGlowingBooleanControl>(NSMakeRect(0, 0, 60, 40), master().get()));
};

// The glow is a black shadow at alpha 0.15 with radius 2. Its opacity is 0 only for value 0. The
// text alpha cases give 0.7 at 0 and 0.5, 0.9 at 0.9 and 1 at 1. The final 0 checks that the glow
// turns off again.
TEST_F(GlowingBooleanControl, GlowsForEveryValueButZero) {
    EXPECT_EQ(control->bg()->opacity(), 0);
    const Ref<CGColor> halo = CGColorCreateGenericGray(0, 0.15);
    EXPECT_TRUE(CGColorEqualToColor(control->value()->shadowColor(), halo.get()));
    EXPECT_EQ(control->value()->shadowRadius(), 2);
    const struct {
        float value, glow, alpha;
    } cases[] = {{0, 0, 0.7f}, {1, 1, 1}, {0.5f, 1, 0.7f}, {0.9f, 1, 0.9f}, {0, 0, 0.7f}};
    for (const auto& c : cases) {
        control->setFloatValue(c.value);
        EXPECT_EQ(control->value()->shadowOpacity(), c.glow) << c.value;
        Ref<NSColor> text = control->colorForFloatValue(c.value);
        // The text uses the theme's background colour, so it reads as cut out of the coloured
        // ground.
        EXPECT_EQ(text->redComponent(), QSDUITheme::theme()->backgroundColor()->redComponent());
        EXPECT_NEAR(text->alphaComponent(), c.alpha, 1e-6) << c.value;
    }
}

// From 1, each click flips to the other value, sending it and reporting its own began and ended
// pair.
TEST_F(GlowingBooleanControl, ClickSwitchesTheEffectOffAndOnAsOneGestureEach) {
    control->setFloatValue(1);
    hostWindow.click(30, 20);
    EXPECT_EQ(control->floatValue(), 0);
    EXPECT_EQ(control->value()->shadowOpacity(), 0);
    hostWindow.click(30, 20);
    EXPECT_EQ(control->floatValue(), 1);
    EXPECT_EQ(control->value()->shadowOpacity(), 1);
    EXPECT_EQ(hostWindow.recorder->sent, (std::vector<float>{0, 1}));
    EXPECT_EQ(hostWindow.recorder->began, 2);
    EXPECT_EQ(hostWindow.recorder->ended, 2);
}

// The text's red component is 0 under the dark theme and 1 under the light one.
TEST_F(GlowingBooleanControl, TextColourFollowsATheme) {
    control->setFloatValue(1);
    for (bool dark : {true, false}) {
        QSDUITheme::setCurrentThemeDarkForWindow(dark, hostWindow.window.get());
        auto* colour =
            dynamic_cast<NSColor*>(control->value()->string()->attributeAtIndex(NSForegroundColorAttributeName, 0));
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->redComponent(), dark ? 0 : 1) << dark;
    }
}

}  // namespace
