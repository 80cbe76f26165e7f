// While an X11 window is open the general pasteboard is the display's CLIPBOARD selection: another
// client (xclip) reads what this process copied, while the run loop serves it, and a paste reads
// what another client owns, without ever hanging on an owner that does not answer.
// GoogleTest first: the X headers define macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include "QSDProcess.h"
#include "QSDXvfbServer.h"

#include <AppKit/AppKit.h>
#include <AppKit/QSDX11Window.h>
#include <X11/Xlib.h>

namespace {

using qsd::test::BackgroundProcess;
using qsd::test::XvfbServer;

class X11ClipboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new XvfbServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(server->name.empty()) << "Xvfb did not start (is the xvfb package installed?)";
        window = QSDX11Window::open(NSMakeRect(0, 0, 100, 60), 1, 0, server->name.c_str());
        ASSERT_TRUE(window);
        peer = XOpenDisplay(server->name.c_str());
        ASSERT_TRUE(peer);
        clipboard = XInternAtom(peer, "CLIPBOARD", False);
    }
    void TearDown() override {
        if (window) window->close();
        if (peer) XCloseDisplay(peer);
    }
    std::vector<std::string> xclip(std::initializer_list<std::string> options) {
        std::vector<std::string> arguments{"xclip", "-display", server->name, "-selection", "clipboard"};
        arguments.insert(arguments.end(), options);
        return arguments;
    }
    // Serves the run loop (this process answers the peer's requests there) until `done` holds,
    // for a few seconds at most.
    template <class F>
    bool serveUntil(F done) {
        for (int i = 0; i < 500 && !done(); ++i) NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.01);
        return done();
    }
    Window owner() { return XGetSelectionOwner(peer, clipboard); }

    static XvfbServer* server;
    Ref<QSDX11Window> window;
    Display* peer = nullptr;
    Atom clipboard = 0;
    NSPasteboard* pasteboard = NSPasteboard::generalPasteboard();
};
XvfbServer* X11ClipboardTest::server = nullptr;

TEST_F(X11ClipboardTest, AnotherClientReadsWhatWasCopied) {
    const std::string settings = "https://qsd-effects.example/pexmoor/1.1.2/?Gain:-3.5/Mix:50";
    pasteboard->clearContents();
    ASSERT_TRUE(pasteboard->setStringForType(settings, NSPasteboardTypeString));
    ASSERT_NE(owner(), (Window)None);
    const struct {
        std::initializer_list<std::string> options;
        std::string expected;
    } reads[] = {
        {{"-o"}, settings},
        {{"-o", "-t", "UTF8_STRING"}, settings},
        {{"-o", "-t", "STRING"}, settings},
        {{"-o", "-t", "text/plain;charset=utf-8"}, settings},
    };
    for (const auto& read : reads) {
        BackgroundProcess reader(xclip(read.options));
        ASSERT_TRUE(reader.started());
        ASSERT_TRUE(serveUntil([&] { return reader.finished(); })) << "the reader waits for an answer";
        EXPECT_EQ(reader.status(), 0) << reader.err();
        EXPECT_EQ(reader.out(), read.expected);
    }
    BackgroundProcess targets(xclip({"-o", "-t", "TARGETS"}));
    ASSERT_TRUE(serveUntil([&] { return targets.finished(); }));
    for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "text/plain"})
        EXPECT_NE(targets.out().find(target), std::string::npos) << target << " in " << targets.out();

    // Text beyond Latin-1 goes as UTF-8 only.
    pasteboard->clearContents();
    pasteboard->setStringForType("Gain \xE2\x86\x92 -3 dB", NSPasteboardTypeString);
    BackgroundProcess utf8(xclip({"-o"}));
    ASSERT_TRUE(serveUntil([&] { return utf8.finished(); }));
    EXPECT_EQ(utf8.out(), "Gain \xE2\x86\x92 -3 dB");
    BackgroundProcess latin1(xclip({"-o", "-t", "STRING"}));
    ASSERT_TRUE(serveUntil([&] { return latin1.finished(); }));
    EXPECT_EQ(latin1.out(), "");
}

TEST_F(X11ClipboardTest, APasteReadsWhatAnotherClientOwns) {
    pasteboard->clearContents();
    pasteboard->setStringForType("ours", NSPasteboardTypeString);
    const Window ours = owner();
    for (const std::string text : {"https://qsd-effects.example/okrel/1.1.2/?Drive:6", "caf\xC3\xA9 cr\xC3\xA8me"}) {
        // xclip takes the selection and serves one request.
        BackgroundProcess writer(xclip({"-i", "-quiet", "-loops", "1"}), text);
        ASSERT_TRUE(writer.started());
        ASSERT_TRUE(serveUntil([&] { return owner() != ours && owner() != (Window)None; })) << writer.err();
        EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), text);
        EXPECT_TRUE(serveUntil([&] { return writer.finished(); })) << "xclip served its one request";
    }
    // Copying takes the selection back.
    pasteboard->clearContents();
    pasteboard->setStringForType("ours again", NSPasteboardTypeString);
    EXPECT_EQ(owner(), ours);
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), "ours again");
}

TEST_F(X11ClipboardTest, NoOwnerOrOneThatNeverAnswersGivesNoText) {
    pasteboard->setStringForType("ours", NSPasteboardTypeString);
    pasteboard->clearContents();
    EXPECT_EQ(owner(), (Window)None) << "emptying the pasteboard gives the selection up";
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), std::nullopt);

    // A client that takes the selection and then reads none of its requests.
    const Window silent = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(peer, clipboard, silent, CurrentTime);
    XSync(peer, False);
    ASSERT_EQ(owner(), silent);
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), std::nullopt) << "given up, not waited for";
    // The pasteboard still works afterwards.
    pasteboard->setStringForType("after", NSPasteboardTypeString);
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), "after");
    XDestroyWindow(peer, silent);
}

TEST_F(X11ClipboardTest, WithoutAnX11WindowThePasteboardIsInMemoryAgain) {
    pasteboard->setStringForType("on the display", NSPasteboardTypeString);
    window->close();
    window = nullptr;
    EXPECT_EQ(pasteboard->backend(), nullptr);
    EXPECT_EQ(owner(), (Window)None) << "the clipboard's connection is closed";
    pasteboard->setStringForType("in memory", NSPasteboardTypeString);
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), "in memory");
}

}  // namespace
