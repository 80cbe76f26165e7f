// Parameter controls in a real X11 window under a private Xvfb, driven by XTest as a musician
// would: a Control-drag on a slider moves it finely, one wheel step moves it one step, a click on a
// cycle control advances it, and a right-click pops up the control's menu whose reset item works.
// GoogleTest first: the X headers define macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include "QSDShippedConfig.h"
#include "QSDXvfbServer.h"

#include <AppKit/QSDMenuPopup.h>
#include <AppKit/QSDX11Window.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "controls/QSDParameterControl.h"
#include "controls/QSDVerticalSlider.h"

namespace {

// The controller's side of the wrapper: its actions and gesture reports.
class Controller final : public NSObject, public QSDParameterControlDelegate {
public:
    void handleParameterControlUpdated(NSObject*) { ++actions; }
    void parameterControlDidChangeInteractionState(QSDParameterControl*, QSDInteractionState state) override {
        log += state == QSDInteractionStateBegan ? "began;" : "ended;";
    }
    void parameterControlHasRequestedDocumentation(QSDParameterControl*) override { log += "documentation;"; }
    void parameterControlDidTapMeaninglessly(QSDParameterControl*) override {}
    int actions = 0;
    std::string log;
};

class ControlsX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new qsd::test::XvfbServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // A window at scale 2 with a slider and a cycle control of PX9's configuration.
    void SetUp() override {
        ASSERT_FALSE(server->name.empty()) << "Xvfb did not start (is the xvfb package installed?)";
        Ref<QSDConfig> config = qsd::test::shippedConfig();
        ASSERT_TRUE(config);
        window = QSDX11Window::open(NSMakeRect(0, 0, 220, 200), 2, 0, server->name.c_str());
        ASSERT_TRUE(window);
        window->setContentView(make<qsd::test::ThemeBackgroundView>(NSMakeRect(0, 0, 220, 200)));
        slider = add(config->parameterForCodename("CompressionAmount"), NSMakeRect(10, 10, 64, 180));
        cycle = add(config->parameterForCodename("WowFlutterSpeed"), NSMakeRect(110, 110, 80, 70));
        window->makeKeyWindow();
        display = static_cast<Display*>(window->xDisplay());
        XWindowAttributes attributes;
        ASSERT_TRUE(runUntil([&] {
            return XGetWindowAttributes(display, window->xWindow(), &attributes) && attributes.map_state == IsViewable;
        }));
    }
    void TearDown() override {
        if (window) window->close();
    }

    Ref<QSDParameterControl> add(QSDParameter* parameter, NSRect frame) {
        Ref<QSDParameterControl> control = make<QSDParameterControl>(frame, NSZeroRect, parameter);
        control->setTarget(controller);
        control->setAction(QSD_SELECTOR(Controller, handleParameterControlUpdated));
        control->setDelegate(controller);
        window->contentView()->addSubview(control);
        return control;
    }

    // Serves the run loop until `done` holds or a few seconds pass (the X server is a real process).
    template <class F>
    bool runUntil(F done) {
        for (int i = 0; i < 300 && !done(); ++i) NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.01);
        return done();
    }
    // Serves the run loop for 0.4 s: glides end, the X server's replies arrive.
    void settle() {
        for (int i = 0; i < 40; ++i) NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.01);
    }
    // A point of a view in X window pixels.
    std::pair<int, int> pixel(NSView* view, NSPoint point) const {
        const NSPoint p = view->convertPointToView(point, nullptr);
        return {(int)(p.x * 2), (int)((200 - p.y) * 2)};
    }
    void move(std::pair<int, int> at) { XTestFakeMotionEvent(display, -1, at.first, at.second, CurrentTime); }
    void button(unsigned number, bool down) { XTestFakeButtonEvent(display, number, down, CurrentTime); }
    void key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down, CurrentTime);
    }
    // Drags from the slider's handle `dy` points up, with Control held when `fine`; answers the
    // value's change.
    float dragHandle(double dy, bool fine) {
        auto* control = static_cast<QSDVerticalSlider*>(slider->primaryControl());
        const CGRect handle = control->handleLayer()->frame();
        const NSPoint start = NSMakePoint(CGRectGetMidX(handle), CGRectGetMidY(handle));
        const float before = slider->floatValue();
        const std::string log = controller->log + "began;ended;";
        if (fine) key(XK_Control_L, true);
        move(pixel(control, start));
        button(1, true);
        for (int step = 1; step <= 4; ++step) move(pixel(control, NSMakePoint(start.x, start.y + dy * step / 4)));
        button(1, false);
        if (fine) key(XK_Control_L, false);
        XFlush(display);
        EXPECT_TRUE(runUntil([&] { return controller->log == log; })) << controller->log;
        settle();
        return slider->floatValue() - before;
    }

    static qsd::test::XvfbServer* server;
    Ref<Controller> controller = make<Controller>();
    Ref<QSDX11Window> window;
    Ref<QSDParameterControl> slider, cycle;
    Display* display = nullptr;
};
qsd::test::XvfbServer* ControlsX11Test::server = nullptr;

TEST_F(ControlsX11Test, AControlDragMovesASliderAtAFractionOfThePlainSpeed) {
    slider->setFloatValue(20);
    settle();
    const float plain = dragHandle(30, false);
    slider->setFloatValue(20);
    settle();
    const float fine = dragHandle(30, true);
    EXPECT_GT(plain, 5) << "a plain drag of 30 points";
    EXPECT_GT(fine, 0);
    EXPECT_LT(fine, plain / 3) << "Control (Command's part) drags finely: " << fine << " against " << plain;
}

TEST_F(ControlsX11Test, OneWheelStepUpRaisesASliderByOneStep) {
    slider->setFloatValue(50);
    settle();
    const int actions = controller->actions;
    move(pixel(slider, NSMakePoint(NSMidX(slider->sliderFrame()), NSMidY(slider->sliderFrame()))));
    button(4, true);
    button(4, false);
    XFlush(display);
    ASSERT_TRUE(runUntil([&] { return controller->actions > actions; }));
    settle();
    EXPECT_GT(slider->floatValue(), 50) << "the wheel turned up raises the value";
    EXPECT_LE(slider->floatValue(), 50 + 10) << "by one step";
    EXPECT_EQ(controller->log, "") << "the wheel reports no gesture";
}

TEST_F(ControlsX11Test, AClickAdvancesACycleControl) {
    const float before = cycle->floatValue();
    move(pixel(cycle, NSMakePoint(NSMidX(cycle->sliderFrame()), NSMidY(cycle->sliderFrame()))));
    button(1, true);
    button(1, false);
    XFlush(display);
    ASSERT_TRUE(runUntil([&] { return controller->log == "began;ended;"; })) << controller->log;
    EXPECT_EQ(cycle->floatValue(), cycle->parameter()->floatValueAfter(before, true));
    EXPECT_GE(controller->actions, 1);
}

TEST_F(ControlsX11Test, ARightClickPopsUpTheControlsMenuAndItsResetWorks) {
    slider->setFloatValue(20);
    settle();
    const auto at = pixel(slider, NSMakePoint(NSMidX(slider->sliderFrame()), NSMidY(slider->sliderFrame())));
    move(at);
    button(3, true);
    button(3, false);
    XFlush(display);
    ASSERT_TRUE(runUntil([&] { return window->contextMenuPopup() != nullptr; }));
    QSDMenuPopup* popup = window->contextMenuPopup();
    NSMenu* menu = popup->menu();
    EXPECT_EQ(menu->title(), "Compression Amount");
    ASSERT_EQ(menu->numberOfItems(), 2);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "Reset Default Value");
    EXPECT_TRUE(menu->itemAtIndex(0)->isEnabled());
    EXPECT_EQ(menu->itemAtIndex(1)->title(), "Read about Compression Amount");
    // The popup opens at the pointer: its first item lies just below and right of it.
    const NSRect first = popup->frameOfItemAtIndex(0);
    settle();  // the popup maps and takes the pointer
    move({at.first + (int)(NSMidX(first) * 2), at.second + (int)((popup->size().height - NSMidY(first)) * 2)});
    XFlush(display);
    ASSERT_TRUE(runUntil([&] { return popup->highlightedIndex() == 0; }));
    button(1, true);
    button(1, false);
    XFlush(display);
    EXPECT_TRUE(runUntil([&] { return slider->floatValue() == slider->parameter()->initialValue(); }))
        << slider->floatValue();
    EXPECT_FALSE(window->contextMenuPopup());
}

}  // namespace
