// The symbol button: the spotlight circle, the press that pulses and sends the action, a disabled
// button that ignores presses, flashes that restart and leave the selection alone, and a button
// on the editor's ground that follows the theme.
#include <gtest/gtest.h>

#include "QSDControlSnapshot.h"
#include "controls/QSDSymbolButton.h"

namespace {

using namespace qsd::test;

constexpr const char* kGear = "\xEE\x84\x98";  // U+E118

// Action target that counts how often the button's action reaches it, so a test can tell a press
// that acted from one that was ignored.
class Clicks final : public NSObject {
public:
    void clicked(NSObject*) { ++count; }
    int count = 0;
};

// The manual clock means animations advance only through runFor, so checks on in-flight opacity
// land at exact times; each test gets its own window and counter.
class SymbolButton : public ::testing::Test {
protected:
    // Places a 40 x 30 button with a 22-point glyph at (20, 20), wired to the counter; a null
    // colour gives the themed button. The returned raw pointer stays usable only while the content
    // view holds the button, because the local Ref ends at return.
    QSDSymbolButton* host(NSColor* colour) {
        Ref<QSDSymbolButton> button = make<QSDSymbolButton>(NSMakeRect(20, 20, 40, 30), kGear, 22, colour);
        button->setTarget(clicks.get());
        button->setAction(QSD_SELECTOR(Clicks, clicked));
        window->contentView()->addSubview(button.get());
        return button.get();
    }
    // (20, 15) is the middle of the 40 x 30 button, converted to window coordinates; down and up
    // are sent back to back, so this is a quick click.
    void click(QSDSymbolButton* button) {
        const NSPoint at = button->convertPointToView(NSMakePoint(20, 15), nullptr);
        window->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseDown, at, 0, 1, window));
        window->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseUp, at, 0, 1, window));
    }
    // Reads the presentation layer's opacity, not the model's, so a value partway through a flash
    // can be seen.
    static float shown(CALayer* layer) { return (float)std::get<double>(layer->presentationValueForKey("opacity")); }

    QSDScopedManualClock clock;
    ControlWindow hostWindow{80, 70, 1, false, 0};
    NSWindow* window = hostWindow.window.get();
    Ref<Clicks> clicks = make<Clicks>();
};

TEST_F(SymbolButton, SpotlightIsTheCircleInTheMiddle) {
    QSDSymbolButton* button = host(NSColor::colorWithCalibratedWhiteAlpha(1, 0.9));
    // A 30-wide circle in the 40-wide button starts at x = (40 - 30) / 2 = 5, and its corner
    // radius of 15 is half that width.
    EXPECT_EQ(button->spotlight()->frame(), CGRectMake(5, 1, 30, 30));
    EXPECT_EQ(button->spotlight()->cornerRadius(), 15);
    EXPECT_EQ(button->spotlight()->opacity(), 0);
    const Ref<CGColor> dark = CGColorCreateGenericGray(0, 0.4);
    EXPECT_TRUE(CGColorEqualToColor(button->spotlight()->backgroundColor(), dark.get()));
    // Bottom to top: spotlight, glyph.
    ASSERT_EQ(button->layer()->sublayers().size(), 2u);
    // Index 0 is the bottom layer, so the spotlight is drawn under the glyph.
    EXPECT_EQ(button->layer()->sublayers()[0].get(), button->spotlight());
}

TEST_F(SymbolButton, PressPulsesAndSendsTheAction) {
    QSDSymbolButton* button = host(NSColor::colorWithCalibratedWhiteAlpha(1, 0.9));
    click(button);
    EXPECT_EQ(clicks->count, 1);
    auto* pulse = dynamic_cast<CABasicAnimation*>(button->glyph()->animationForKey("pulse"));
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->keyPath, "transform.scale");

    // Lets the first pulse finish, so the later check that no pulse exists shows that the disabled
    // click started none.
    ControlWindow::runFor(0.3);
    button->setEnabled(false);
    EXPECT_NEAR(button->glyph()->opacity(), 0.2, 1e-6);
    click(button);
    EXPECT_EQ(clicks->count, 1);
    EXPECT_EQ(button->glyph()->animationForKey("pulse"), nullptr);
    button->setEnabled(true);
    EXPECT_EQ(button->glyph()->opacity(), 1);
}

TEST_F(SymbolButton, FlashShowsTheSpotlightBriefly) {
    QSDSymbolButton* button = host(nullptr);
    button->flash();
    auto* flash = dynamic_cast<CABasicAnimation*>(button->spotlight()->animationForKey("flash"));
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->keyPath, "opacity");
    EXPECT_DOUBLE_EQ(flash->duration, 0.125);
    EXPECT_TRUE(flash->autoreverses);
    // One duration in, the autoreversing flash is at its peak; it returns to 0 at 0.25 s, so the
    // later 0.3 s run outlasts it.
    ControlWindow::runFor(0.125);
    EXPECT_NEAR(shown(button->spotlight()), 1, 0.01);
    // A second flash restarts it: one animation, from 0 again.
    button->flash();
    EXPECT_EQ(button->spotlight()->animationKeys().size(), 1u);
    EXPECT_NEAR(shown(button->spotlight()), 0, 0.01);
    ControlWindow::runFor(0.3);
    EXPECT_EQ(button->spotlight()->animationForKey("flash"), nullptr);
    EXPECT_EQ(shown(button->spotlight()), 0);
    EXPECT_FALSE(button->selected());
}

// The flash starts at 0, selection comes 0.05 s later, and 0.5 s is past the whole flash; a
// spotlight still at 1 means the selection, not the flash, sets what is left.
TEST_F(SymbolButton, SelectingDuringAFlashKeepsTheSpotlight) {
    QSDSymbolButton* button = host(nullptr);
    button->flash();
    ControlWindow::runFor(0.05);
    button->setSelected(true);
    ControlWindow::runFor(0.5);
    EXPECT_TRUE(button->selected());
    EXPECT_EQ(shown(button->spotlight()), 1);
    button->setSelected(false);
    EXPECT_EQ(button->spotlight()->opacity(), 0);
}

TEST_F(SymbolButton, ButtonOnTheEditorsGroundFollowsTheTheme) {
    QSDSymbolButton* themed = host(nullptr);
    QSDSymbolButton* fixed = host(NSColor::colorWithCalibratedWhiteAlpha(1, 0.9));
    // Returns -1 when the glyph has no foreground colour, so the checks fail rather than
    // dereference null.
    auto glyphWhite = [](QSDSymbolButton* b) {
        auto* colour =
            dynamic_cast<NSColor*>(b->glyph()->string()->attributeAtIndex(NSForegroundColorAttributeName, 0));
        return colour ? colour->redComponent() : -1;
    };
    // The themed glyph is near-black (0.1) in the light theme and white in the dark one; the fixed
    // button's spotlight keeps its black, while the themed one turns light.
    EXPECT_NEAR(glyphWhite(themed), 0.1, 1e-6);
    QSDUITheme::setCurrentThemeDarkForWindow(true, window);
    EXPECT_NEAR(glyphWhite(themed), 1.0, 1e-6);
    EXPECT_NEAR(glyphWhite(fixed), 1.0, 1e-6);
    EXPECT_GT(themed->spotlight()->backgroundColor()->components()[0], 0.5);  // a light spotlight on dark
    EXPECT_EQ(fixed->spotlight()->backgroundColor()->components()[0], 0);
    QSDUITheme::setCurrentThemeDarkForWindow(false, window);
    EXPECT_NEAR(glyphWhite(themed), 0.1, 1e-6);
}

}  // namespace
