// The controller's drawers on PX9's real editor, on the manual clock: one drawer open at a time,
// the presets drawer's miniatures and fades read from the layers' presentation values, the drawer
// that waits for the presets drawer to close, and focus opening and closing drawers.
#include <gtest/gtest.h>

#include "QSDEditorHarness.h"
#include "panels/QSDTransformAnimation.h"

namespace {

using qsd::test::editorCase;
using qsd::test::OpenEditor;
using qsd::test::runFor;

double presentedOpacity(NSView* view) { return std::get<double>(view->layer()->presentationValueForKey("opacity")); }

CATransform3D presentedTransform(NSView* view) {
    return std::get<CATransform3D>(view->layer()->presentationValueForKey("transform"));
}

// Where a panel's layer shows in the body, once its animations have settled.
NSRect extent(NSView* view) { return view->layer()->frame(); }

class Drawers : public ::testing::Test {
protected:
    Drawers() {
        ui = editor.ui();
        if (!ui) return;
        adv = ui->advDrawer();
        presets = ui->presetDrawer();
        body = ui->layout().rBody;
        const CGFloat w = body.size.width / 2, h = body.size.height / 2;
        // The clumps view sits in the body; the advanced drawer shares its frame.
        upperRight = NSMakeRect(body.origin.x + std::floor(w), body.origin.y + std::floor(h), w, h);
        lowerRight = NSMakeRect(body.origin.x + std::floor(w), body.origin.y, w, h);
    }
    void SetUp() override {
        ASSERT_NE(ui, nullptr);
        ASSERT_NE(adv, nullptr);
        ASSERT_NE(presets, nullptr);
    }
    // Every panel back in its place at full size and opacity, the presets drawer out of view.
    void expectNoMiniatures() {
        for (NSView* view : {(NSView*)adv, (NSView*)ui->clumpsView(), (NSView*)presets}) {
            EXPECT_EQ(view->layer()->transform(), CATransform3DIdentity);
            EXPECT_EQ(view->layer()->opacity(), 1.0f);
        }
        EXPECT_EQ(presets->frame(), presets->hiddenFrame());
    }

    QSDScopedManualClock clock;
    OpenEditor editor{editorCase("PX9")};
    QSDGenericUI* ui = nullptr;
    QSDDrawerView* adv = nullptr;
    QSDPresetsDrawer* presets = nullptr;
    NSRect body{}, upperRight{}, lowerRight{};
};

TEST_F(Drawers, PresetsDrawerShrinksTheBodyToTheUpperMiniatureAndFadesInTheAdvancedOneBelow) {
    EXPECT_TRUE(ui->togglePresetsDrawer());
    EXPECT_TRUE(presets->visible());
    EXPECT_FALSE(adv->visible());
    EXPECT_EQ(presets->frame(), presets->originalFrame());
    EXPECT_EQ(adv->frame(), adv->originalFrame()) << "in view, as a miniature";
    runFor(0.1);
    EXPECT_GT(presentedOpacity(presets), 0.0);
    EXPECT_LT(presentedOpacity(presets), 1.0) << "fading in";
    EXPECT_LT(presentedOpacity(adv), 1.0);
    EXPECT_NE(presentedTransform(ui->clumpsView()), CATransform3DIdentity) << "shrinking";
    runFor(0.25);
    EXPECT_EQ(extent(ui->clumpsView()), upperRight);
    EXPECT_EQ(extent(adv), lowerRight);
    EXPECT_EQ(presentedOpacity(presets), 1.0);
    EXPECT_EQ(presentedOpacity(adv), 1.0);

    // Closing: the body grows back, the miniature and the list fade out, then everything resets.
    EXPECT_TRUE(ui->togglePresetsDrawer());
    EXPECT_FALSE(presets->visible());
    runFor(0.15);
    EXPECT_GT(presentedOpacity(presets), 0.0);
    EXPECT_LT(presentedOpacity(presets), 1.0) << "fading out";
    runFor(0.3);
    expectNoMiniatures();
    EXPECT_EQ(adv->frame(), adv->hiddenFrame());
    EXPECT_EQ(extent(ui->clumpsView()), body);
}

TEST_F(Drawers, PresetsDrawerTurnsAnOpenAdvancedDrawerIntoTheLowerMiniatureAndDeselectsTheGear) {
    ui->gearTapped();
    runFor(0.5);
    ASSERT_TRUE(adv->visible());
    ui->togglePresetsDrawer();
    EXPECT_TRUE(presets->visible());
    EXPECT_FALSE(adv->visible()) << "a miniature counts as closed";
    EXPECT_FALSE(ui->powerBox()->gear()->selected());
    runFor(0.1);
    EXPECT_LT(presentedOpacity(ui->clumpsView()), 1.0) << "the body fades in as the upper miniature";
    EXPECT_EQ(presentedOpacity(adv), 1.0) << "the drawer shrinks, it does not fade";
    runFor(0.25);
    EXPECT_EQ(extent(adv), lowerRight);
    EXPECT_EQ(extent(ui->clumpsView()), upperRight);
}

// The three ways to reach the advanced drawer from the presets drawer: it waits until the list has
// closed (the lower miniature grows back, the rest fades), then opens where it stands.
TEST_F(Drawers, GearCtrlAOrTheLowerMiniatureClosesThePresetsDrawerFirstThenOpensTheAdvancedDrawer) {
    const struct {
        const char* way;
        void (*go)(QSDGenericUI*);
    } ways[] = {
        {"gear", [](QSDGenericUI* ui) { ui->gearTapped(); }},
        {"keyboard", [](QSDGenericUI* ui) { ui->toggleAdvancedDrawer(); }},
        {"lower miniature",
         [](QSDGenericUI* ui) { ui->drawerDidTapMiniature(ui->presetDrawer(), QSDMiniatureTapAdvanced); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ui->togglePresetsDrawer();
        runFor(0.5);
        way.go(ui);
        EXPECT_FALSE(presets->visible());
        EXPECT_EQ(ui->waitingDrawer(), adv);
        EXPECT_FALSE(adv->visible()) << "not before the list has closed";
        runFor(0.15);
        EXPECT_EQ(presentedOpacity(adv), 1.0) << "the advanced miniature grows back";
        EXPECT_NE(presentedTransform(adv), CATransform3DIdentity);
        EXPECT_LT(presentedOpacity(ui->clumpsView()), 1.0) << "the body's miniature fades";
        runFor(0.3);
        EXPECT_TRUE(adv->visible());
        EXPECT_TRUE(ui->powerBox()->gear()->selected());
        EXPECT_EQ(ui->waitingDrawer(), nullptr);
        EXPECT_EQ(adv->frame(), adv->originalFrame());
        EXPECT_EQ(extent(adv), body);
        expectNoMiniatures();
        ui->hideAllDrawers();
        runFor(0.5);
        ASSERT_EQ(adv->frame(), adv->hiddenFrame());
    }
}

TEST_F(Drawers, TheUpperMiniatureClosesEveryDrawer) {
    ui->togglePresetsDrawer();
    runFor(0.5);
    ui->drawerDidTapMiniature(presets, QSDMiniatureTapMain);
    runFor(0.5);
    EXPECT_FALSE(presets->visible());
    EXPECT_FALSE(adv->visible());
    expectNoMiniatures();
    ui->drawerDidTapMiniature(presets, (QSDMiniatureTap)7);  // no such area
    runFor(0.5);
    EXPECT_FALSE(presets->visible());
    EXPECT_FALSE(adv->visible());
}

// Reopened while it fades out, the list shows at full opacity and stays in view, and a drawer that
// was waiting for the old close does not open over it.
TEST_F(Drawers, ReopeningThePresetsDrawerDuringItsFadeOutShowsItAndForgetsTheWaitingDrawer) {
    for (bool withWaiting : {false, true}) {
        SCOPED_TRACE(withWaiting ? "gear while open" : "plain close");
        ui->togglePresetsDrawer();
        runFor(0.5);
        if (withWaiting)
            ui->gearTapped();
        else
            ui->togglePresetsDrawer();
        runFor(0.1);
        ui->togglePresetsDrawer();
        EXPECT_EQ(ui->waitingDrawer(), nullptr);
        runFor(0.6);  // well past the end of the old fade-out
        EXPECT_TRUE(presets->visible());
        EXPECT_FALSE(adv->visible());
        EXPECT_EQ(presets->frame(), presets->originalFrame());
        EXPECT_EQ(presets->layer()->opacity(), 1.0f);
        EXPECT_EQ(presentedOpacity(presets), 1.0);
        EXPECT_EQ(extent(adv), lowerRight);
        EXPECT_EQ(presentedOpacity(adv), 1.0);
        EXPECT_EQ(extent(ui->clumpsView()), upperRight);
        ui->hideAllDrawers();
        runFor(0.6);
        expectNoMiniatures();
    }
}

// The advanced drawer still sliding (in or out) when the presets drawer opens: the slide stops and
// the drawer stays in view as the lower miniature.
TEST_F(Drawers, TheAdvancedDrawerStillSlidingWhenThePresetsDrawerOpensStaysInViewAsTheMiniature) {
    for (int taps : {1, 2}) {
        SCOPED_TRACE(taps == 1 ? "sliding in" : "sliding out");
        for (int i = 0; i < taps; ++i) {
            ui->gearTapped();
            runFor(i + 1 < taps ? 0.5 : 0.1);
        }
        ui->togglePresetsDrawer();
        runFor(0.5);
        EXPECT_EQ(adv->frame(), adv->originalFrame());
        EXPECT_EQ(extent(adv), lowerRight);
        EXPECT_EQ(presentedOpacity(adv), 1.0);
        ui->hideAllDrawers();
        runFor(0.6);
        expectNoMiniatures();
        ASSERT_EQ(adv->frame(), adv->hiddenFrame());
    }
}

// Focus: a control under a drawer closes it, an advanced control opens its drawer (and ends
// unfocused), a power-box control changes nothing.
TEST_F(Drawers, FocusingAControlClosesTheDrawerOverItAndAnAdvancedControlOpensItsDrawer) {
    QSDParameterControl *normal = nullptr, *advanced = nullptr, *power = nullptr;
    for (const Ref<QSDParameterControl>& control : ui->parameterControls()) {
        QSDClump* clump = control->parameter()->clump();
        QSDParameterControl*& slot = clump->clumpType() == QSDClumpTypeAdvanced   ? advanced
                                     : clump->clumpType() == QSDClumpTypePowerBox ? power
                                                                                  : normal;
        if (!slot && (control->parameter()->pid() != 0 || &slot == &power)) slot = control.get();
    }
    ASSERT_TRUE(normal && advanced && power);

    ui->bringParameterControlIntoFocus(normal);
    EXPECT_EQ(ui->focusedControl(), normal);
    ui->bringParameterControlIntoFocus(advanced);
    EXPECT_TRUE(adv->visible()) << "the advanced drawer opens";
    EXPECT_EQ(ui->focusedControl(), nullptr) << "and the opening clears the focus";
    EXPECT_FALSE(advanced->focused());
    ui->bringParameterControlIntoFocus(advanced);
    EXPECT_EQ(ui->focusedControl(), advanced) << "with its drawer open it keeps the focus";
    EXPECT_TRUE(advanced->focused());
    ui->parameterControlDidChangeInteractionState(power, QSDInteractionStateBegan);
    EXPECT_EQ(ui->focusedControl(), advanced) << "a power-box control's gesture neither takes the focus nor clears it";
    ui->parameterControlDidChangeInteractionState(power, QSDInteractionStateEnded);
    ui->bringParameterControlIntoFocus(normal);
    EXPECT_FALSE(adv->visible()) << "a normal control closes the drawer over it";
    EXPECT_EQ(ui->focusedControl(), normal);
    ui->gearTapped();
    EXPECT_EQ(ui->focusedControl(), nullptr) << "opening a drawer clears the focus";
    runFor(0.5);

    ui->togglePresetsDrawer();
    runFor(0.5);
    ASSERT_TRUE(presets->visible());
    ui->bringParameterControlIntoFocus(normal);
    EXPECT_FALSE(presets->visible()) << "the presets drawer closes too";
    EXPECT_EQ(ui->focusedControl(), normal);
    EXPECT_TRUE(normal->focused());
}

}  // namespace
