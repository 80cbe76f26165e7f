// The controller on the six real editors (their effect bundles and the configurations of their view
// bundles), on the manual clock through a headless window: the frames it lays out, the drawers,
// the value flow both ways with its side-effect rules and dimming, gestures, presets and the edited
// mark, undo and redo, and tear-down.
#include <gtest/gtest.h>

#include <QSDProperties.h>

#include <cmath>
#include <set>

#include "QSDEditorHarness.h"

namespace {

using qsd::test::EditorCase;
using qsd::test::editorCase;
using qsd::test::editorCases;
using qsd::test::Gestures;
using qsd::test::OpenEditor;
using qsd::test::runFor;

class EachEditor : public ::testing::TestWithParam<EditorCase> {
protected:
    QSDScopedManualClock clock;
};

std::string nameOf(const ::testing::TestParamInfo<EditorCase>& info) { return info.param.code; }

TEST_P(EachEditor, LaysOutSidebarPresetStripAndBodyWithEveryParameterRegisteredOnce) {
    const EditorCase& e = GetParam();
    OpenEditor editor(e);
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr) << e.code;
    const CGFloat W = e.width, H = e.height, body = W - 62;
    EXPECT_EQ(ui->frame(), NSMakeRect(0, 0, W, H));
    EXPECT_EQ(ui->layout().rSidebar, NSMakeRect(body, 0, 62, H));
    EXPECT_EQ(ui->layout().rPresets, NSMakeRect(0, 0, body, 30));
    EXPECT_EQ(ui->layout().rBody, NSMakeRect(0, 30, body, H - 30));
    EXPECT_EQ(ui->layout().rNamebar.size.height, 0);
    EXPECT_EQ(ui->powerBox()->frame(), ui->layout().rSidebar);
    EXPECT_EQ(ui->presetBar()->frame(), ui->layout().rPresets);
    EXPECT_EQ(ui->clumpsView()->frame(), ui->layout().rBody);
    // The sketch's square: as wide as the power box, below the logo's square, 8 points lower.
    EXPECT_EQ(ui->sketchFrame(), NSMakeRect(0, H - 62 - 8 - 62, 62, 62));

    // Every parameter id has exactly one control, shown somewhere in the editor.
    QSDConfig* config = ui->config();
    std::multiset<int64_t> pids;
    for (const Ref<QSDParameterControl>& control : ui->parameterControls()) {
        pids.insert(control->parameter()->pid());
        EXPECT_NE(control->superview(), nullptr) << control->parameter()->pid();
    }
    for (int64_t pid = 0; pid < config->numParameters(); ++pid) EXPECT_EQ(pids.count(pid), 1u) << e.code << " " << pid;
    EXPECT_EQ((int64_t)pids.size(), config->numParameters());
    EXPECT_EQ(config->numParameters(), QSDHostViewDataForCode(e.code)->parameterCount());

    // The drawers lie hidden to the left of the body, the presets drawer in front.
    ASSERT_NE(ui->presetDrawer(), nullptr);
    EXPECT_EQ(ui->presetDrawer()->frame(), NSOffsetRect(ui->layout().rBody, -body, 0));
    EXPECT_EQ(ui->subviews().back().get(), ui->presetDrawer());
    EXPECT_EQ(ui->advDrawer() != nullptr, config->hasAdvancedControls());
    EXPECT_EQ(ui->powerBox()->gear() != nullptr, config->hasAdvancedControls());
    if (QSDDrawerView* drawer = ui->advDrawer()) {
        EXPECT_EQ(drawer->frame(), NSOffsetRect(ui->layout().rBody, -body, 0));
        EXPECT_EQ(ui->advClumpsView()->superview(), drawer);
        EXPECT_EQ(ui->advClumpsView()->frame(), NSMakeRect(0, 0, body, H - 30));
    }
    if (config->metadata()->hasGenericHQMode()) {
        QSDParameterControl* hq = editor.control(*config->metadata()->genericHQParameter());
        ASSERT_NE(hq, nullptr);
        EXPECT_EQ(hq->superview(), ui->advClumpsView());
    }
}

TEST_P(EachEditor, EveryFactoryPresetReadsCleanHalfASecondAfterItIsApplied) {
    const EditorCase& e = GetParam();
    OpenEditor editor(e);
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    QSDParameterControl* chooser = ui->presetBar()->presetControl();
    ASSERT_NE(chooser, nullptr);
    const size_t count = ui->config()->presets()->count();
    ASSERT_GT(count, 1u);
    for (size_t i = 0; i < count; ++i) {
        chooser->setFloatValue((float)i);
        chooser->reportValueChange();
        runFor(0.6);
        EXPECT_FALSE(ui->presetBar()->dirty())
            << e.code << " preset " << i << " " << ui->config()->presets()->presetNameForValue(i);
    }
    // A value moved away from the preset marks it edited.
    QSDParameterControl* moved = nullptr;
    for (const Ref<QSDParameterControl>& control : ui->parameterControls())
        if (!control->parameter()->presetWildcard() && control->parameter()->pid() != 0) moved = control.get();
    ASSERT_NE(moved, nullptr);
    QSDParameter* p = moved->parameter();
    const float other = moved->floatValue() == p->maxValue() ? p->minValue() : p->maxValue();
    ui->notifyParameterUpdatedTo(p, other);
    runFor(0.6);
    EXPECT_TRUE(ui->presetBar()->dirty()) << e.code << " " << *p->codesafeName();
}

INSTANTIATE_TEST_SUITE_P(Editors, EachEditor, ::testing::ValuesIn(editorCases()), nameOf);

class Controller : public ::testing::Test {
protected:
    QSDScopedManualClock clock;
};

TEST_F(Controller, TheAdvancedDrawerSlidesInAndOutInAQuarterSecond) {
    OpenEditor editor(editorCase("PX9"));
    QSDGenericUI* ui = editor.ui();
    QSDDrawerView* drawer = ui->advDrawer();
    ASSERT_NE(drawer, nullptr);
    const NSRect shown = ui->layout().rBody, hidden = NSOffsetRect(shown, -shown.size.width, 0);
    const struct {
        bool visible;
        NSRect after;
    } steps[] = {{true, shown}, {false, hidden}, {true, shown}};
    for (const auto& step : steps) {
        ui->gearTapped();
        EXPECT_EQ(drawer->visible(), step.visible);
        EXPECT_EQ(ui->powerBox()->gear()->selected(), step.visible);
        runFor(0.25 + 1 / 60.0);  // the slide's last frame
        EXPECT_EQ(drawer->frame(), step.after) << step.visible;
    }
}

}  // namespace
