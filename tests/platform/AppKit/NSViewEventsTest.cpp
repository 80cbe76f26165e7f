// Views in a headless window: hit testing, mouse, scroll and key dispatch, first responder, key
// equivalents, context menus, cursor rectangles and target/action.
#include <AppKit/AppKit.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One log shared by every Probe and by the Resetter, in event order. It outlives each fixture, so
// the fixture clears it before each test.
std::vector<std::string> journal;

// A control that logs each event it receives under its name, so tests can compare who got what and
// in which order. takesFocus decides both whether it can become first responder and whether it
// handles keys itself.
class Probe : public NSControl {
public:
    Probe(NSRect frame, std::string name, bool takesFocus = false)
        : NSControl(frame), name(std::move(name)), _focus(takesFocus) {}
    void mouseDown(NSEvent* e) override { note("down", e); }
    void mouseDragged(NSEvent* e) override { note("drag", e); }
    void mouseUp(NSEvent* e) override { note("up", e); }
    void scrollWheel(NSEvent* e) override {
        journal.push_back(name + " scroll " + std::to_string((int)e->scrollingDeltaY()) +
                          (e->hasPreciseScrollingDeltas() ? " precise" : "") +
                          (e->isDirectionInvertedFromDevice() ? " inverted" : ""));
    }
    // A probe that does not take focus hands the key on to NSControl's keyDown instead of logging
    // it.
    void keyDown(NSEvent* e) override {
        if (!_focus) return NSControl::keyDown(e);
        journal.push_back(name + " key " + e->characters());
    }
    // Matches the key's characters without modifiers against equivalent and claims the event by
    // returning true; otherwise the base class decides.
    bool performKeyEquivalent(NSEvent* e) override {
        if (e->charactersIgnoringModifiers() == equivalent) {
            journal.push_back(name + " equivalent " + equivalent);
            return true;
        }
        return NSControl::performKeyEquivalent(e);
    }
    bool acceptsFirstResponder() override { return _focus; }
    // Covers the probe's whole bounds with its cursor, and adds no rectangle when none is set.
    void resetCursorRects() override {
        if (cursor) addCursorRect(bounds(), cursor);
    }
    // Action method: sender is compared with the probe itself to tell a self-sent action from one
    // sent by another object.
    void clicked(NSObject* sender) { journal.push_back(name + " clicked by " + (sender == this ? "itself" : "other")); }
    // The event location is in window coordinates, and a null view converts it into the probe's
    // own. A press at (70,30) on front, whose frame starts at (60,20), logs 10,10.
    void note(const char* what, NSEvent* e) {
        const NSPoint p = convertPointFromView(e->locationInWindow(), nullptr);
        journal.push_back(name + " " + what + " " + std::to_string((int)p.x) + "," + std::to_string((int)p.y));
    }
    std::string name;
    std::string equivalent;
    NSCursor* cursor = nullptr;

private:
    bool _focus;
};

class ViewEventsTest : public ::testing::Test {
protected:
    ViewEventsTest() {
        journal.clear();
        window->contentView()->addSubview(back);
        window->contentView()->addSubview(front);
        back->addSubview(inner);
        window->makeKeyWindow();
    }
    ~ViewEventsTest() override { window->close(); }
    void send(NSEventType type, CGFloat x, CGFloat y, NSEventModifierFlags modifiers = 0) {
        window->sendEvent(NSEvent::mouseEvent(type, {x, y}, modifiers));
    }
    void key(const std::string& characters, NSEventModifierFlags modifiers = 0) {
        window->sendEvent(NSEvent::keyEvent(NSEventTypeKeyDown, characters, 0, modifiers));
    }

    Ref<NSWindow> window = make<NSWindow>(NSMakeRect(0, 0, 200, 100));
    // back spans 10..110 by 10..90. inner sits at (5,5) inside it, so it spans 15..35 in the
    // window. front spans 60..160 by 20..70 and is added after back, so it lies in front where
    // they overlap. back and front take focus; inner does not.
    Ref<Probe> back = make<Probe>(NSMakeRect(10, 10, 100, 80), "back", true);
    Ref<Probe> inner = make<Probe>(NSMakeRect(5, 5, 20, 20), "inner");
    Ref<Probe> front = make<Probe>(NSMakeRect(60, 20, 100, 50), "front", true);
};

TEST_F(ViewEventsTest, HitTestingIsFrontmostFirstAndSkipsHiddenViews) {
    // (70,30) is inside both back and front; the later subview, front, wins.
    EXPECT_EQ(window->contentView()->hitTest({70, 30}), front.get());
    EXPECT_EQ(window->contentView()->hitTest({20, 20}), inner.get());
    EXPECT_EQ(window->contentView()->hitTest({12, 12}), back.get());
    // (110,90) is back's maximum corner and lies above front, so it falls through to the content
    // view.
    EXPECT_EQ(window->contentView()->hitTest({110, 90}), window->contentView())
        << "the frame's maximum edge is outside";
    front->setHidden(true);
    EXPECT_EQ(window->contentView()->hitTest({70, 30}), back.get());
    back->setHidden(true);
    EXPECT_EQ(window->contentView()->hitTest({20, 20}), window->contentView())
        << "hidden ancestors hide their subviews";
}

TEST_F(ViewEventsTest, DragsAndTheMouseUpGoToThePressedViewWhereverThePointerIs) {
    send(NSEventTypeLeftMouseDown, 70, 30);
    // front received the press, so it keeps the drag and the release even over inner: (20,20)
    // becomes -40,0 and (5,5) becomes -55,-15 in front's coordinates.
    send(NSEventTypeLeftMouseDragged, 20, 20);  // over another view now
    send(NSEventTypeLeftMouseUp, 5, 5);
    send(NSEventTypeLeftMouseDragged, 70, 30);  // no button held: nobody
    EXPECT_EQ(journal, (std::vector<std::string>{"front down 10,10", "front drag -40,0", "front up -55,-15"}));
    EXPECT_EQ(window->firstResponder(), front.get()) << "a click makes an accepting view first responder";
}

TEST_F(ViewEventsTest, UnhandledMouseEventsTravelUpTheResponderChain) {
    Ref<NSView> plain = make<NSView>(NSMakeRect(0, 0, 10, 10));
    inner->addSubview(plain);
    // The press lands on plain, an NSView with no mouseDown of its own, so the event passes to its
    // next responder, inner, which logs its own 16 - 15 = 1,1.
    send(NSEventTypeLeftMouseDown, 16, 16);  // plain view at (15..25) in window coordinates
    EXPECT_EQ(journal, (std::vector<std::string>{"inner down 1,1"}));
    // Removing a view from its superview also clears its next responder.
    plain->removeFromSuperview();
    EXPECT_EQ(plain->nextResponder(), nullptr);
}

TEST_F(ViewEventsTest, ScrollEventsCarryPreciseDeltasPhaseAndInversion) {
    // The first event hits front and carries the precise and inverted flags; the second, at
    // (12,12), hits back with neither.
    window->sendEvent(NSEvent::scrollEvent({70, 30}, 0, -12, true, NSEventPhaseChanged, NSEventPhaseNone, true));
    window->sendEvent(NSEvent::scrollEvent({12, 12}, 0, 3, false));
    EXPECT_EQ(journal, (std::vector<std::string>{"front scroll -12 precise inverted", "back scroll 3"}));
}

TEST_F(ViewEventsTest, KeysGoToTheFirstResponderAndEquivalentsDownTheTreeFirst) {
    ASSERT_TRUE(window->makeFirstResponder(back));
    EXPECT_FALSE(window->makeFirstResponder(inner)) << "inner does not accept";
    // After a refused request the window itself is first responder, so back has to be made first
    // responder again.
    EXPECT_EQ(window->firstResponder(), window.get());
    window->makeFirstResponder(back);
    inner->equivalent = "z";
    // An ordinary key goes straight to the first responder, back.
    key("7");
    key("z", NSEventModifierFlagCommand);  // Control-Z on Linux
    key("z");                              // without Command: an ordinary key
    front->equivalent = "z";
    // Now both inner and front match, yet inner still gets the equivalent, because the tree is
    // walked through back's subtree before front.
    key("z", NSEventModifierFlagCommand);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"back key 7", "inner equivalent z", "back key z", "inner equivalent z"}))
        << "back (and inner) come before front in the tree";
}

TEST_F(ViewEventsTest, FunctionKeysAreOfferedAsKeyEquivalentsLikeShortcuts) {
    window->makeFirstResponder(back);
    inner->equivalent = NSUpArrowFunctionKey;
    const NSEventModifierFlags arrow = NSEventModifierFlagNumericPad | NSEventModifierFlagFunction;
    // An arrow key flagged as numeric pad and function key is offered as a key equivalent before
    // the first responder sees it, and inner claims Up.
    key(NSUpArrowFunctionKey, arrow);
    key(NSDownArrowFunctionKey, arrow);  // offered, declined: the first responder has it
    inner->equivalent = "7";
    key("7", NSEventModifierFlagNumericPad);  // a keypad digit is typed, not a shortcut
    key("7", NSEventModifierFlagControl);     // nor is Control without Command
    EXPECT_EQ(journal, (std::vector<std::string>{"inner equivalent " + std::string(NSUpArrowFunctionKey),
                                                 "back key " + std::string(NSDownArrowFunctionKey), "back key 7",
                                                 "back key 7"}));
}

// Returns its one menu for every event, so a right click on it or on a subview without its own
// menu finds that menu.
class MenuView : public NSView {
public:
    using NSView::NSView;
    NSMenu* menuForEvent(NSEvent*) override { return menu.get(); }
    Ref<NSMenu> menu = make<NSMenu>("About");
};

TEST_F(ViewEventsTest, ContextMenusAreFoundUpTheViewChain) {
    Ref<MenuView> panel = make<MenuView>(NSMakeRect(0, 0, 200, 100));
    window->setContentView(panel);
    Ref<NSView> child = make<NSView>(NSMakeRect(10, 10, 30, 30));
    panel->addSubview(child);
    // The press lands on child, a plain NSView with no menu, so the lookup moves up to panel.
    window->sendEvent(NSEvent::mouseEvent(NSEventTypeRightMouseDown, {20, 20}));
    EXPECT_EQ(window->lastContextMenu(), panel->menu.get());
}

// Target for the Reset item: validateMenuItem answers with allow, which decides whether the item
// is enabled while the menu enables its items itself.
class Resetter : public NSObject, public NSMenuItemValidation {
public:
    void reset(NSObject*) { journal.push_back("reset"); }
    bool validateMenuItem(NSMenuItem*) override { return allow; }
    bool allow = false;
};

TEST_F(ViewEventsTest, MenusEnableTheirItemsByTheirReceivers) {
    Ref<Resetter> resetter = make<Resetter>();
    Ref<MenuView> panel = make<MenuView>(NSMakeRect(0, 0, 200, 100));
    window->setContentView(panel);
    panel->addSubview(front);
    window->makeFirstResponder(front);
    NSMenu* menu = panel->menu;
    // Items in order: Reset aimed at resetter, a title with no action, a separator, Click with no
    // target, and Nobody with no target and an action no responder has.
    menu->addItemWithTitleActionKeyEquivalent("Reset", QSD_SELECTOR(Resetter, reset), "")->setTarget(resetter);
    menu->addItemWithTitleActionKeyEquivalent("Version 1.1.2", SEL{}, "");
    menu->addItem(NSMenuItem::separatorItem());
    menu->addItemWithTitleActionKeyEquivalent("Click", QSD_SELECTOR(Probe, clicked), "");  // nil target
    menu->addItemWithTitleActionKeyEquivalent("Nobody", QSD_SELECTOR(Resetter, reset), "");
    auto enabled = [&] {
        std::vector<bool> flags;
        for (const Ref<NSMenuItem>& item : menu->itemArray()) flags.push_back(item->isEnabled());
        return flags;
    };
    window->sendEvent(NSEvent::mouseEvent(NSEventTypeRightMouseDown, {20, 20}));
    ASSERT_EQ(window->lastContextMenu(), menu);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true, true, false}))
        << "the target says no; no action; the first responder has the action; nobody has it";
    resetter->allow = true;
    // update asks the receivers again, so Reset now follows the changed answer.
    menu->update();
    EXPECT_EQ(enabled()[0], true);
    // Click goes to the first responder, front, with a sender other than front, hence "clicked by
    // other".
    menu->itemAtIndex(3)->performAction();
    menu->itemAtIndex(0)->performAction();
    EXPECT_EQ(journal, (std::vector<std::string>{"front clicked by other", "reset"}));

    // With autoenabling off, update leaves each item as set, even Reset, whose target would now
    // allow it, and the item with no action.
    menu->setAutoenablesItems(false);
    menu->itemAtIndex(0)->setEnabled(false);
    menu->itemAtIndex(1)->setEnabled(true);
    menu->update();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true, true, false})) << "left as set";
    menu->itemAtIndex(0)->performAction();
    EXPECT_EQ(journal.size(), 2u) << "a disabled item does nothing";
}

TEST_F(ViewEventsTest, CursorRectanglesSetTheCursorUnderThePointer) {
    front->cursor = NSCursor::pointingHandCursor();
    inner->cursor = NSCursor::resizeUpDownCursor();
    // Invalidating front's rectangles makes the window collect them again; the later checks show
    // that inner's rectangle is used as well.
    window->invalidateCursorRectsForView(front);
    send(NSEventTypeMouseMoved, 70, 30);
    EXPECT_EQ(window->currentCursor(), NSCursor::pointingHandCursor());
    send(NSEventTypeMouseMoved, 20, 20);
    EXPECT_EQ(window->currentCursor(), NSCursor::resizeUpDownCursor());
    // (190,90) is outside every probe, so the cursor falls back to the arrow.
    send(NSEventTypeMouseMoved, 190, 90);
    EXPECT_EQ(window->currentCursor(), NSCursor::arrowCursor());
}

// Pushes its drag cursor at a press and lets the window's cursor rectangles rest until the release
// (the number control's drag).
class Dragger : public Probe {
public:
    using Probe::Probe;
    // Stops the window's cursor rectangles from replacing the cursor, then pushes the drag cursor,
    // which now shows.
    void mouseDown(NSEvent*) override {
        window()->disableCursorRects();
        NSCursor::resizeLeftRightCursor()->push();
    }
    // Undoes the press in reverse order, then resets the rectangles so the cursor under the
    // pointer is worked out again at once.
    void mouseUp(NSEvent*) override {
        NSCursor::pop();
        window()->enableCursorRects();
        window()->resetCursorRects();
    }
};

TEST_F(ViewEventsTest, APushedCursorStaysWhileCursorRectanglesAreDisabledAndPopsBack) {
    Ref<Dragger> dragger = make<Dragger>(NSMakeRect(170, 10, 20, 20), "dragger");
    window->contentView()->addSubview(dragger);
    front->cursor = NSCursor::pointingHandCursor();
    window->invalidateCursorRectsForView(front);
    // The dragger sets no cursor, so the arrow shows over it.
    send(NSEventTypeMouseMoved, 175, 15);
    EXPECT_EQ(window->currentCursor(), NSCursor::arrowCursor());
    send(NSEventTypeLeftMouseDown, 175, 15);
    EXPECT_EQ(window->currentCursor(), NSCursor::resizeLeftRightCursor());
    EXPECT_EQ(QSDCursorStackDepth(), 1u);
    EXPECT_FALSE(window->areCursorRectsEnabled());
    send(NSEventTypeLeftMouseDragged, 70, 30);
    send(NSEventTypeMouseMoved, 70, 30);
    EXPECT_EQ(window->currentCursor(), NSCursor::resizeLeftRightCursor()) << "kept over the hand's rectangle";
    send(NSEventTypeLeftMouseUp, 70, 30);
    EXPECT_EQ(QSDCursorStackDepth(), 0u);
    EXPECT_EQ(window->currentCursor(), NSCursor::pointingHandCursor()) << "the rectangle under the pointer again";
    NSCursor::pop();  // nothing pushed: nothing happens
    EXPECT_EQ(NSCursor::currentCursor(), NSCursor::pointingHandCursor());

    NSCursor::IBeamCursor()->push();  // outside any event: the key window shows it
    EXPECT_EQ(window->currentCursor(), NSCursor::IBeamCursor());
    NSCursor::pop();
    EXPECT_EQ(window->currentCursor(), NSCursor::pointingHandCursor());
}

TEST_F(ViewEventsTest, TargetActionReachesTheTargetOrTheResponderChain) {
    front->setTarget(back);
    front->setAction(QSD_SELECTOR(Probe, clicked));
    // front's action goes to back with front as sender, which logs "clicked by other".
    EXPECT_TRUE(front->sendActionTo(front->action(), front->target()));
    window->makeFirstResponder(front);
    EXPECT_TRUE(front->sendActionTo(front->action(), nullptr)) << "nil target: the first responder has it";
    front->setTarget(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"back clicked by other", "front clicked by itself"}));
    // Removing back from its superview and dropping the fixture's Ref leaves it with no strong
    // owner, so both the weak reference and front's target read null.
    Weak<Probe> weakBack = back.get();
    front->setTarget(back);
    back->removeFromSuperview();
    back = nullptr;
    EXPECT_FALSE(weakBack) << "targets are weak";
    EXPECT_EQ(front->target(), nullptr);
}

TEST_F(ViewEventsTest, KeyWindowNotificationsAndFirstMouse) {
    Ref<NSWindow> other = make<NSWindow>(NSMakeRect(0, 0, 50, 50));
    std::vector<std::string> heard;
    // An empty name with a null object and queue is used here, and the block itself keeps only
    // names starting with "NSWindowDid" (rfind at position 0 is a prefix test).
    Ref<NSObject> token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        "", nullptr, nullptr, [&](NSNotification* n) {
            if (n->name().rfind("NSWindowDid", 0) == 0)
                heard.push_back(n->name() + (n->object() == other.get() ? " other" : " first"));
        });
    other->makeKeyWindow();
    // The observer is gone before the click below, so only the key change to other is heard: the
    // first window resigns, then other becomes key.
    NSNotificationCenter::defaultCenter()->removeObserver(token);
    EXPECT_EQ(heard, (std::vector<std::string>{"NSWindowDidResignKeyNotification first",
                                               "NSWindowDidBecomeKeyNotification other"}));
    send(NSEventTypeLeftMouseDown, 70, 30);  // activates the window only
    EXPECT_TRUE(window->isKeyWindow());
    // The activating click is not passed on to front, so nothing is logged.
    EXPECT_TRUE(journal.empty());
    other->close();
}

}  // namespace
