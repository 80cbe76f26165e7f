// What the tests of qsd-editor on a real X display share: a private Xvfb server per test program
// and a private home folder per test, qsd-editor processes on it, the editor's window found and
// closed as a window manager does, keys typed through XTest, and the parameter values of a saved
// PX9 state read back through the effect.
// Include after GoogleTest: the X headers define macros (None, Bool) that clash with its templates.
#pragma once
#include "QSDProcess.h"
#include "QSDTestUnit.h"
#include "QSDXvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace qsd::test {

// One qsd-editor process on the test's display, its error output in `io`/err, ended by force if
// a test leaves it running.
class EditorProcess {
public:
    EditorProcess(const std::vector<std::string>& arguments, const std::string& display, const TemporaryFolder& io) {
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
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;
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

class EditorOnX11 : public ::testing::Test {
protected:
    // Room for the largest editor at scale 2.
    static void SetUpTestSuite() { server = new XvfbServer("1600x1000x24"); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(server->name.empty()) << "Xvfb did not start (is the xvfb package installed?)";
        if (const char* home = std::getenv("HOME")) mHome = home;
        std::filesystem::create_directories(mDir.path / "home");
        setenv("HOME", (mDir.path / "home").c_str(), 1);
        setenv("QSD_COMPONENTS_PATH", QSD_COMPONENTS_DIR, 1);
        quietSuppressionReports();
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
    // The editor's window with the input focus, once the editor has settled (its first undo state
    // recorded); 0 when none shows.
    Window focusedEditorWindow() {
        const Window window = editorWindow();
        if (!window) return 0;
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return window;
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
    // Presses and releases a key with modifiers held, through XTest.
    void stroke(const std::vector<KeySym>& held, KeySym key) {
        for (KeySym h : held) XTestFakeKeyEvent(display, XKeysymToKeycode(display, h), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
        for (KeySym h : held) XTestFakeKeyEvent(display, XKeysymToKeycode(display, h), False, CurrentTime);
        XFlush(display);
    }
    // A key typed with modifiers held, and `settle` for the editor to take it.
    void typeKey(const std::vector<KeySym>& held, KeySym key,
                 std::chrono::milliseconds settle = std::chrono::milliseconds(100)) {
        stroke(held, key);
        std::this_thread::sleep_for(settle);
    }
    // Types keys written as X key names between spaces, each with "S-" (Shift) or "C-" (Control)
    // in front when held and "*n" after it when typed n times: "Tab*2 3 period 5 C-S-z".
    void typeKeys(const std::string& keys) {
        std::istringstream words(keys);
        for (std::string word; words >> word;) {
            std::vector<KeySym> held;
            for (;;) {
                if (word.starts_with("S-"))
                    held.push_back(XK_Shift_L);
                else if (word.starts_with("C-"))
                    held.push_back(XK_Control_L);
                else
                    break;
                word.erase(0, 2);
            }
            int times = 1;
            if (const size_t star = word.find('*'); star != std::string::npos && star > 0) {
                times = std::stoi(word.substr(star + 1));
                word.erase(star);
            }
            const KeySym key = XStringToKeysym(word.c_str());
            ASSERT_NE(key, (KeySym)NoSymbol) << word;
            ASSERT_NE(XKeysymToKeycode(display, key), 0) << word;
            for (int i = 0; i < times; ++i) typeKey(held, key, std::chrono::milliseconds(20));
        }
    }
    std::string path(const std::string& name) const { return mDir / name; }

    static inline XvfbServer* server = nullptr;
    Display* display = nullptr;
    TemporaryFolder mDir;
    std::string mHome;
};

// Every parameter value of a PX9 state file, read back through the effect; empty when the file
// does not restore.
inline std::vector<float> px9ParametersInState(const std::string& file) {
    Unit unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
    const std::string bytes = readFile(file);
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), (CFIndex)bytes.size());
    CFPropertyListRef state = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (!state) return {};
    const OSStatus status = unit.restoreState(state);
    CFRelease(state);
    if (status != noErr) return {};
    UInt32 size = 0;
    AudioUnitGetPropertyInfo(unit.au, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr);
    std::vector<float> values;
    for (AudioUnitParameterID id = 0; id < size / sizeof(AudioUnitParameterID); ++id) values.push_back(unit.get(id));
    return values;
}

inline float px9ParameterInState(const std::string& file, AudioUnitParameterID id) {
    const std::vector<float> values = px9ParametersInState(file);
    return id < values.size() ? values[id] : -999;
}

}  // namespace qsd::test
