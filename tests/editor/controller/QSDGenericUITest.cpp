// The controller on the six real editors (their effect bundles and the configurations of their view
// bundles), on the manual clock through a headless window: the frames it lays out, the drawers,
// the value flow both ways with its side-effect rules and dimming, gestures, presets and the edited
// mark, undo and redo, and tear-down.
#include <gtest/gtest.h>

#include <QSDProperties.h>

#include <cmath>
#include <set>

#include "QSDEditorHarness.h"
#include "QSDRecordingClumpView.h"
#include "controls/QSDCycleControl.h"

namespace {

using qsd::test::EditorCase;
using qsd::test::editorCase;
using qsd::test::editorCases;
using qsd::test::Gestures;
using qsd::test::OpenEditor;
using qsd::test::RecordingClumpView;
using qsd::test::recordingView;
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

    // The clumps keep the metadata's inset from the body's edges.
    const CGFloat inset = ui->config()->metadata()->inset();
    EXPECT_GT(inset, 0);
    for (const Ref<NSView>& clump : ui->clumpsView()->subviews())
        EXPECT_TRUE(CGRectContainsRect(NSInsetRect(ui->clumpsView()->bounds(), inset, inset), clump->frame()))
            << e.code;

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

namespace {

class RecordingUI final : public QSDGenericUI {
public:
    using QSDGenericUI::QSDGenericUI;
    std::vector<Ref<RecordingClumpView>> clumpViews;

protected:
    Ref<QSDClumpView> makeClumpView(NSRect frame, QSDClump* clump) override {
        Ref<RecordingClumpView> view = recordingView(frame, clump);
        clumpViews.push_back(view);
        return view;
    }
};

// The configuration of an editor's view bundle of the build.
Ref<QSDConfig> bundleConfig(const EditorCase& e) {
    CFBundleRef bundle = qsd::test::bundleAtPath(qsd::test::viewBundlePath(e));
    EXPECT_NE(bundle, nullptr);
    if (bundle) QSDUITheme::setResourceBundle(bundle);
    return bundle ? QSDConfig::configNamedFromBundle("config", bundle) : nullptr;
}

TEST_F(Controller, TheMasterSwitchDimsEveryClumpWithControlsStaggeredByTwoHundredthsOfASecond) {
    const EditorCase& e = editorCase("PX9");
    Ref<QSDConfig> config = bundleConfig(e);
    ASSERT_TRUE(config);
    Ref<RecordingUI> ui = make<RecordingUI>(NSMakeRect(0, 0, e.width, e.height), config.get());
    ui->setUp();
    ASSERT_FALSE(ui->clumpViews.empty());
    for (const auto& [value, dimmed] : std::vector<std::pair<float, bool>>{{0, true}, {1, false}}) {
        for (auto& view : ui->clumpViews) view->requests.clear();
        ui->updateParameterKeyedValue(0, value);
        for (auto& view : ui->clumpViews) {
            const size_t n = view->subviews().size();
            ASSERT_EQ(view->requests.size(), n) << *view->clump()->name();
            for (size_t i = 0; i < n; ++i) {
                EXPECT_NEAR(view->requests[i].delay, 0.02 * (double)i, 1e-12);  // 0, 0.02, 0.04, 0.06
                EXPECT_EQ(view->requests[i].priority, QSDGenericUI::kGlobalScopePriority);
                EXPECT_EQ(view->requests[i].dimmed, dimmed);
            }
            EXPECT_EQ(view->dimmed(), dimmed);
        }
    }
    ui->tearDown();
}

TEST_F(Controller, MasterSwitchOnClearsOnlyItsOwnHoldAClumpSwitchThatIsOffKeepsItsClumpDimmed) {
    OpenEditor editor(editorCase("NW4"));
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    QSDParameterControl* lowCut = editor.control("LowCutFreq");
    QSDParameterControl* bass = editor.control("BassFreq");
    ASSERT_TRUE(lowCut && bass);
    const struct {
        AudioUnitParameterID id;
        float value;
        bool lowCutDimmed, bassDimmed;
    } steps[] = {
        {1, 1, false, false},  // Low Cut on
        {1, 0, true, false},   // Low Cut off: its clump only
        {0, 0, true, true},    // master off: everything
        {0, 1, true, false},   // master on: the Low Cut clump stays dimmed by its own switch
        {1, 1, false, false},
    };
    for (const auto& s : steps) {
        editor.hostSets(s.id, s.value);
        runFor(0.05);
        EXPECT_EQ(lowCut->isDimmed(), s.lowCutDimmed) << s.id << "=" << s.value;
        EXPECT_EQ(bass->isDimmed(), s.bassDimmed) << s.id << "=" << s.value;
        EXPECT_EQ(dynamic_cast<QSDClumpView*>(lowCut->clumpView())->dimmed(), s.lowCutDimmed);
    }
}

TEST_F(Controller, AnEchoUpdatesItsControlAndRunsTheRulesAnIdBeyondTheTableChangesNothing) {
    OpenEditor editor(editorCase("Dorrel"));
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    QSDParameterControl* type = editor.control("FilterType");
    ASSERT_NE(type, nullptr);
    const std::vector<std::string> dimmedAtThree = {"FilterFreq", "FilterSlope", "FilterResonance", "FilterMix"};
    for (float value : {3.0f, 1.0f, 3.0f, 0.0f}) {
        ui->notifyParameterUpdatedTo(type->parameter(), value);  // the user's change goes out...
        EXPECT_EQ(editor.unit.get(1), value);
        runFor(0.05);  // ...and its echo runs the rules
        EXPECT_EQ(type->floatValue(), value);
        for (const std::string& name : dimmedAtThree) EXPECT_EQ(editor.control(name)->isDimmed(), value == 3) << name;
    }
    editor.hostSets(1, 2);  // a change from the host
    runFor(0.05);
    EXPECT_EQ(type->floatValue(), 2.0f);
    EXPECT_EQ(ui->memoizedPValues()[1], 2.0f);

    const std::vector<float> before = ui->memoizedPValues();
    std::vector<float> shown;
    for (const auto& control : ui->parameterControls()) shown.push_back(control->floatValue());
    for (int id : {-1, 13, 1000}) ui->updateParameterKeyedValue(id, 1);
    EXPECT_EQ(ui->memoizedPValues(), before);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(ui->parameterControls()[i]->floatValue(), shown[i]);
}

TEST_F(Controller, AMatchingChannelRuleDimsAtPriorityThousandBlocksAndFixesTheValue) {
    const struct {
        UInt32 in, out;
        bool applies;
    } layouts[] = {{1, 1, true}, {1, 2, true}, {2, 2, false}, {2, 1, false}};
    for (const auto& l : layouts) {
        OpenEditor editor(editorCase("Dorrel"));
        QSDGenericUI* ui = editor.ui();
        ASSERT_NE(ui, nullptr);
        QSDParameterControl* link = editor.control("OkrelStereoLink");
        ASSERT_NE(link, nullptr);
        ui->setChannelsInChannelsOut(l.in, l.out);
        EXPECT_EQ(link->isDimmed(), l.applies) << l.in << "-" << l.out;
        EXPECT_EQ(link->primaryControl()->preventInteraction(), l.applies);
        editor.hostSets(11, 1);
        editor.hostSets(0, 0);  // the master switch off and on again leaves the rule's hold
        editor.hostSets(0, 1);
        runFor(0.05);
        EXPECT_EQ(link->floatValue(), l.applies ? 0.0f : 1.0f);
        EXPECT_EQ(link->isDimmed(), l.applies);
    }
}

TEST_F(Controller, TheChannelRulesFollowTheEffectsChannelCountsWhenTheEditorOpens) {
    const EditorCase& e = editorCase("Dorrel");
    QSDScopedManualClock local;
    qsd::test::Unit probe(QSD_COMPONENTS_DIR, e.subtype, "QSDe");
    ASSERT_EQ(probe.setFormat(1, 2), noErr);  // mono in, stereo out
    CFBundleRef bundle = qsd::test::bundleAtPath(qsd::test::viewBundlePath(e));
    QSDUITheme::setResourceBundle(bundle);
    Ref<QSDGenericCocoaViewMM> view = make<QSDGenericCocoaViewMM>(*QSDHostViewDataForCode(e.code));
    view->setAU(probe.au);
    runFor(0.1);
    auto* ui = dynamic_cast<QSDGenericUI*>(view->controller());
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(ui->parameterControlWithCodename("OkrelStereoLink")->isDimmed());
    EXPECT_FALSE(ui->parameterControlWithCodename("OutputGain")->isDimmed());
    view->tearDown();
}

// Every flash of the gear is a new animation on its spotlight.
struct FlashCounter {
    QSDSymbolButton* gear;
    std::vector<Ref<CAAnimation>> seen;
    void look() {
        CAAnimation* now = gear->spotlight()->animationForKey(QSDSymbolButton::kFlashKey);
        if (now && (seen.empty() || seen.back().get() != now)) seen.emplace_back(now);
    }
};

TEST_F(Controller, FiveHostChangesOfAHiddenAdvancedParameterWithinASecondFlashTheGearOnce) {
    OpenEditor editor(editorCase("PX9"));
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    runFor(1.5);  // past any flash of the opening
    FlashCounter flashes{ui->powerBox()->gear(), {}};
    for (int i = 0; i < 5; ++i) {
        editor.hostSets(17, -20.0f + (float)i);  // Digital Ref Level, in the closed advanced drawer
        runFor(0.15);
        flashes.look();
    }
    EXPECT_EQ(flashes.seen.size(), 1u);
    runFor(0.5);
    editor.hostSets(17, -10);
    runFor(0.01);
    flashes.look();
    EXPECT_EQ(flashes.seen.size(), 2u);  // a second later it flashes again

    // Nothing flashes while the advanced parameter can be seen, or the presets list covers it.
    for (QSDDrawerView* open : {(QSDDrawerView*)ui->advDrawer(), (QSDDrawerView*)ui->presetDrawer()}) {
        runFor(1.5);
        open->setVisibility(true);
        editor.hostSets(17, -5);
        runFor(0.01);
        flashes.look();
        EXPECT_EQ(flashes.seen.size(), 2u);
        open->setVisibility(false);
    }
    // A change of a parameter in the body does not flash either.
    runFor(1.5);
    editor.hostSets(2, 77);
    runFor(0.01);
    flashes.look();
    EXPECT_EQ(flashes.seen.size(), 2u);
}

TEST_F(Controller, GesturesGoOutEvenAnEndWithoutABeginButNoneForThePresetChooserOrAnIdPastTheTable) {
    OpenEditor editor(editorCase("PX9"));
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    Gestures gestures(editor.unit.au);
    QSDParameterControl* amount = editor.control("CompressionAmount");
    ui->parameterControlDidChangeInteractionState(amount, QSDInteractionStateEnded);  // no begin before it
    ui->parameterControlDidChangeInteractionState(amount, QSDInteractionStateBegan);
    ui->parameterControlDidChangeInteractionState(amount, QSDInteractionStateEnded);
    QSDParameterControl* chooser = ui->presetBar()->presetControl();
    ui->parameterControlDidChangeInteractionState(chooser, QSDInteractionStateBegan);
    ui->parameterControlDidChangeInteractionState(chooser, QSDInteractionStateEnded);
    // A control for an id the effect does not have (no valid configuration makes one).
    Ref<QSDParameterControl> stray = make<QSDParameterControl>(
        NSMakeRect(0, 0, 40, 100), NSZeroRect,
        make<QSDParameter>(make<NSDictionary>(std::vector<std::pair<std::string, Ref<NSObject>>>{
                               {"pid", NSNumber::numberWithInteger(18)}, {"codesafeName", make<NSString>("Stray")}}))
            .get());
    ui->parameterControlDidChangeInteractionState(stray.get(), QSDInteractionStateBegan);
    ui->parameterControlDidChangeInteractionState(stray.get(), QSDInteractionStateEnded);
    runFor(0.1);
    using G = Gestures::Event;
    EXPECT_EQ(gestures.heard, (std::vector<G>{{kAudioUnitEvent_EndParameterChangeGesture, 2},
                                              {kAudioUnitEvent_BeginParameterChangeGesture, 2},
                                              {kAudioUnitEvent_EndParameterChangeGesture, 2}}));
}

}  // namespace

namespace {

// Every parameter change a host would hear from one unit.
struct ParameterChanges {
    AUParameterListenerRef listener = nullptr;
    std::vector<std::pair<AudioUnitParameterID, float>> heard;
    ParameterChanges(AudioUnit unit, int count) {
        AUListenerCreate(
            [](void* self, void*, const AudioUnitParameter* p, AudioUnitParameterValue v) {
                static_cast<ParameterChanges*>(self)->heard.emplace_back(p->mParameterID, v);
            },
            this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0, &listener);
        for (int i = 0; i < count; ++i) {
            AudioUnitParameter p{unit, (AudioUnitParameterID)i, kAudioUnitScope_Global, 0};
            AUListenerAddParameter(listener, nullptr, &p);
        }
    }
    ~ParameterChanges() { AUListenerDispose(listener); }
};

TEST_F(Controller, APresetSetsTheEffectNamesItToTheEffectAndKeepsWildcards) {
    OpenEditor editor(editorCase("PX9"));
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    QSDPresets* presets = ui->config()->presets();
    QSDParameterControl* chooser = ui->presetBar()->presetControl();
    const size_t index = presets->presetKeyForPresetName("Gentle Glue");
    ASSERT_GT(index, 0u);
    editor.hostSets(16, 1);  // HQ Mode, a wildcard: no preset touches it
    runFor(0.05);
    chooser->setFloatValue((float)index);
    chooser->reportValueChange();
    EXPECT_EQ(editor.unit.get(2), 30.0f);  // Compression Amount of the preset
    EXPECT_EQ(editor.unit.get(7), 2.0f);   // Comp Attack
    EXPECT_EQ(editor.unit.get(16), 1.0f);
    EXPECT_EQ(qsd::test::lastPresetName(editor.unit.au), "Gentle Glue");
    runFor(0.6);
    EXPECT_FALSE(ui->presetBar()->dirty());
    editor.hostSets(16, 0);  // a wildcard never makes the preset edited
    runFor(0.6);
    EXPECT_FALSE(ui->presetBar()->dirty());

    // The name the effect remembers selects its preset without applying it; the first preset's
    // name (indistinguishable from an unknown one) leaves the chooser alone.
    const struct {
        const char* name;
        float shown;
    } names[] = {{"Tape Bus", (float)presets->presetKeyForPresetName("Tape Bus")}, {"Default", -1}, {"Nope", -1}};
    for (const auto& n : names) {
        chooser->setFloatValue(3);
        CFStringRef name = CFStringCreateWithCString(nullptr, n.name, kCFStringEncodingUTF8);
        ui->lastSavedPresetWasNamed(name);
        CFRelease(name);
        EXPECT_EQ(chooser->floatValue(), n.shown < 0 ? 3.0f : n.shown) << n.name;
    }
    EXPECT_EQ(editor.unit.get(2), 30.0f);  // nothing applied
}

// The chooser's text and whether it is set as edited.
std::pair<std::string, bool> chooserShows(QSDGenericUI* ui) {
    auto* chooser = dynamic_cast<QSDCycleControl*>(ui->presetBar()->presetControl()->primaryControl());
    if (!chooser || !chooser->value()->string()) return {"?", false};
    return {chooser->value()->string()->string(), chooser->inaccurate()};
}

// The effect's saved state (a host saving its session); null when it cannot be read.
CFOwned<CFPropertyListRef> savedState(AudioUnit unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) != noErr)
        return CFOwned<CFPropertyListRef>(nullptr);
    return CFOwned<CFPropertyListRef>(state);
}

TEST_F(Controller, AnEditorOpenedOnARestoredSessionShowsItsPresetEditedOnlyWhenTheValuesDiffer) {
    const struct {
        const char* code;
        const char* preset;
        const char* codename;  // a value the musician then changes (linear: the same in the effect)
        AudioUnitParameterID id;
        float changed;
    } cases[] = {{"PX9", "Drum Smash", "CompressionAmount", 2, 5}, {"Okrel", "Drum Bus Crush", "Threshold", 1, -30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CFOwned<CFPropertyListRef> session(nullptr);
        {
            // A first editor, on defaults: the first preset, exact.
            OpenEditor first(editorCase(c.code));
            QSDGenericUI* ui = first.ui();
            ASSERT_NE(ui, nullptr);
            runFor(0.6);
            EXPECT_EQ(chooserShows(ui), std::make_pair(std::string("Default"), false));
            QSDParameterControl* chooser = ui->presetBar()->presetControl();
            chooser->setFloatValue((float)ui->config()->presets()->presetKeyForPresetName(c.preset));
            chooser->reportValueChange();
            runFor(0.6);
            EXPECT_EQ(chooserShows(ui), std::make_pair(std::string(c.preset), false));
            session = savedState(first.unit.au);
            ASSERT_TRUE(session);
        }
        // The session restored before an editor opens, as a host does, with the musician's own
        // change made in the host or made after opening: the preset's name, edited.
        for (const bool changeFirst : {false, true}) {
            SCOPED_TRACE(changeFirst ? "changed in the host" : "changed in the editor");
            OpenEditor again(editorCase(c.code), 1, false, nullptr, [&](AudioUnit unit) {
                CFPropertyListRef state = session.get();
                EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                               sizeof state),
                          noErr);
                if (changeFirst)
                    EXPECT_EQ(AudioUnitSetParameter(unit, c.id, kAudioUnitScope_Global, 0, c.changed, 0), noErr);
            });
            QSDGenericUI* ui = again.ui();
            ASSERT_NE(ui, nullptr);
            QSDParameter* parameter = again.control(c.codename)->parameter();
            runFor(0.6);
            EXPECT_EQ(chooserShows(ui), std::make_pair(std::string(c.preset), changeFirst));
            EXPECT_EQ(ui->presetBar()->dirty(), changeFirst);
            if (!changeFirst) {
                ui->notifyParameterUpdatedTo(parameter, c.changed);
                runFor(0.6);
                EXPECT_EQ(chooserShows(ui), std::make_pair(std::string(c.preset), true));
            }
        }
    }
}

TEST_F(Controller, ABurstOfChangesGivesOneSnapshotAndTheSameValueAgainGivesNone) {
    OpenEditor editor(editorCase("PX9"));
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    runFor(0.6);
    QSDUndoRedoStack* stack = ui->keyboard()->undoRedoStack();
    const size_t start = stack->stack().size();
    EXPECT_FALSE(ui->presetBar()->undo()->enabled());
    QSDParameter* amount = editor.control("CompressionAmount")->parameter();
    for (int i = 0; i < 20; ++i) {  // a two-second drag
        ui->notifyParameterUpdatedTo(amount, 10.0f + (float)i);
        runFor(0.1);
    }
    EXPECT_EQ(stack->stack().size(), start);
    runFor(0.45);
    EXPECT_EQ(stack->stack().size(), start + 1);
    EXPECT_TRUE(ui->presetBar()->undo()->enabled());
    EXPECT_FALSE(ui->presetBar()->redo()->enabled());

    ParameterChanges changes(editor.unit.au, 18);
    ui->notifyParameterUpdatedTo(amount, 29);  // the value it has: still sent, nothing recorded
    runFor(1);
    EXPECT_EQ(changes.heard.size(), 1u);
    EXPECT_EQ(stack->stack().size(), start + 1);
}

// A whole number of hertz whose echo does not settle at once: the effect's value of the editor's
// value, shown again, then sent back again, comes back different.
float unsettledFrequency(const QSDHostViewData& data, int id, float from) {
    auto echo = [&](float v) { return data.editorValue(id, data.effectValue(id, v)); };
    for (float v = std::round(from);; v += 1)
        if (echo(echo(v)) != echo(v)) return v;
}

TEST_F(Controller, RedoSurvivesAnUndoThroughALogarithmicFrequency) {
    for (const char* code : {"Ambrin", "NW4", "Dorrel", "Fennic"}) {
        OpenEditor editor(editorCase(code));
        QSDGenericUI* ui = editor.ui();
        ASSERT_NE(ui, nullptr);
        runFor(0.6);
        const QSDHostViewData* data = QSDHostViewDataForCode(code);
        QSDUndoRedoStack* stack = ui->keyboard()->undoRedoStack();
        // Every frequency on a logarithmic scale moves twice; undo goes back to the first value, as
        // its echo was recorded, whose own echo differs from it in the last bits.
        std::vector<std::pair<QSDParameter*, float>> moved;
        for (float factor : {1.37f, 0.61f}) {
            moved.clear();
            for (int id = 0; id < data->parameterCount(); ++id) {
                if (data->parameters[id].kind != QSDValueConversion::kLogFrequency) continue;
                QSDParameter* p = ui->config()->parameterForPid(id);
                const float to = unsettledFrequency(*data, id, std::sqrt(p->minValue() * p->maxValue()) * factor);
                ui->notifyParameterUpdatedTo(p, to);
                moved.emplace_back(p, to);
            }
            runFor(1);
        }
        ASSERT_FALSE(moved.empty());
        ASSERT_TRUE(stack->canUndo());
        ui->keyboard()->keyboardShortcutUndo();
        runFor(1);  // the echoes of the undone values come back, a little off
        EXPECT_TRUE(stack->canRedo()) << code;
        EXPECT_TRUE(ui->presetBar()->redo()->enabled()) << code;
        ui->keyboard()->keyboardShortcutRedo();
        runFor(1);
        for (auto [p, to] : moved)
            EXPECT_NEAR(editor.control(*p->codesafeName())->floatValue(), to,
                        p->granularityValueForType(QSDGranularityFine, to))
                << code;
        EXPECT_FALSE(stack->canRedo());
    }
}

TEST_F(Controller, TearDownWithinHalfASecondOfOpeningSendsNothingLateAndFreesTheEditor) {
    for (double closeAt : {0.0, 0.2, 0.45}) {
        Weak<QSDGenericUI> gone;
        Weak<QSDGenericCocoaViewMM> goneView;
        OpenEditor editor(editorCase("PX9"));
        gone = editor.ui();
        goneView = editor.view.get();
        QSDGenericUI* ui = editor.ui();
        ASSERT_NE(ui, nullptr);
        QSDParameterControl* chooser = ui->presetBar()->presetControl();
        chooser->setFloatValue(2);
        chooser->reportValueChange();                // a preset: values, a pending edited-mark check and snapshot
        ui->powerBox()->gear()->mouseDown(nullptr);  // the drawer starts to slide
        runFor(closeAt);
        ParameterChanges changes(editor.unit.au, 18);
        const std::string presetBefore = qsd::test::lastPresetName(editor.unit.au);
        editor.close();
        editor.view = nullptr;
        runFor(2);
        EXPECT_TRUE(changes.heard.empty()) << closeAt;
        EXPECT_EQ(qsd::test::lastPresetName(editor.unit.au), presetBefore);
        EXPECT_FALSE(gone) << closeAt;  // nothing pending keeps the controller or the view
        EXPECT_FALSE(goneView) << closeAt;
    }
}

}  // namespace

namespace {

TEST_F(Controller, AThemeChangeRepaintsTheControllersOwnGroundUnderThePresetStrip) {
    OpenEditor editor(editorCase("Okrel"));
    ASSERT_NE(editor.ui(), nullptr);
    auto brightness = [&] {
        runFor(0.5);
        Ref<CGImage> image = editor.window->snapshot();
        // Between the redo button and the chooser, a point above the bottom edge.
        const auto rgba = image->rgbaAt(80, image->height() - 4);
        return (rgba[0] + rgba[1] + rgba[2]) / 3;
    };
    EXPECT_GT(brightness(), 180);
    QSDUITheme::setCurrentThemeDarkForWindow(true, editor.window.get());
    EXPECT_LT(brightness(), 80);
    QSDUITheme::setCurrentThemeDarkForWindow(false, editor.window.get());
    EXPECT_GT(brightness(), 180);
}

}  // namespace

namespace {

TEST_F(Controller, ClickingAPresetInTheDrawerAppliesItAndClickingItAgainAfterAnEditBringsItBack) {
    OpenEditor editor(editorCase("PX9"));
    QSDGenericUI* ui = editor.ui();
    ASSERT_NE(ui, nullptr);
    ui->morePresetsTapped();
    runFor(0.5);
    QSDPresetsDrawer* drawer = ui->presetDrawer();
    ASSERT_TRUE(drawer->visible());
    NSOutlineView* outline = drawer->outline();
    NSInteger row = -1;
    for (NSInteger r = 0; r < outline->numberOfRows(); ++r)
        if (drawer->outlineViewObjectValueForTableColumnByItem(outline, nullptr, outline->itemAtRow(r)) ==
            "Gentle Glue")
            row = r;
    ASSERT_GE(row, 0);
    auto click = [&] {
        const NSRect rect = outline->rectOfRow(row);
        const NSPoint at = outline->convertPointToView(NSMakePoint(NSMidX(rect), NSMidY(rect)), nullptr);
        editor.window->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseDown, at, 0, 1, editor.window.get()));
        editor.window->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseUp, at, 0, 1, editor.window.get()));
        runFor(0.6);
    };
    click();
    EXPECT_EQ(editor.unit.get(2), 30.0f);
    EXPECT_EQ(qsd::test::lastPresetName(editor.unit.au), "Gentle Glue");
    EXPECT_FALSE(ui->presetBar()->dirty());
    editor.hostSets(2, 80);  // an edit
    runFor(0.6);
    EXPECT_TRUE(ui->presetBar()->dirty());
    click();  // the same entry again
    EXPECT_EQ(editor.unit.get(2), 30.0f);
    EXPECT_FALSE(ui->presetBar()->dirty());
}

}  // namespace
