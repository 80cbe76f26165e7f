// The drawer: hidden and shown frames on the manual clock, its toggle button, its delegate's say,
// a second request stopping the first slide, events stopping at the drawer, and tear-down.
#include "QSDPanelTestSupport.h"
#include "panels/QSDDrawerView.h"

using namespace qsd::test;

namespace {

// The hidden frame is the shown frame moved left by its full 468-point width, so a hidden drawer
// lies wholly left of the 468-wide window; any origin.x strictly between -468 and 0 means it is
// mid-slide.
const NSRect kShown = NSMakeRect(0, 30, 468, 330);
const NSRect kHidden = NSMakeRect(-468, 30, 468, 330);

// Records each target visibility the drawer asks about and replies with answer, so a test can both
// refuse a change and check what was requested.
class DrawerDelegate final : public NSObject, public QSDDrawerViewDelegate {
public:
    bool canDrawerViewToggleVisibilityToVisibility(QSDDrawerView*, bool visibility) override {
        asked.push_back(visibility);
        return answer;
    }
    bool answer = true;
    std::vector<bool> asked;
};

// Counts the presses that reach it.
class PressCounter final : public NSView {
public:
    using NSView::NSView;
    void mouseDown(NSEvent*) override { ++presses; }
    void scrollWheel(NSEvent*) override { ++scrolls; }
    int presses = 0, scrolls = 0;
};

struct DrawerFixture : ::testing::Test {
    QSDScopedManualClock clock;
    PanelWindow window{NSMakeSize(468, 360)};
    Ref<QSDConfig> config = configWith({});
    // The returned raw pointer relies on the content view holding the drawer once made goes out of
    // scope; a drawer built hidden is expected at kHidden at once, though it is built at kShown.
    QSDDrawerView* drawer(bool visible) {
        Ref<QSDDrawerView> made = make<QSDDrawerView>(kShown, config.get(), visible);
        made->setToggle(make<QSDSymbolButton>(NSMakeRect(0, 0, 30, 30), "\uE118", 22, nullptr));
        window.window->contentView()->addSubview(made.get());
        return made.get();
    }
};

}  // namespace

TEST_F(DrawerFixture, SlidesBetweenHiddenAndShownInAQuarterSecond) {
    QSDDrawerView* d = drawer(false);
    EXPECT_EQ(d->frame(), kHidden);
    EXPECT_TRUE(d->animatesVisibility());
    struct Step {
        bool visible;
        NSRect end;
    };
    for (const Step& step : {Step{true, kShown}, Step{false, kHidden}, Step{true, kShown}}) {
        SCOPED_TRACE(step.visible);
        d->setVisibility(step.visible);
        EXPECT_EQ(d->visible(), step.visible);
        EXPECT_EQ(d->toggle()->selected(), step.visible);
        window.runFor(0.1);
        EXPECT_GT(d->frame().origin.x, kHidden.origin.x) << "on the way";
        EXPECT_LT(d->frame().origin.x, kShown.origin.x) << "on the way";
        // 0.1 + 0.17 = 0.27 s of clock time, just past the 0.25 s slide, so the end frame is
        // reached on the next frame and slide() must then be empty.
        window.runFor(0.17);
        EXPECT_EQ(d->frame(), step.end) << "there after 0.25 s (at the next frame)";
        EXPECT_FALSE(d->slide());
    }
}

// With animation on, asking for the state the drawer already has starts no slide; with it off, a
// change moves the frame at once, and the shift calls move only the frame.
TEST_F(DrawerFixture, JumpsWhenNotAnimatingAndStaysWhenAlreadyThere) {
    QSDDrawerView* d = drawer(true);
    EXPECT_EQ(d->frame(), kShown);
    d->setVisibility(true);
    EXPECT_FALSE(d->slide()) << "already shown: no animation";
    EXPECT_TRUE(d->toggle()->selected());
    d->setAnimatesVisibility(false);
    d->setVisibility(false);
    EXPECT_EQ(d->frame(), kHidden) << "at once";
    d->shiftIntoView();
    EXPECT_EQ(d->frame(), kShown);
    EXPECT_FALSE(d->visible()) << "shifting leaves the flag";
    d->shiftOutOfView();
    EXPECT_EQ(d->frame(), kHidden);
}

TEST_F(DrawerFixture, SecondRequestStopsTheFirstSlide) {
    QSDDrawerView* d = drawer(false);
    d->setVisibility(true);
    Weak<NSViewAnimation> first = d->slide();
    ASSERT_TRUE(first.get());
    window.runFor(0.1);
    d->setVisibility(false);
    // The weak handle may already be null if the drawer released the stopped slide, so null and
    // not animating both count.
    EXPECT_TRUE(first.get() == nullptr || !first->isAnimating()) << "the first slide stopped";
    // The new slide starts from the nominal start frame (shown) and ends hidden; the first slide
    // never pulls the drawer back.
    for (double t : {0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.5}) {
        // Seven steps of 0.05 s give 0.35 s, past the 0.25 s slide; at every step the drawer must
        // stay at or left of the shown origin.
        window.runFor(0.05);
        EXPECT_LE(d->frame().origin.x, 0) << t;
    }
    EXPECT_EQ(d->frame(), kHidden);
    EXPECT_FALSE(d->visible());
}

TEST_F(DrawerFixture, DelegateMaySayNoAndOthersHaveNoSay) {
    QSDDrawerView* d = drawer(false);
    Ref<DrawerDelegate> delegate = make<DrawerDelegate>();
    d->setDelegate(delegate.get());
    delegate->answer = false;
    d->toggleVisibility();
    // Toggling from hidden asks about the target true exactly once; the refusal leaves both the
    // flag and the frame unchanged.
    EXPECT_EQ(delegate->asked, std::vector<bool>{true});
    EXPECT_FALSE(d->visible());
    window.runFor(0.5);
    EXPECT_EQ(d->frame(), kHidden);
    delegate->answer = true;
    d->toggleVisibility();
    EXPECT_TRUE(d->visible());
    window.runFor(0.3);
    EXPECT_EQ(d->frame(), kShown);

    // A delegate without the optional operation, and a delegate gone: the drawer changes itself.
    Ref<NSObject> plain = make<NSObject>();
    // An object without the delegate method gives no answer, so the toggle goes through.
    d->setDelegate(plain.get());
    d->toggleVisibility();
    EXPECT_FALSE(d->visible());
    {
        Ref<DrawerDelegate> gone = make<DrawerDelegate>();
        gone->answer = false;
        d->setDelegate(gone.get());
    }
    // The refusing delegate was released with its scope; the toggle going through shows the drawer
    // does not keep its delegate alive.
    d->toggleVisibility();
    EXPECT_TRUE(d->visible());
}

TEST_F(DrawerFixture, EventsStopAtAShownDrawer) {
    Ref<PressCounter> behind = make<PressCounter>(kShown);
    window.window->contentView()->addSubview(behind.get());
    QSDDrawerView* d = drawer(true);
    const NSPoint middle = NSMakePoint(200, 200);
    // The drawer was added after behind, so it is on top, and (200, 200) lies inside both frames.
    window.click(middle);
    window.window->sendEvent(
        NSEvent::scrollEvent(middle, 0, 3, false, NSEventPhaseNone, NSEventPhaseNone, true, 0, window.window.get()));
    EXPECT_EQ(behind->presses, 0);
    EXPECT_EQ(behind->scrolls, 0);
    d->setAnimatesVisibility(false);
    // Without animation the drawer jumps to x -468..0, so the same point now lies only inside
    // behind.
    d->setVisibility(false);
    window.click(middle);
    EXPECT_EQ(behind->presses, 1) << "a hidden drawer lets them through";
}

TEST_F(DrawerFixture, TearDownInTheMiddleOfASlideFreesTheDrawer) {
    Weak<QSDDrawerView> weak;
    {
        QSDDrawerView* d = drawer(false);
        weak = d;
        // A toggle scheduled 5 s ahead and a slide started now both outlive this scope; a null
        // weak reference right after, with no clock advance, requires tearDown to drop both.
        d->performSelectorWithObjectAfterDelay(QSD_SELECTOR(QSDDrawerView, toggleVisibility), nullptr, 5);
        d->setVisibility(true);
        window.runFor(0.1);
        d->tearDown();
        d->removeFromSuperview();
    }
    EXPECT_EQ(weak.get(), nullptr) << "neither the slide nor the delayed message keeps it";
}
