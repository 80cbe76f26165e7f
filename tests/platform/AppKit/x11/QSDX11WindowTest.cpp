// The X11 window under a private Xvfb: it opens top-level or inside a parent window, shows what
// the headless window draws, and synthetic clicks and drags (XTest) reach the right view.
// GoogleTest first: the X headers define macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include "QSDXvfbServer.h"
#include "ReferenceScene.h"

#include <AppKit/QSDMenuPopup.h>
#include <AppKit/QSDX11Window.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

using qsd::test::XvfbServer;

// Every test shares one Xvfb server, started once for the suite; each test opens its own window on
// `server->name` and closes it at the end. Fonts are registered so the reference scene can draw
// its text.
class X11WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new XvfbServer();
        QSDRegisterFontsInDirectory(QSD_FONTS_DIR);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // An empty display name means the server did not start; asserting here stops each test with
    // that message before any call gets a null display.
    void SetUp() override {
        ASSERT_FALSE(server->name.empty()) << "Xvfb did not start (is the xvfb package installed?)";
    }

    // Serves the run loop until `done` holds or a few seconds pass (the X server is a real process).
    template <class F>
    bool runUntil(F done) {
        // At most 300 waits of 10 ms, about 3 s. `done` is checked once more after the loop, so
        // the caller gets the final state even when the last wait made it true.
        for (int i = 0; i < 300 && !done(); ++i) NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.01);
        return done();
    }
    // The colour of an X window pixel.
    static unsigned long pixelOf(Display* d, Window w, int x, int y) {
        // Reads a single pixel through the server. The mask keeps the low 24 bits, so any padding
        // or alpha byte is dropped; the callers then take red from bits 16–23 and blue from bits
        // 0–7.
        XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return p & 0xFFFFFF;
    }
    // Presses button 1 at (x, y), moves half of `dx` and then all of it, and releases. Screen -1
    // means the current screen, so the coordinates are root-window pixels with y pointing down.
    // Callers convert points with `(120 - y) * scale`: the point 160,35 at scale 2 becomes (320,
    // 170). `XFlush` only sends the events; the window sees them when the run loop is served.
    static void clickAndDrag(Display* d, int x, int y, int dx) {
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeMotionEvent(d, -1, x + dx / 2, y, CurrentTime);
        XTestFakeMotionEvent(d, -1, x + dx, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite.
    static XvfbServer* server;
};
XvfbServer* X11WindowTest::server = nullptr;

TEST_F(X11WindowTest, TopLevelWindowShowsTheSceneAndDeliversAClickAndDrag) {
    // Each scale gets a fresh top-level window (parent 0), which is closed at the end of the
    // iteration.
    for (CGFloat scale : {1.0, 2.0}) {
        Ref<QSDX11Window> window = QSDX11Window::open(NSMakeRect(0, 0, 200, 120), scale, 0, server->name.c_str());
        ASSERT_TRUE(window);
        qsd::test::ReferenceScene scene = qsd::test::buildReferenceScene(window);
        window->makeKeyWindow();
        window->display();
        Display* d = static_cast<Display*>(window->xDisplay());
        Window w = window->xWindow();
        XWindowAttributes attributes;
        // Mapping happens asynchronously in the X server, so the test polls until the window is
        // viewable before it reads pixels or sends input.
        ASSERT_TRUE(
            runUntil([&] { return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable; }));
        // The X window is sized in pixels: 200 points × scale, for example 400 at scale 2.
        EXPECT_EQ(attributes.width, (int)(200 * scale));
        // The X window shows the backing store: the target view's red, and the pattern.
        window->display();
        XSync(d, False);
        const Ref<CGImage> headless = window->snapshot();
        // One point on the red target view and one on the pattern. y is flipped because view
        // points count up from the bottom and X pixels count down from the top: (170, 35) at scale
        // 1 is pixel (170, 85).
        for (auto [x, y] : {std::pair{170.0, 35.0}, std::pair{5.0, 5.0}}) {
            const auto expected = headless->rgbaAt((size_t)(x * scale), (size_t)((120 - y) * scale));
            const unsigned long shown = pixelOf(d, w, (int)(x * scale), (int)((120 - y) * scale));
            // Only red and blue are compared, each within 2 levels of the headless snapshot.
            EXPECT_NEAR((int)(shown >> 16 & 255), expected[0], 2) << x << "," << y;
            EXPECT_NEAR((int)(shown & 255), expected[2], 2) << x << "," << y;
        }
        // A click and drag that starts on the target view (points 160,35) stays with it.
        clickAndDrag(d, (int)(160 * scale), (int)((120 - 35) * scale), (int)(-100 * scale));
        // The wait ends at the first "up;". The prefix "down;drag;" is exactly 10 characters, so
        // the check is that the press and the first move reached the target. The drag goes 100
        // points left, off the target, yet the root view logs nothing.
        ASSERT_TRUE(runUntil([&] { return scene.target->events.find("up;") != std::string::npos; }))
            << scene.target->events;
        EXPECT_EQ(scene.target->events.substr(0, 10), "down;drag;");
        EXPECT_EQ(scene.root->events, "") << "the drag left the target, but stays its";
        // One on the pattern view goes there, with its coordinates.
        clickAndDrag(d, (int)(20 * scale), (int)((120 - 100) * scale), (int)(10 * scale));
        ASSERT_TRUE(runUntil([&] { return scene.root->events.find("up") != std::string::npos; })) << scene.root->events;
        EXPECT_EQ(scene.root->events.substr(0, 12), "down 20,100;");
        EXPECT_NE(scene.root->events.find("up 30,100;"), std::string::npos) << scene.root->events;
        window->close();
    }
}

// X reports wheel steps as buttons 4–7 (up, down, left, right). Each press and release pair must
// give exactly one line-based scroll: up gives 0,-1 and left gives -1,0.
TEST_F(X11WindowTest, WheelStepsScrollByLinesInTheNaturalDirection) {
    Ref<QSDX11Window> window = QSDX11Window::open(NSMakeRect(0, 0, 200, 120), 2, 0, server->name.c_str());
    ASSERT_TRUE(window);
    qsd::test::ReferenceScene scene = qsd::test::buildReferenceScene(window);
    window->makeKeyWindow();
    Display* d = static_cast<Display*>(window->xDisplay());
    XWindowAttributes attributes;
    ASSERT_TRUE(runUntil(
        [&] { return XGetWindowAttributes(d, window->xWindow(), &attributes) && attributes.map_state == IsViewable; }));
    // The pointer is put on the target at scale 2: point 160,35 becomes pixel (320, 170).
    XTestFakeMotionEvent(d, -1, 160 * 2, (120 - 35) * 2, CurrentTime);
    for (unsigned button : {4u, 5u, 6u, 7u}) {
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
    }
    XFlush(d);
    const std::string expected = "scroll 0,-1 lines;scroll 0,1 lines;scroll -1,0 lines;scroll 1,0 lines;";
    // The wait stops once enough text has arrived; the exact comparison that follows also catches
    // any extra events.
    EXPECT_TRUE(runUntil([&] { return scene.target->events.size() >= expected.size(); }));
    EXPECT_EQ(scene.target->events, expected) << "up, down, left, right: one event each";
    window->close();
}

// The target of the menu item; `chosen` counts how many times the action ran.
class MenuReceiver : public NSObject {
public:
    void choose(NSObject*) { ++chosen; }
    int chosen = 0;
};

TEST_F(X11WindowTest, ARightClickPopsUpTheContextMenuThatTheMouseOrEscapeCloses) {
    Ref<QSDX11Window> window = QSDX11Window::open(NSMakeRect(0, 0, 200, 120), 2, 0, server->name.c_str());
    ASSERT_TRUE(window);
    qsd::test::ReferenceScene scene = qsd::test::buildReferenceScene(window);
    Ref<MenuReceiver> receiver = make<MenuReceiver>();
    Ref<NSMenu> menu = make<NSMenu>("Threshold");
    menu->addItemWithTitleActionKeyEquivalent("Reset Default Value", QSD_SELECTOR(MenuReceiver, choose), "")
        ->setTarget(receiver);
    scene.target->setMenu(menu);
    window->makeKeyWindow();
    Display* d = static_cast<Display*>(window->xDisplay());
    XWindowAttributes attributes;
    ASSERT_TRUE(runUntil(
        [&] { return XGetWindowAttributes(d, window->xWindow(), &attributes) && attributes.map_state == IsViewable; }));
    // Button 3 on the target opens its menu; the lambda returns whether a popup appeared within
    // the wait.
    auto rightClick = [&] {
        XTestFakeMotionEvent(d, -1, 160 * 2, (120 - 35) * 2, CurrentTime);
        XTestFakeButtonEvent(d, 3, True, CurrentTime);
        XTestFakeButtonEvent(d, 3, False, CurrentTime);
        XFlush(d);
        return runUntil([&] { return window->contextMenuPopup() != nullptr; });
    };
    ASSERT_TRUE(rightClick());
    // The popup opens at the pointer: its first item lies just below and right of it.
    const NSRect first = window->contextMenuPopup()->frameOfItemAtIndex(0);
    // The item frame is in popup points with y up, so its centre is flipped against the popup
    // height. Adding the press point and doubling for scale gives the item's centre in root
    // pixels.
    const int itemX = 160 * 2 + (int)(NSMidX(first) * 2);
    const int itemY = (120 - 35) * 2 + (int)((window->contextMenuPopup()->size().height - NSMidY(first)) * 2);
    // A predicate that never holds just serves the run loop for the full ~3 s, so the popup is
    // mapped and has the pointer before the motion is sent; the result is ignored.
    runUntil([] { return false; });  // let the popup map and take the pointer
    XTestFakeMotionEvent(d, -1, itemX, itemY, CurrentTime);
    XFlush(d);
    // The click is sent only once item 0 is highlighted, so it lands on a live item.
    ASSERT_TRUE(runUntil([&] { return window->contextMenuPopup()->highlightedIndex() == 0; }));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    EXPECT_TRUE(runUntil([&] { return receiver->chosen == 1; }));
    // Choosing an item runs the action once and closes the popup.
    EXPECT_FALSE(window->contextMenuPopup());

    ASSERT_TRUE(rightClick());
    runUntil([] { return false; });
    // Escape closes the second popup; `chosen` staying at 1 shows that closing this way does not
    // run the item.
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), False, CurrentTime);
    XFlush(d);
    EXPECT_TRUE(runUntil([&] { return window->contextMenuPopup() == nullptr; }));
    EXPECT_EQ(receiver->chosen, 1);
    // The window gets its clicks again.
    clickAndDrag(d, 160 * 2, (120 - 35) * 2, 2);
    EXPECT_TRUE(runUntil([&] { return scene.target->events.find("up;") != std::string::npos; }));
    window->close();
}

// Records the keys that reach it as first responder and as key equivalents.
class KeyRecorder : public NSView {
public:
    using NSView::NSView;
    // Returning true lets `makeFirstResponder` hand this view the keys.
    bool acceptsFirstResponder() override { return true; }
    void keyDown(NSEvent* e) override { note("down", e); }
    // Returning true marks the key as handled. The expected list has one entry per key, so a key
    // taken here does not also reach `keyDown`.
    bool performKeyEquivalent(NSEvent* e) override {
        note("equivalent", e);
        return true;
    }
    // Each line is "how keyCode characters flags>>16". The shift brings the modifier bits low: in
    // the expected list, Caps Lock is 1, Shift 2, Command 16, numeric pad 32 and function 128, so
    // an arrow key shows 160 and Shift-Left shows 162.
    void note(const char* how, NSEvent* e) {
        keys.push_back(std::string(how) + " " + std::to_string(e->keyCode()) + " " + e->charactersIgnoringModifiers() +
                       " " + std::to_string(e->modifierFlags() >> 16));
    }
    std::vector<std::string> keys;
};

// The expected codes are Mac virtual key codes (Tab 48, Escape 53, Delete 51, Z 6), not X
// keycodes.
TEST_F(X11WindowTest, KeysArriveWithThePlatformsCodesAndCapsLockLeavesShortcutsAlone) {
    Ref<QSDX11Window> window = QSDX11Window::open(NSMakeRect(0, 0, 200, 120), 1, 0, server->name.c_str());
    ASSERT_TRUE(window);
    Ref<KeyRecorder> recorder = make<KeyRecorder>(NSMakeRect(0, 0, 200, 120));
    window->contentView()->addSubview(recorder);
    window->makeKeyWindow();
    window->makeFirstResponder(recorder);
    Display* d = static_cast<Display*>(window->xDisplay());
    XWindowAttributes attributes;
    ASSERT_TRUE(runUntil(
        [&] { return XGetWindowAttributes(d, window->xWindow(), &attributes) && attributes.map_state == IsViewable; }));
    // XTest key events go to the window that has the input focus, so focus is set on this window
    // explicitly.
    XSetInputFocus(d, window->xWindow(), RevertToParent, CurrentTime);
    // Presses the held modifiers in order, taps the key, then releases the modifiers.
    auto tap = [&](std::initializer_list<KeySym> held, KeySym key) {
        for (KeySym h : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, h), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
        for (KeySym h : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, h), False, CurrentTime);
    };
    tap({}, XK_Tab);
    tap({XK_Shift_L}, XK_Tab);
    tap({}, XK_Escape);
    tap({}, XK_BackSpace);
    tap({}, XK_KP_Enter);
    tap({}, XK_Up);
    tap({XK_Shift_L}, XK_Left);
    tap({}, XK_period);
    tap({}, XK_k);
    tap({XK_Control_L}, XK_z);
    // Caps Lock is a toggle: this tap turns it on, and the tap at the end turns it off again so
    // the server's state does not carry into later tests.
    tap({}, XK_Caps_Lock);
    tap({XK_Control_L}, XK_z);
    tap({XK_Control_L, XK_Shift_L}, XK_z);
    tap({}, XK_Caps_Lock);
    XFlush(d);
    const std::vector<std::string> expected{
        "down 48 \t 0",
        "down 48 \x19 2",  // Shift-Tab
        "down 53 \x1b 0",
        "down 51 \x7f 0",
        "down 76 \x03 32",                                               // keypad Enter: numeric pad
        "equivalent 126 " + std::string(NSUpArrowFunctionKey) + " 160",  // numeric pad + function
        "equivalent 123 " + std::string(NSLeftArrowFunctionKey) + " 162",
        "down 47 . 0",
        "down 40 k 0",
        "equivalent 6 z 16",  // Control plays Command
        "equivalent 6 z 17",  // Caps Lock on: still "z", so still undo
        "equivalent 6 Z 19",  // Shift makes it redo
    };
    EXPECT_TRUE(runUntil([&] { return recorder->keys.size() >= expected.size(); }));
    EXPECT_EQ(recorder->keys, expected);
    window->close();
}

// A separate connection, `host`, creates and maps a 400×300 parent window. `XSync` makes sure the
// parent exists on the server before the window's own connection names it as its parent.
TEST_F(X11WindowTest, ChildOfAGivenParentWindow) {
    Display* host = XOpenDisplay(server->name.c_str());
    ASSERT_TRUE(host);
    const Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    {
        Ref<QSDX11Window> window = QSDX11Window::open(NSMakeRect(50, 40, 200, 120), 1, parent, server->name.c_str());
        ASSERT_TRUE(window);
        qsd::test::ReferenceScene scene = qsd::test::buildReferenceScene(window);
        window->makeKeyWindow();
        Display* d = static_cast<Display*>(window->xDisplay());
        Window root, reportedParent, *children = nullptr;
        unsigned count = 0;
        // The tree query asks the server which window is the parent; the child list it allocates
        // must be freed with `XFree`.
        XQueryTree(d, window->xWindow(), &root, &reportedParent, &children, &count);
        if (children) XFree(children);
        EXPECT_EQ(reportedParent, parent);
        XWindowAttributes attributes;
        ASSERT_TRUE(runUntil([&] {
            return XGetWindowAttributes(d, window->xWindow(), &attributes) && attributes.map_state == IsViewable;
        }));
        // The click lands in the child at its offset inside the parent.
        clickAndDrag(d, 50 + 170, 40 + (120 - 35), 5);
        ASSERT_TRUE(runUntil([&] { return scene.target->events.find("up;") != std::string::npos; }))
            << scene.target->events;
        // The inner block ends the window and scene before the parent window and its connection
        // are destroyed.
        window->close();
    }
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
}

}  // namespace
