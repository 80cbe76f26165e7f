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
#include "QSDProcess.h"
#include "QSDXvfbServer.h"
#include "controls/QSDVerticalSlider.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

// One qsd-editor process on the test's display, ended by force if a test leaves it running.
class EditorProcess {
public:
    EditorProcess(const std::vector<std::string>& arguments, const std::string& display,
                  const qsd::test::TemporaryFolder& io) {
        std::vector<std::string> args = {QSD_EDITOR_EXE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        setenv("DISPLAY", display.c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~EditorProcess() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return _pid; }
    // The exit status once it ends within a few seconds; -1 if it does not (or ends by a signal).
    int wait() {
        for (int i = 0; i < 1000 && _pid > 0; ++i) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t _pid = 0;
};

class QSDEditorX11 : public ::testing::Test {
protected:
    // Room for the largest editor at scale 2.
    static void SetUpTestSuite() { server = new qsd::test::XvfbServer("1600x1000x24"); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(server->name.empty()) << "Xvfb did not start (is the xvfb package installed?)";
        if (const char* home = std::getenv("HOME")) mHome = home;
        fs::create_directories(mDir.path / "home");
        setenv("HOME", (mDir.path / "home").c_str(), 1);
        setenv("QSD_COMPONENTS_PATH", QSD_COMPONENTS_DIR, 1);
        qsd::test::quietSuppressionReports();
        display = XOpenDisplay(server->name.c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        setenv("HOME", mHome.c_str(), 1);
    }

    // The mapped top-level window of class qsd-editor, once it shows (0 if none within seconds).
    Window editorWindow() { return editorWindowOn(display); }
    static Window editorWindowOn(Display* display) {
        for (int i = 0; i < 1000; ++i) {
            Window root, parent, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
                for (unsigned c = 0; c < count && !found; ++c) {
                    XClassHint hint{};
                    XWindowAttributes attributes;
                    if (!XGetClassHint(display, children[c], &hint)) continue;
                    const bool ours = std::string(hint.res_name) == "qsd-editor";
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                    if (ours && XGetWindowAttributes(display, children[c], &attributes) &&
                        attributes.map_state == IsViewable)
                        found = children[c];
                }
                XFree(children);
            }
            if (found) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    std::pair<int, int> sizeOf(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        return {attributes.width, attributes.height};
    }
    // What a window manager sends when the user clicks the window's close button.
    void closeAsTheWindowManagerDoes(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    void typeControlW(Window window) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_w), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_w), False, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), False, CurrentTime);
        XFlush(display);
    }
    std::string path(const std::string& name) const { return mDir / name; }
    // The state a run without a display saves for PX9's Drum Smash preset.
    std::string drumSmashState() {
        const std::string file = path("expected.aupreset");
        const qsd::test::ProcessResult headless = qsd::test::runProcess(
            {QSD_EDITOR_EXE, "PX9", "--preset", "Drum Smash", "--snapshot", path("a.png"), "--save-state", file});
        EXPECT_EQ(headless.status, 0) << headless.err;
        return qsd::test::readFile(file);
    }

    static qsd::test::XvfbServer* server;
    Display* display = nullptr;
    qsd::test::TemporaryFolder mDir;
    std::string mHome;
};
qsd::test::XvfbServer* QSDEditorX11::server = nullptr;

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

// The value of parameter `id` in a PX9 state file, read back through the effect.
float px9ParameterInState(const std::string& file, AudioUnitParameterID id) {
    qsd::test::Unit unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
    const std::string bytes = qsd::test::readFile(file);
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), (CFIndex)bytes.size());
    CFPropertyListRef state = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (!state) return -999;
    const OSStatus status =
        AudioUnitSetProperty(unit.au, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
    CFRelease(state);
    return status == noErr ? unit.get(id) : -999;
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

}  // namespace

namespace {

// Types a key with modifiers held, through XTest.
void typeKey(Display* display, std::initializer_list<KeySym> held, KeySym key) {
    for (KeySym h : held) XTestFakeKeyEvent(display, XKeysymToKeycode(display, h), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    for (KeySym h : held) XTestFakeKeyEvent(display, XKeysymToKeycode(display, h), False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    const Window window = editorWindow();
    ASSERT_NE(window, 0u) << qsd::test::readFile(mDir / "err");
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // settled: the first undo state
    typeKey(display, {XK_Control_L}, XK_v);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the pasted state recorded
    typeKey(display, {XK_Control_L}, XK_c);
    auto out = clipboard;
    out.push_back("-o");
    qsd::test::BackgroundProcess reader(out);
    for (int i = 0; i < 300 && !reader.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(reader.status(), 0) << reader.err();
    EXPECT_TRUE(reader.out().starts_with("https://")) << reader.out();
    EXPECT_NE(reader.out().find(":77"), std::string::npos) << "the pasted value, copied: " << reader.out();
    // Caps Lock leaves Control-Z undo.
    typeKey(display, {}, XK_Caps_Lock);
    typeKey(display, {XK_Control_L}, XK_z);
    typeKey(display, {}, XK_Caps_Lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closeAsTheWindowManagerDoes(window);
    ASSERT_EQ(editor.wait(), 0) << qsd::test::readFile(mDir / "err");
    qsd::test::Unit fresh(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
    EXPECT_EQ(px9ParameterInState(state, kCompressionAmount), fresh.get(kCompressionAmount)) << "undone";
}

}  // namespace
