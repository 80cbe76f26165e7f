// The workspace starts its opener with the address as one argument (no shell), and the general
// pasteboard keeps text in memory.
#include <AppKit/AppKit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// Checks how NSWorkspace hands an address to its opener and how the general pasteboard stores
// strings. openURLString and openURL start the program set by setOpenCommand with the address as
// its argument, unless setOpener installed a callback, which then receives the address instead; an
// empty address or a null URL returns false and never reaches the callback. The shared workspace
// keeps these settings across tests, so each test ends by setting the command back to xdg-open.
// The pasteboard test checks that a string set for the string type reads back unchanged and raises
// the change count, while another type is refused.
TEST(NSWorkspace, TheAddressIsOneArgumentNeverAShellCommand) {
    char folder[] = "/tmp/qsd-workspace-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    // `touch` as the opener: a file named exactly like the address proves nothing split or ran it.
    const std::string address = std::string(folder) + "/manual;echo x >injected $(id) #a";
    NSWorkspace* workspace = NSWorkspace::sharedWorkspace();
    workspace->setOpenCommand("touch");
    ASSERT_TRUE(workspace->openURLString(address));
    bool made = false;
    // The opener can finish after openURLString returns, so the file is polled for up to 200 × 10
    // ms, about 2 seconds.
    for (int i = 0; i < 200 && !made; ++i) {
        made = access(address.c_str(), F_OK) == 0;
        if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(made);
    // No file named injected means the ';' and '>' in the address were never acted on.
    EXPECT_NE(access((std::string(folder) + "/injected").c_str(), F_OK), 0);
    EXPECT_FALSE(workspace->openURLString("")) << "nothing to open";
    workspace->setOpenCommand("/nonexistent/opener");
    // A program that cannot be started makes the call return false.
    EXPECT_FALSE(workspace->openURLString("https://example.invalid/"));
    workspace->setOpenCommand("xdg-open");
    std::remove(address.c_str());
    rmdir(folder);
}

TEST(NSWorkspace, AnOpenerTakesTheAddressInsteadOfAProgram) {
    std::vector<std::string> opened;
    NSWorkspace* workspace = NSWorkspace::sharedWorkspace();
    workspace->setOpenCommand("/nonexistent/opener");
    workspace->setOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    EXPECT_TRUE(workspace->openURL(NSURL::URLWithString("https://qsd-effects.example/pexmoor/1.1.2/manual/#Gain")));
    EXPECT_TRUE(workspace->openFile("/tmp/QSDPX9_Manual.pdf"));
    EXPECT_FALSE(workspace->openURLString(""));
    EXPECT_FALSE(workspace->openURL(nullptr));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://qsd-effects.example/pexmoor/1.1.2/manual/#Gain",
                                                "/tmp/QSDPX9_Manual.pdf"}));
    // With the callback removed, the command is used again.
    workspace->setOpener(nullptr);
    EXPECT_FALSE(workspace->openURLString("https://example.invalid/")) << "the program again, which is missing";
    workspace->setOpenCommand("xdg-open");
}

TEST(NSPasteboard, KeepsTextInMemory) {
    NSPasteboard* pasteboard = NSPasteboard::generalPasteboard();
    // before is the change count after clearing, so setting a string must raise it.
    const NSInteger before = pasteboard->clearContents();
    EXPECT_FALSE(pasteboard->stringForType(NSPasteboardTypeString));
    EXPECT_TRUE(pasteboard->setStringForType("https://example.invalid/?gain=-3&hq=1", NSPasteboardTypeString));
    EXPECT_EQ(pasteboard->stringForType(NSPasteboardTypeString), "https://example.invalid/?gain=-3&hq=1");
    EXPECT_GT(pasteboard->changeCount(), before);
    // Only the string type is accepted.
    EXPECT_FALSE(pasteboard->setStringForType("x", "public.png"));
}

}  // namespace
