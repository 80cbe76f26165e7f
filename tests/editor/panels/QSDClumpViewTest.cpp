// The clump view: its layout and controls, the staggered dimming with its holds per priority, and
// its tree freed when the window closes.
#include "QSDPanelTestSupport.h"
#include "QSDRecordingClumpView.h"
#include "panels/QSDClumpView.h"

using namespace qsd::test;

namespace {

// Defaults to the configuration's first clump, which is the only one in the configurations built
// below.
Ref<QSDClump> clumpOf(const Ref<QSDConfig>& config, size_t index = 0) { return config->clumps().at(index); }

// Builds a configuration of one clump holding four parameters, P0 to P3, whose indexInClump is
// their position, so the controls' order is known; `clumpKeys` become the clump's own entries,
// such as an inset.
Ref<QSDConfig> fourControls(Entries clumpKeys = {}) {
    std::vector<Ref<NSObject>> parameters;
    for (int i = 0; i < 4; ++i) parameters.push_back(paramItem(i, "P" + std::to_string(i), {{"indexInClump", num(i)}}));
    return configWith({clumpItem(std::move(clumpKeys), std::move(parameters))});
}

}  // namespace

TEST(QSDClumpView, ControlsFollowTheClumpsLayoutInItsUsableRectangle) {
    QSDScopedManualClock clock;
    // An inset of 10 by 6 shrinks the 200 by 150 frame on every side: 200 - 2 * 10 = 180 wide and
    // 150 - 2 * 6 = 138 high, starting at (10, 6).
    Ref<QSDConfig> config = fourControls({{"inset", dict({{"x", num(10)}, {"y", num(6)}})}});
    Ref<QSDClumpView> view = QSDClumpView::clumpViewWithFrameClump(NSMakeRect(0, 0, 200, 150), clumpOf(config).get());
    EXPECT_EQ(view->useableRect(), NSMakeRect(10, 6, 180, 138));
    ASSERT_EQ(view->parameterControls().size(), 4u);
    // Without a computed layout: four equal columns above a 64-point label strip.
    EXPECT_EQ(view->layout()->frameLabeled("x"), NSMakeRect(10, 6, 180, 64));
    // Each control takes its frame from the layout slot of its index and sits on y 70, which is
    // the inset's 6 points plus the 64-point label strip.
    for (size_t i = 0; i < 4; ++i) {
        QSDParameterControl* control = view->parameterControls()[i].get();
        EXPECT_EQ(control->frame(), view->layout()->frameForIndex((NSInteger)i)) << i;
        EXPECT_EQ(control->frame().origin.y, 70) << i;
        EXPECT_EQ(control->superview(), view.get());
        EXPECT_EQ(control->clumpView(), view.get());
        EXPECT_EQ(control->parameter(), clumpOf(config)->parameters()[i].get());
    }
    // The view reports the same edges as its layout.
    EXPECT_EQ(view->edges(), view->layout()->edges());

    // The same clump without the inset entry uses the whole frame.
    Ref<QSDConfig> plain = fourControls();
    EXPECT_EQ(QSDClumpView::clumpViewWithFrameClump(NSMakeRect(0, 0, 200, 150), clumpOf(plain).get())->useableRect(),
              NSMakeRect(0, 0, 200, 150))
        << "no inset";
}

TEST(QSDClumpView, DisplacedControlsAreMadeButPlacedByTheController) {
    QSDScopedManualClock clock;
    // Only the second parameter has a displaced frame, so the two controls can be told apart by
    // their superviews.
    Ref<QSDConfig> config = configWith(
        {clumpItem({}, {paramItem(0, "Drive"),
                        paramItem(1, "HQ", {{"indexInClump", num(1)}, {"displacedFrame", nums({32, 37, 30, 20})}})})});
    Ref<QSDClumpView> view = QSDClumpView::clumpViewWithFrameClump(NSMakeRect(0, 0, 200, 150), clumpOf(config).get());
    ASSERT_EQ(view->parameterControls().size(), 2u);
    QSDParameterControl* displaced = view->parameterControls()[1].get();
    EXPECT_EQ(displaced->frame(), NSMakeRect(32, 37, 30, 20));
    // The displaced control keeps the frame from the configuration but is not added to the clump
    // view; the plain one is.
    EXPECT_EQ(displaced->superview(), nullptr);
    EXPECT_EQ(view->parameterControls()[0]->superview(), view.get());
}

TEST(QSDClumpView, DimmingStaggersTheControlsAndFadesTheView) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = fourControls();
    PanelWindow window(NSMakeSize(200, 150));
    RecordingClumpView* view = window.host(recordingView(NSMakeRect(0, 0, 200, 150), clumpOf(config).get()));
    // The cycle runs twice, with start delays of 0 and 0.1, to check that the start delay is added
    // and that the view can be dimmed again after undimming.
    for (double start : {0.0, 0.1}) {
        SCOPED_TRACE(start);
        view->requests.clear();
        // One request per control, 0.02 s apart: with start 0.1 the delays are 0.10, 0.12, 0.14
        // and 0.16.
        view->setDimmedDelayPriority(true, start, 5);
        ASSERT_EQ(view->requests.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(view->requests[i].control, view->parameterControls()[i].get()) << "in subview order";
            EXPECT_NEAR(view->requests[i].delay, start + 0.02 * (double)i, 1e-12);
            EXPECT_EQ(view->requests[i].priority, 5u);
            EXPECT_TRUE(view->requests[i].dimmed);
        }
        // Half a second on the manual clock covers the last delay and the fade; a dimmed view
        // settles at alpha 0.5.
        window.runFor(0.5);
        EXPECT_TRUE(view->dimmed());
        EXPECT_DOUBLE_EQ(view->alphaValue(), 0.5);
        for (auto& control : view->parameterControls()) EXPECT_TRUE(control->isDimmed());
        // Undimming at the same priority releases the only hold, so alpha returns to 1 and every
        // control is undimmed.
        view->setDimmedDelayPriority(false, start, 5);
        window.runFor(0.5);
        EXPECT_FALSE(view->dimmed());
        EXPECT_DOUBLE_EQ(view->alphaValue(), 1.0);
        for (auto& control : view->parameterControls()) EXPECT_FALSE(control->isDimmed());
    }
}

// The power switch dims everything (priority 0) while a clump's own switch (priority 5) turns on
// and off: the view stays dimmed until every reason is gone.
TEST(QSDClumpView, DimmingKeepsItsHoldsPerPriority) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = fourControls();
    PanelWindow window(NSMakeSize(200, 150));
    QSDClumpView* view =
        window.host(QSDClumpView::clumpViewWithFrameClump(NSMakeRect(0, 0, 200, 150), clumpOf(config).get()));
    struct Step {
        bool dimmed;
        uint32_t priority;
        bool viewDimmed;
    };
    // Each row is one call followed by the view's expected state: a hold of one priority does not
    // release a hold of another.
    const Step steps[] = {
        {true, 0, true},    // power off
        {true, 5, true},    // the clump's switch off
        {false, 5, true},   // the clump's switch on: the power switch still holds it
        {false, 5, true},   // again: still held
        {false, 0, false},  // power on
        {true, 5, true},   {true, 5, true}, {false, 5, false},  // one priority, dimmed twice, undimmed once
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        // A delay of 0 leaves only the bookkeeping of holds to be tested.
        view->setDimmedDelayPriority(step.dimmed, 0, step.priority);
        window.runFor(0.5);
        EXPECT_EQ(view->dimmed(), step.viewDimmed);
        EXPECT_DOUBLE_EQ(view->alphaValue(), step.viewDimmed ? 0.5 : 1.0);
        for (auto& control : view->parameterControls()) EXPECT_EQ(control->isDimmed(), step.viewDimmed);
    }
}

// A built effect's real configuration, laid out at 440 by 414; each normal clump's view is given
// the layout frame of its cid.
TEST(QSDClumpView, RealClumpsOfABuiltEffect) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = builtConfig("Pexmoor", "PX9");
    ASSERT_TRUE(config);
    Ref<QSDPluginLayout> layout = config->pluginLayoutForBounds(NSMakeRect(0, 0, 440, 414));
    int views = 0;
    for (const Ref<QSDClump>& clump : config->clumpsOfType(QSDClumpTypeNormal)) {
        const NSRect frame = layout->frameForIndex(clump->cid());
        Ref<QSDClumpView> view = QSDClumpView::clumpViewWithFrameClump(frame, clump.get());
        EXPECT_EQ(view->parameterControls().size(), clump->parameters().size());
        for (auto& control : view->parameterControls()) {
            EXPECT_TRUE(control->primaryControl()) << control->parameter()->name().value_or("");
            // Displaced controls are placed by the controller, so only the others must lie inside
            // the clump view's bounds.
            if (!control->parameter()->displacedFrame())
                EXPECT_TRUE(CGRectContainsRect(view->bounds(), control->frame()))
                    << control->parameter()->name().value_or("");
        }
        ++views;
    }
    EXPECT_GT(views, 0);
}

TEST(QSDClumpView, ClosingFreesTheWholeTree) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = fourControls();
    Weak<QSDClumpView> weakView;
    std::vector<Weak<QSDParameterControl>> weakControls;
    {
        PanelWindow window(NSMakeSize(200, 150));
        QSDClumpView* view =
            window.host(QSDClumpView::clumpViewWithFrameClump(NSMakeRect(0, 0, 200, 150), clumpOf(config).get()));
        weakView = view;
        for (auto& control : view->parameterControls()) weakControls.push_back(control.get());
        // Starting a dim leaves the fade running when the window's scope ends.
        view->setDimmedDelayPriority(true, 0, 0);
        window.runFor(0.05);  // closed in the middle of the fade
    }
    // The run loop is served for a second after the window is gone, so pending timers can run
    // before the weak references are checked.
    ControlWindow::runFor(1);
    EXPECT_EQ(weakView.get(), nullptr);
    for (auto& control : weakControls) EXPECT_EQ(control.get(), nullptr);
}
