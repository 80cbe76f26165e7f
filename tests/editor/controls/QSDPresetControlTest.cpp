// The preset control: its arrows and dividers, clicks on and near the arrows stepping with wrap, a
// click on the name meaning nothing, no parameter gestures at all, no focus outline, an edited
// preset in italics, and arrow colours that follow the theme.
#include <gtest/gtest.h>

#include <CoreText/CTFont.h>

#include <algorithm>

#include "QSDControlSnapshot.h"
#include "controls/QSDPresetControl.h"

namespace {

using namespace qsd::test;

constexpr NSEventModifierFlags kOption = NSEventModifierFlagOption;

Ref<QSDParameter> presets() {
    return parameter({{"name", str("Presets")},
                      {"unit", str("Indexed")},
                      {"minValue", num(0)},
                      {"maxValue", num(3)},
                      {"initialValue", num(0)},
                      {"granularity", num(1)},
                      {"controlType", str("Preset")},
                      {"stringValues", strs({"Default", "Warm Room", "Wide Mix", "Vocal Plate"})}});
}

class PresetControl : public ::testing::Test {
protected:
    void SetUp() override {
        control = hostWindow.host(make<QSDPresetControl>(NSMakeRect(0, 0, 240, 30), presets().get()));
    }
    QSDScopedManualClock clock;
    ControlWindow hostWindow{240, 30};
    QSDPresetControl* control = nullptr;
};

TEST_F(PresetControl, ArrowsAndDividers) {
    EXPECT_EQ(control->dec()->frame(), CGRectMake(0, 9, 44, 12));
    EXPECT_EQ(control->inc()->frame(), CGRectMake(196, 9, 44, 12));
    EXPECT_EQ(control->dividerDec()->frame(), CGRectMake(44, 6, 0.5, 18));
    EXPECT_EQ(control->dividerInc()->frame(), CGRectMake(196, 6, 0.5, 18));
    auto* font = dynamic_cast<NSFont*>(control->value()->string()->attributeAtIndex(NSFontAttributeName, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pointSize(), 13);
    EXPECT_TRUE(font->isEqual(NSFont::fontWithNameSize("HelveticaNeue", 13).get()));
}

TEST_F(PresetControl, ArrowsStepAndWrapTheNameMeansNothing) {
    const struct {
        const char* name;
        float start;
        CGFloat x, y;
        NSEventModifierFlags modifiers;
        float expected;
        int meaningless;
    } cases[] = {
        {"next", 0, 218, 15, 0, 1, 0},
        {"15 points above next", 1, 218, 36, 0, 2, 0},
        {"20 points below next", 1, 218, -11, 0, 2, 0},
        {"previous", 2, 20, 15, 0, 1, 0},
        {"next wraps from the last", 3, 230, 15, 0, 0, 0},
        {"previous wraps from the first", 0, 5, 15, 0, 3, 0},
        {"the name", 2, 120, 15, 0, 2, 1},
        {"Option does not reset", 2, 218, 15, kOption, 3, 0},
    };
    for (const auto& c : cases) {
        control->setFloatValue(c.start);
        hostWindow.recorder->clear();
        // The press lands on the control; the release may be beside it (the arrows answer 20
        // points above and below themselves, beyond the control's own height).
        hostWindow.press(c.x, std::clamp<CGFloat>(c.y, 1, 29), c.modifiers);
        hostWindow.release(c.x, c.y, c.modifiers);
        EXPECT_EQ(control->floatValue(), c.expected) << c.name;
        EXPECT_EQ(hostWindow.recorder->meaningless, c.meaningless) << c.name;
        EXPECT_EQ(hostWindow.recorder->sent.size(), c.meaningless ? 0u : 1u) << c.name;
        // Choosing a preset is no gesture on a parameter of the effect.
        EXPECT_EQ(hostWindow.recorder->began, 0) << c.name;
        EXPECT_EQ(hostWindow.recorder->ended, 0) << c.name;
        if (!c.meaningless) {
            EXPECT_NE(control->value()->animationForKey("pulse"), nullptr) << c.name;
        }
        ControlWindow::runFor(0.3);
    }
}

TEST_F(PresetControl, ReleaseWithoutItsPressDoesNothing) {
    // A press the control ignored (disabled) has no release of its own.
    control->setPreventInteraction(true);
    hostWindow.press(218, 15);
    control->setPreventInteraction(false);
    hostWindow.release(218, 15);
    EXPECT_EQ(control->floatValue(), 0);
    EXPECT_TRUE(hostWindow.recorder->sent.empty());
    EXPECT_EQ(hostWindow.recorder->meaningless, 0);
}

TEST_F(PresetControl, NoFocusOutline) {
    control->setHighlit(true);
    EXPECT_FALSE(control->highlit());
    EXPECT_EQ(control->highlight()->opacity(), 0);
}

TEST_F(PresetControl, EditedPresetIsItalic) {
    control->setInaccurate(true);
    auto* font = dynamic_cast<NSFont*>(control->value()->string()->attributeAtIndex(NSFontAttributeName, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->isEqual(QSDUITheme::theme()->italicFontOfSize(13).get()));
}

TEST_F(PresetControl, ArrowsAndDividersFollowTheTheme) {
    auto arrowWhite = [&] {
        auto* colour =
            dynamic_cast<NSColor*>(control->inc()->string()->attributeAtIndex(NSForegroundColorAttributeName, 0));
        return colour ? colour->redComponent() : -1;
    };
    EXPECT_NEAR(arrowWhite(), 0.3, 1e-6);
    EXPECT_NEAR(control->dividerInc()->backgroundColor()->components()[0], 0.7, 1e-6);
    QSDUITheme::setCurrentThemeDarkForWindow(true, hostWindow.window.get());
    EXPECT_NEAR(arrowWhite(), 0.7, 1e-6);
    EXPECT_NEAR(control->dividerInc()->backgroundColor()->components()[0], 0.3, 1e-6);
    QSDUITheme::setCurrentThemeDarkForWindow(false, hostWindow.window.get());
    EXPECT_NEAR(arrowWhite(), 0.3, 1e-6);
}

}  // namespace
