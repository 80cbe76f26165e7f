// The on/off control: the colour table of each style for off and on, the glyph size from the
// parameter's control scale, and a click that flips the value.
#include <gtest/gtest.h>

#include "QSDControlSnapshot.h"
#include "controls/QSDBooleanControl.h"

namespace {

using namespace qsd::test;

// No name or colour key is given, so parameter() fills in its defaults ("Drive", #2F7FD0); a
// controlScale of 0 is the unscaled case checked in GlyphSizeFollowsTheControlScale.
Ref<QSDParameter> onOff(const char* style, double controlScale = 0) {
    return parameter({{"unit", str("Boolean")},
                      {"minValue", num(0)},
                      {"maxValue", num(1)},
                      {"initialValue", num(0)},
                      {"granularity", num(1)},
                      {"controlType", str("Boolean")},
                      {"controlStyle", str(style)},
                      {"controlScale", num(controlScale)},
                      {"stringValues", strs({"Off", "On"})}});
}

// Red, green, blue and alpha of a colour.
std::array<CGFloat, 4> rgba(NSColor* colour) {
    return {colour->redComponent(), colour->greenComponent(), colour->blueComponent(), colour->alphaComponent()};
}

class BooleanControl : public ::testing::Test {
protected:
    // On the manual clock, so the run loop plays editor time.
    QSDScopedManualClock clock;
    // 80 by 30 points, like every control here; its constructor sets the light theme for this
    // window, which the colour table below relies on.
    ControlWindow hostWindow{80, 30};
};

TEST_F(BooleanControl, ColoursOfEachStyleOffAndOn) {
    useViewBundleResources();
    Ref<NSColor> blue = QSDColorOfParameter(onOff("Default").get());
    const auto b = rgba(blue.get());
    // The light theme's textured ground, which the Pilled off pill is expected to show.
    NSColor* pattern = QSDUITheme::theme()->backgroundPattern();
    const struct {
        const char* style;
        float value;
        std::array<CGFloat, 4> text;
        CGColorRef pill;  // null: not looked at
    } cases[] = {
        {"Filled", 0, {1, 1, 1, 0.5}, blue->cgColorValue()},
        {"Filled", 1, {1, 1, 1, 1}, blue->cgColorValue()},
        {"Pilled", 0, {b[0], b[1], b[2], 0.4}, pattern->cgColorValue()},
        {"Pilled", 1, {1, 1, 1, 0.9}, blue->cgColorValue()},
        {"Default", 0, {b[0], b[1], b[2], 0.35}, nullptr},
        {"Default", 1, {b[0], b[1], b[2], 1}, nullptr},
        {"Shadowed", 0, {b[0], b[1], b[2], 0.35}, nullptr},
        {"Shadowed", 1, {b[0], b[1], b[2], 1}, nullptr},
    };
    // Each case builds a fresh control, so no state carries over from the previous style or value.
    for (const auto& c : cases) {
        Ref<QSDBooleanControl> control = make<QSDBooleanControl>(NSMakeRect(0, 0, 80, 30), onOff(c.style).get());
        const auto text = rgba(control->colorForFloatValue(c.value).get());
        // Components are compared one by one within 1e-6: for example, Pilled off must be the
        // parameter's red, green and blue at alpha 0.4, while Filled off is white at alpha 0.5.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(text[i], c.text[i], 1e-6) << c.style << " " << c.value << " " << i;
        if (c.pill) {
            // A pill is checked only where the case gives one; Default and Shadowed draw none
            // worth comparing.
            EXPECT_TRUE(CGColorEqualToColor(control->backgroundColorForFloatValue(c.value)->cgColorValue(), c.pill))
                << c.style << " " << c.value;
        }
    }
}

// The two controls are never added to the window, yet the expectations require their off colour to
// follow the dark theme set for it.
TEST_F(BooleanControl, OffStaysReadableOnTheDarkGround) {
    Ref<QSDBooleanControl> plain = make<QSDBooleanControl>(NSMakeRect(0, 0, 80, 30), onOff("Default").get());
    Ref<QSDBooleanControl> pilled = make<QSDBooleanControl>(NSMakeRect(0, 0, 80, 30), onOff("Pilled").get());
    QSDUITheme::setCurrentThemeDarkForWindow(true, hostWindow.window.get());
    // The off alpha rises from 0.35 in the light theme to 0.55 in the dark one, for the plain and
    // the pilled style alike.
    EXPECT_NEAR(plain->colorForFloatValue(0)->alphaComponent(), 0.55, 1e-6);
    EXPECT_NEAR(pilled->colorForFloatValue(0)->alphaComponent(), 0.55, 1e-6);
    EXPECT_EQ(plain->colorForFloatValue(1)->alphaComponent(), 1);
    // The shown text follows the theme change.
    plain->setFloatValue(0);
    // dynamic_cast yields null if the attribute is missing or not a colour, hence the assert
    // before reading it.
    auto* shown = dynamic_cast<NSColor*>(plain->value()->string()->attributeAtIndex(NSForegroundColorAttributeName, 0));
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->alphaComponent(), 0.55, 1e-6);
    QSDUITheme::setCurrentThemeDarkForWindow(false, hostWindow.window.get());
    // No new setFloatValue comes before this read, so the shown string must have been rebuilt when
    // the theme changed back, to 0.35.
    shown = dynamic_cast<NSColor*>(plain->value()->string()->attributeAtIndex(NSForegroundColorAttributeName, 0));
    EXPECT_NEAR(shown->alphaComponent(), 0.35, 1e-6);
}

TEST_F(BooleanControl, GlyphSizeFollowsTheControlScale) {
    useViewBundleResources();
    const struct {
        double scale;
        CGFloat size;
    } cases[] = {{0, 13}, {1, 20}, {1.5, 30}};
    for (const auto& c : cases) {
        Ref<QSDBooleanControl> control =
            make<QSDBooleanControl>(NSMakeRect(0, 0, 80, 40), onOff("Default", c.scale).get());
        // Only the font at index 0 of the built string is checked, not the glyph it draws.
        auto text = control->attributedStringForStringValueColor("\xEE\x84\x8F", NSColor::blackColor());
        auto* font = dynamic_cast<NSFont*>(text->attributeAtIndex(NSFontAttributeName, 0));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->pointSize(), c.size) << c.scale;
    }
}

TEST_F(BooleanControl, ClickFlips) {
    QSDBooleanControl* control =
        hostWindow.host(make<QSDBooleanControl>(NSMakeRect(0, 0, 80, 30), onOff("Pilled").get()));
    // (40, 15) is the middle of the 80 by 30 control.
    hostWindow.click(40, 15);
    EXPECT_EQ(control->floatValue(), 1);
    hostWindow.click(40, 15);
    EXPECT_EQ(control->floatValue(), 0);
    // Each click reports once, with the value after the flip, and counts as one interaction that
    // both begins and ends.
    EXPECT_EQ(hostWindow.recorder->sent, (std::vector<float>{1, 0}));
    EXPECT_EQ(hostWindow.recorder->began, 2);
    EXPECT_EQ(hostWindow.recorder->ended, 2);
    // On: the pill takes the parameter's colour.
    control->setFloatValue(1);
    EXPECT_TRUE(CGColorEqualToColor(control->bg()->backgroundColor(),
                                    QSDColorOfParameter(control->parameter())->cgColorValue()));
}

}  // namespace
