// qsd-editor on a real X display (a private Xvfb): its window has the editor's size times the
// scale and says whose it is, and however it is closed (the window manager's close, Ctrl-W typed
// in it, a TERM signal) the program ends cleanly and saves the effect's state; a display that goes
// away ends it too, with its state saved. A drag on a slider of the editor changes the effect's
// parameter, and the saved state holds the new value. Settings text held by another client (xclip)
// pastes into the editor with Control-V, Control-C gives it back to another client, and Control-Z
// with Caps Lock on still undoes.
// GoogleTest first: the X headers define macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include "QSDEditorHarness.h"
#include "QSDEditorX11Session.h"
#include "controls/QSDVerticalSlider.h"

#include <memory>

namespace fs = std::filesystem;

namespace {

class QSDEditorX11 : public qsd::test::EditorOnX11 {
protected:
    std::pair<int, int> sizeOf(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        return {attributes.width, attributes.height};
    }
    void typeControlW(Window window) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        typeKey({XK_Control_L}, XK_w, std::chrono::milliseconds(0));
    }
    // The state a run without a display saves for PX9's Drum Smash preset.
    std::string drumSmashState() {
        const std::string file = path("expected.aupreset");
        const qsd::test::ProcessResult headless = qsd::test::runProcess(
            {QSD_EDITOR_EXE, "PX9", "--preset", "Drum Smash", "--snapshot", path("a.png"), "--save-state", file});
        EXPECT_EQ(headless.status, 0) << headless.err;
        return qsd::test::readFile(file);
    }
};

using qsd::test::EditorProcess;
using qsd::test::px9ParameterInState;

TEST_F(QSDEditorX11, TheWindowHasTheEditorsSizeTimesTheScale) {
    struct Case {
        const char* code;
        int scale, width, height;
    };
    for (const Case& c : {Case{"PX9", 1, 502, 444}, Case{"NW4", 2, 1488, 720}}) {
        SCOPED_TRACE(c.code);
        EditorProcess editor({c.code, "--scale", std::to_string(c.scale)}, server->name, mDir);
        const Window window = editorWindow();
        ASSERT_NE(window, 0u) << qsd::test::readFile(mDir / "err");
        EXPECT_EQ(sizeOf(window), std::make_pair(c.width, c.height));
        // The window manager is told the size is fixed.
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display, window, &hints, &supplied));
        EXPECT_EQ(hints.min_width, c.width);
        EXPECT_EQ(hints.max_width, c.width);
        EXPECT_EQ(hints.min_height, c.height);
        EXPECT_EQ(hints.max_height, c.height);
        closeAsTheWindowManagerDoes(window);
        EXPECT_EQ(editor.wait(), 0) << qsd::test::readFile(mDir / "err");
    }
}

TEST_F(QSDEditorX11, EveryWayOfClosingEndsCleanlyAndSavesTheState) {
    // What every close must save.
    const std::string expected = drumSmashState();
    enum Way { WindowManager, ControlW, Terminate };
    for (Way way : {WindowManager, ControlW, Terminate}) {
        SCOPED_TRACE(way);
        const std::string state = path("state" + std::to_string(way) + ".aupreset");
        EditorProcess editor({"PX9", "--preset", "Drum Smash", "--save-state", state}, server->name, mDir);
        const Window window = editorWindow();
        ASSERT_NE(window, 0u) << qsd::test::readFile(mDir / "err");
        EXPECT_FALSE(fs::exists(state)) << "saved only when the editor closes";
        if (way == WindowManager) closeAsTheWindowManagerDoes(window);
        if (way == ControlW) typeControlW(window);
        if (way == Terminate) kill(editor.pid(), SIGTERM);
        EXPECT_EQ(editor.wait(), 0);
        EXPECT_EQ(qsd::test::readFile(mDir / "err"), "");
        EXPECT_EQ(qsd::test::readFile(state), expected);
    }
}

TEST_F(QSDEditorX11, ADisplayThatGoesAwayEndsTheProgramWithItsStateSaved) {
    const std::string expected = drumSmashState(), state = path("state.aupreset");
    auto own = std::make_unique<qsd::test::XvfbServer>();
    ASSERT_FALSE(own->name.empty());
    EditorProcess editor({"PX9", "--preset", "Drum Smash", "--save-state", state}, own->name, mDir);
    Display* ownDisplay = XOpenDisplay(own->name.c_str());
    ASSERT_NE(ownDisplay, nullptr);
    ASSERT_NE(editorWindowOn(ownDisplay), 0u) << qsd::test::readFile(mDir / "err");
    XCloseDisplay(ownDisplay);
    own.reset();
    EXPECT_EQ(editor.wait(), 1);
    EXPECT_EQ(qsd::test::readFile(mDir / "err"), "qsd-editor: the connection to the X display was lost\n");
    EXPECT_EQ(qsd::test::readFile(state), expected);
}

TEST_F(QSDEditorX11, ADragOnASliderChangesTheEffectAndTheSavedStateHoldsIt) {
    constexpr AudioUnitParameterID kCompressionAmount = 2;
    // Where Compression Amount's handle is: the same editor laid out in this process.
    NSPoint handle{};
    float before = 0;
    {
        QSDScopedManualClock clock;
        qsd::test::OpenEditor probe(qsd::test::editorCase("PX9"));
        QSDParameterControl* control = probe.control("CompressionAmount");
        ASSERT_NE(control, nullptr);
        auto* slider = dynamic_cast<QSDVerticalSlider*>(control->primaryControl());
        ASSERT_NE(slider, nullptr);
        const CGRect bulb = slider->handleLayer()->frame();
        handle = slider->convertPointToView(NSMakePoint(CGRectGetMidX(bulb), CGRectGetMidY(bulb)), nullptr);
        before = probe.unit.get(kCompressionAmount);
    }
    const std::string state = path("dragged.aupreset");
    EditorProcess editor({"PX9", "--save-state", state}, server->name, mDir);
    const Window window = editorWindow();
    ASSERT_NE(window, 0u) << qsd::test::readFile(mDir / "err");
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), (int)handle.x, (int)(444 - handle.y), &x, &y,
                          &child);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the editor's first frame is up
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    for (int step = 1; step <= 4; ++step) {
        XTestFakeMotionEvent(display, -1, x, y - 10 * step, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closeAsTheWindowManagerDoes(window);
    ASSERT_EQ(editor.wait(), 0) << qsd::test::readFile(mDir / "err");
    EXPECT_GT(px9ParameterInState(state, kCompressionAmount), before + 5) << "a drag of 40 points up from " << before;
}

TEST_F(QSDEditorX11, SettingsPastedFromAnotherClientCopiedBackAndUndoneWithCapsLockOn) {
    constexpr AudioUnitParameterID kCompressionAmount = 2;
    const std::vector<std::string> clipboard{"xclip", "-display", server->name, "-selection", "clipboard"};
    const Atom selection = XInternAtom(display, "CLIPBOARD", False);
    // Another client holds a settings text (and serves one request).
    auto in = clipboard;
    in.insert(in.end(), {"-i", "-quiet", "-loops", "1"});
    qsd::test::BackgroundProcess holder(in, "https://qsd-effects.example/pexmoor/1.1.2/?CompressionAmount:77\n");
    for (int i = 0; i < 300 && XGetSelectionOwner(display, selection) == None; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(XGetSelectionOwner(display, selection), (Window)None) << holder.err();

    const std::string state = path("keys.aupreset");
    EditorProcess editor({"PX9", "--save-state", state}, server->name, mDir);
    const Window window = focusedEditorWindow();
    ASSERT_NE(window, 0u) << qsd::test::readFile(mDir / "err");
    typeKey({XK_Control_L}, XK_v);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the pasted state recorded
    typeKey({XK_Control_L}, XK_c);
    auto out = clipboard;
    out.push_back("-o");
    qsd::test::BackgroundProcess reader(out);
    for (int i = 0; i < 300 && !reader.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(reader.status(), 0) << reader.err();
    EXPECT_TRUE(reader.out().starts_with("https://")) << reader.out();
    EXPECT_NE(reader.out().find(":77"), std::string::npos) << "the pasted value, copied: " << reader.out();
    // Caps Lock leaves Control-Z undo.
    typeKey({}, XK_Caps_Lock);
    typeKey({XK_Control_L}, XK_z);
    typeKey({}, XK_Caps_Lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closeAsTheWindowManagerDoes(window);
    ASSERT_EQ(editor.wait(), 0) << qsd::test::readFile(mDir / "err");
    qsd::test::Unit fresh(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
    EXPECT_EQ(px9ParameterInState(state, kCompressionAmount), fresh.get(kCompressionAmount)) << "undone";
}

}  // namespace
