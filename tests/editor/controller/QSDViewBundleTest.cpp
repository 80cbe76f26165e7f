// Every effect of the build opens its editor as a host does: the effect's Cocoa-view property names
// its view bundle and factory class, the bundle's own library holds the factory and the host view,
// and the view has the editor's fixed frame whatever size the host asks for. Opening and closing an
// editor many times leaves nothing behind (the leak checker of the sanitizer build).
#include <gtest/gtest.h>

#include <AppKit/NSWindow.h>
#include <AudioToolbox/AUCocoaUIView.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/QSDClock.h>

#include "QSDTestUnit.h"
#include "QSDViewBundleOf.h"

namespace {

struct Editor {
    const char* code;
    const char* subtype;
    CGFloat width, height;
};
const Editor kEditors[] = {
    {"Ambrin", "Ambr", 530, 360}, {"NW4", "Nw4t", 744, 360},   {"Dorrel", "Drrl", 570, 360},
    {"PX9", "Px9c", 502, 444},    {"Okrel", "Okrl", 502, 380}, {"Fennic", "Fnnc", 480, 380},
};

class ViewBundle : public ::testing::TestWithParam<Editor> {
protected:
    QSDScopedManualClock clock;
};

TEST_P(ViewBundle, HostFindsTheFactoryInTheBundlesOwnLibraryAndGetsTheFixedFrame) {
    const Editor& e = GetParam();
    qsd::test::Unit unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
    ASSERT_NE(unit.au, nullptr) << e.code;
    std::string error;
    for (NSSize asked : {NSMakeSize(10, 10), NSMakeSize(2000, 1500)}) {
        Ref<NSView> view = QSDAudioUnitCopyCocoaView(unit.au, asked, &error);
        ASSERT_TRUE(view) << e.code << ": " << error;
        EXPECT_EQ(view->frame(), NSMakeRect(0, 0, e.width, e.height)) << e.code;
        Ref<NSWindow> window = make<NSWindow>(view->frame());
        window->setContentView(view);
        NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + 0.1);
    }

    // Both classes are the view bundle's own, found by name in its library.
    Ref<NSBundle> bundle = qsd::test::viewBundleOf(unit.au);
    ASSERT_TRUE(bundle);
    const std::string prefix = std::string("QSD") + e.code;
    for (const std::string& name : {prefix + "_CocoaViewFactory", prefix + "_CocoaView"}) {
        const QSDClass* cls = bundle->classNamed(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(QSDCFBundleGetBundleContainingAddress(cls->codeAddress()), bundle->CFBundle()) << name;
    }
    EXPECT_EQ(bundle->classNamed("QSDNoSuchClass"), nullptr);
    Ref<NSObject> factory = bundle->classNamed(prefix + "_CocoaViewFactory")->make();
    auto* base = dynamic_cast<AUCocoaUIBase*>(factory.get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->interfaceVersion(), 0u);
    EXPECT_EQ(factory->description(), "Cocoa View");
}

TEST_P(ViewBundle, TheEditorIsBuiltAndItsSketchFadesInBelowTheLogoASecondAfterBinding) {
    const Editor& e = GetParam();
    qsd::test::Unit unit(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
    Ref<NSView> view = QSDAudioUnitCopyCocoaView(unit.au, NSMakeSize(0, 0));
    ASSERT_TRUE(view) << e.code;
    Ref<NSWindow> window = make<NSWindow>(view->frame());
    window->setContentView(view);
    // The controller fills the view; the power box is its subview along the right edge.
    ASSERT_EQ(view->subviews().size(), 1u);
    NSView* ui = view->subviews()[0].get();
    EXPECT_EQ(ui->frame(), view->bounds());
    NSView* powerBox = nullptr;
    for (const Ref<NSView>& subview : ui->subviews())
        if (subview->frame() == NSMakeRect(e.width - 62, 0, 62, e.height)) powerBox = subview.get();
    ASSERT_NE(powerBox, nullptr) << e.code;
    const NSRect sketch = NSMakeRect(0, e.height - 62 - 8 - 62, 62, 62);
    auto sketches = [&] {
        int n = 0;
        for (const Ref<NSView>& subview : powerBox->subviews()) n += subview->frame() == sketch;
        return n;
    };
    NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + 0.9);
    EXPECT_EQ(sketches(), 0) << e.code;
    NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + 0.2);
    EXPECT_EQ(sketches(), std::string(e.code) == "Ambrin" ? 0 : 1) << e.code;  // Ambrin's editor has none
}

INSTANTIATE_TEST_SUITE_P(Editors, ViewBundle, ::testing::ValuesIn(kEditors),
                         [](const auto& info) { return std::string(info.param.code); });

TEST(ViewBundleHost, OpeningAndClosingTwentyTimesLeavesTheUnitAndLoopClean) {
    QSDScopedManualClock clock;
    for (int i = 0; i < 20; ++i) {
        qsd::test::Unit unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
        ASSERT_NE(unit.au, nullptr);
        Weak<NSView> gone;
        {
            Ref<NSView> view = QSDAudioUnitCopyCocoaView(unit.au, NSMakeSize(0, 0));
            ASSERT_TRUE(view);
            gone = view.get();
            Ref<NSWindow> window = make<NSWindow>(view->frame());
            window->setContentView(view);
            window->makeKeyWindow();
            NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + 0.2);
        }  // the window closes: the view leaves it and tears down
        // Nothing the run loop holds keeps the view: its delayed message went with the tear-down.
        EXPECT_FALSE(gone) << "open " << i;
        unit.set(1, -3);  // no listener of the closed view is left to hear it
        NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + 1);
    }
}

TEST(ViewBundleHost, AUnitWithoutAViewSaysWhy) {
    QSDScopedManualClock clock;
    std::string error;
    EXPECT_FALSE(QSDAudioUnitCopyCocoaView(nullptr, NSMakeSize(0, 0), &error));
    EXPECT_NE(error.find("no Cocoa view"), std::string::npos) << error;
}

}  // namespace
