// A context menu's popup driven by synthetic events in a headless window: layout, highlighting,
// choosing by mouse and keyboard, closing.
#include <AppKit/AppKit.h>
#include <AppKit/QSDMenuPopup.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives QSDMenuPopup with synthetic events in a headless window and checks its layout,
// highlighting, choosing by mouse and keyboard, and drawing. The fixture builds a menu of four
// items, indices 0 to 3: an enabled reset item, a separator, a disabled item and a read-about
// item. MenuView's menuForEvent hands that menu to the window, so a right-mouse-down sent to the
// window opens the popup, which contextMenuPopup then returns. Item actions go to Receiver, which
// appends to this file-level list; the fixture clears it before each test, so tests compare what
// was chosen and in what order.
std::vector<std::string> chosen;

class Receiver : public NSObject {
public:
    // The expected string shows the sender is the chosen menu item.
    void reset(NSObject* item) { chosen.push_back("reset by " + static_cast<NSMenuItem*>(item)->title()); }
    void readAbout(NSObject*) { chosen.push_back("read about"); }
};

class MenuView : public NSView {
public:
    using NSView::NSView;
    NSMenu* menuForEvent(NSEvent*) override { return menu.get(); }
    Ref<NSMenu> menu = make<NSMenu>("Threshold");
};

class MenuPopup : public ::testing::Test {
protected:
    // Fonts are registered once for the suite, before any popup measures its titles.
    static void SetUpTestSuite() { QSDRegisterFontsInDirectory(QSD_FONTS_DIR); }
    MenuPopup() {
        chosen.clear();
        // Without autoenabling, the explicit setEnabled(false) below decides the Off item's state.
        menu()->setAutoenablesItems(false);
        menu()
            ->addItemWithTitleActionKeyEquivalent("Reset Default Value", QSD_SELECTOR(Receiver, reset), "")
            ->setTarget(receiver);
        menu()->addItem(NSMenuItem::separatorItem());
        NSMenuItem* off = menu()->addItemWithTitleActionKeyEquivalent("Off", QSD_SELECTOR(Receiver, reset), "");
        off->setTarget(receiver);
        off->setEnabled(false);
        menu()
            ->addItemWithTitleActionKeyEquivalent("Read about Threshold", QSD_SELECTOR(Receiver, readAbout), "")
            ->setTarget(receiver);
        // The view fills the window, so the opening click at (50, 50) lands on it.
        window->setContentView(view);
    }
    NSMenu* menu() { return view->menu.get(); }
    QSDMenuPopup* open() {
        window->sendEvent(NSEvent::mouseEvent(NSEventTypeRightMouseDown, {50, 50}));
        return window->contextMenuPopup();
    }
    static void mouse(QSDMenuPopup* popup, NSEventType type, NSPoint at) {
        // Locations are in the same coordinates as frameOfItemAtIndex.
        popup->sendEvent(NSEvent::mouseEvent(type, at), at);
    }
    static void key(QSDMenuPopup* popup, const std::string& characters) {
        // A key event carries only its characters; the location is unused.
        popup->sendEvent(NSEvent::keyEvent(NSEventTypeKeyDown, characters, 0), {});
    }
    static NSPoint centreOf(QSDMenuPopup* popup, NSInteger index) {
        const NSRect f = popup->frameOfItemAtIndex(index);
        return {NSMidX(f), NSMidY(f)};
    }

    Ref<NSWindow> window = make<NSWindow>(NSMakeRect(0, 0, 200, 100));
    Ref<MenuView> view = make<MenuView>(NSMakeRect(0, 0, 200, 100));
    Ref<Receiver> receiver = make<Receiver>();
};

TEST_F(MenuPopup, ItemsStackDownwardsInAColumnWideEnoughForTheLongestTitle) {
    QSDMenuPopup* popup = open();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->menu(), menu());
    const NSRect first = popup->frameOfItemAtIndex(0), separator = popup->frameOfItemAtIndex(1);
    // Larger y is higher, so the first item has the larger origin.
    EXPECT_GT(first.origin.y, separator.origin.y) << "the first item on top";
    EXPECT_LT(separator.size.height, first.size.height);
    EXPECT_GE(popup->size().width, 120);
    EXPECT_EQ(popup->indexOfItemAtPoint(centreOf(popup, 3)), 3);
    // A point left of the popup hits no item, and nothing is highlighted just after opening.
    EXPECT_EQ(popup->indexOfItemAtPoint({-1, 5}), -1);
    EXPECT_EQ(popup->highlightedIndex(), -1);
}

TEST_F(MenuPopup, TheMouseHighlightsAndChoosesEnabledItemsOnly) {
    QSDMenuPopup* popup = open();
    mouse(popup, NSEventTypeRightMouseUp, centreOf(popup, 0));
    EXPECT_TRUE(popup->isOpen()) << "the release of the opening click, before any move, chooses nothing";
    // Index 1 is the separator and 2 the disabled item; neither can be highlighted or chosen.
    for (NSInteger index : {1, 2}) {
        mouse(popup, NSEventTypeMouseMoved, centreOf(popup, index));
        EXPECT_EQ(popup->highlightedIndex(), -1) << "separator and disabled item";
        mouse(popup, NSEventTypeLeftMouseUp, centreOf(popup, index));
        EXPECT_TRUE(popup->isOpen());
    }
    mouse(popup, NSEventTypeMouseMoved, centreOf(popup, 0));
    EXPECT_EQ(popup->highlightedIndex(), 0);
    mouse(popup, NSEventTypeLeftMouseUp, centreOf(popup, 0));
    EXPECT_FALSE(popup->isOpen());
    EXPECT_FALSE(window->contextMenuPopup());
    EXPECT_EQ(chosen, (std::vector<std::string>{"reset by Reset Default Value"}));

    popup = open();
    // A click outside closes the popup without choosing.
    mouse(popup, NSEventTypeLeftMouseDown, {-20, 5});  // outside
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(MenuPopup, TheKeyboardStepsOverWhatCannotBeChosen) {
    QSDMenuPopup* popup = open();
    // From no highlight, Down goes to the first enabled item.
    key(popup, NSDownArrowFunctionKey);
    EXPECT_EQ(popup->highlightedIndex(), 0);
    key(popup, NSDownArrowFunctionKey);
    EXPECT_EQ(popup->highlightedIndex(), 3) << "past the separator and the disabled item";
    key(popup, NSDownArrowFunctionKey);
    EXPECT_EQ(popup->highlightedIndex(), 3) << "stays at the end";
    key(popup, NSUpArrowFunctionKey);
    EXPECT_EQ(popup->highlightedIndex(), 0);
    // Up at the top stays at 0; two Downs then reach 3, and Return chooses read about.
    key(popup, NSUpArrowFunctionKey);
    key(popup, NSDownArrowFunctionKey);
    key(popup, NSDownArrowFunctionKey);
    key(popup, "\r");
    EXPECT_EQ(chosen, (std::vector<std::string>{"read about"}));
    popup = open();
    key(popup, "\r");
    EXPECT_TRUE(popup->isOpen()) << "nothing highlighted: nothing chosen";
    key(popup, "\x1b");
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(MenuPopup, DrawsItsItemsWithTheHighlight) {
    QSDMenuPopup* popup = open();
    mouse(popup, NSEventTypeMouseMoved, centreOf(popup, 3));
    for (CGFloat scale : {1.0, 2.0}) {
        Ref<CGImage> image = popup->imageAtScale(scale);
        // The pixel width rounds up, so a popup width of 130.5 gives 131 pixels at scale 1 and 261
        // at scale 2.
        EXPECT_EQ(image->width(), (size_t)std::ceil(popup->size().width * scale));
        const NSRect lit = popup->frameOfItemAtIndex(3), plain = popup->frameOfItemAtIndex(0);
        auto at = [&](CGFloat x, CGFloat y) {
            // Rows count from the top, hence height minus y before scaling.
            return image->rgbaAt((size_t)(x * scale), (size_t)((popup->size().height - y) * scale));
        };
        // x = 4 sits near the left edge, inside the item's row.
        EXPECT_GT(at(4, NSMidY(lit))[2], 150) << "the highlight is blue";
        EXPECT_LT(at(4, NSMidY(lit))[0], 100);
        EXPECT_GT(at(4, NSMidY(plain))[0], 200) << "a plain item on the light ground";
    }
}

}  // namespace
