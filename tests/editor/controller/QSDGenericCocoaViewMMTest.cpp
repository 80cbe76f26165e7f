// The host view on the real PX9 effect and the manual clock, with a recording controller: values
// read at binding reach the controller only after binding returns, through the main queue,
// converted and clamped; the editor's values reach the effect and come back as an echo; ids of N and
// above send and read nothing; gestures go out as events; tear-down (within the first-responder
// check's 0.5 s) leaves nothing pending and nothing listening.
#include <gtest/gtest.h>

#include <AppKit/NSWindow.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/QSDClock.h>

#include <utility>
#include <vector>

#include <QSDProperties.h>

#include "QSDEditorHarness.h"
#include "QSDPX9HostViewData.h"
#include "QSDTestUnit.h"
#include "controller/QSDGenericCocoaViewMM.h"

namespace {

using qsd::test::Gestures;

class RecordingController : public NSView, public QSDHostedController {
public:
    RecordingController() : NSView(NSMakeRect(0, 0, 10, 10)) {}
    void updateParameterKeyedValue(int id, float value) override { values.emplace_back(id, value); }
    void setChannelsInChannelsOut(UInt32 in, UInt32 out) override {
        channels = {in, out};
        channelsBeforeValues = values.empty();
    }
    void lastSavedPresetWasNamed(CFStringRef) override { ++presetNames; }
    void setHasFocus(bool focus) override { _focus = focus; }
    bool hasFocus() const override { return _focus; }
    bool acceptsFirstResponder() override { return true; }

    std::vector<std::pair<int, float>> values;
    std::pair<UInt32, UInt32> channels{99, 99};
    bool channelsBeforeValues = false;
    int presetNames = 0;
    bool _focus = false;
};

class TestHostView : public QSDGenericCocoaViewMM {
public:
    TestHostView() : QSDGenericCocoaViewMM(kQSDPX9HostViewData) {}
    Ref<RecordingController> recorder = make<RecordingController>();

protected:
    Ref<NSView> makeController() override { return recorder; }
};

class HostView : public ::testing::Test {
protected:
    void run(double seconds) { NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + seconds); }
    QSDScopedManualClock clock;
    qsd::test::Unit unit{QSD_COMPONENTS_DIR, "Px9c", "QSDe"};
    Ref<TestHostView> view = make<TestHostView>();
    RecordingController& ui = *view->recorder;
};

TEST_F(HostView, BindingSendsEveryValueThroughTheMainQueueAfterTheChannelRules) {
    ASSERT_NE(unit.au, nullptr);
    unit.set(1, -6);
    view->setAU(unit.au);
    EXPECT_TRUE(ui.values.empty());  // nothing arrives inside setAU
    EXPECT_EQ(ui.channels, (std::pair<UInt32, UInt32>{2, 2}));
    EXPECT_TRUE(ui.channelsBeforeValues);
    EXPECT_EQ(ui.presetNames, 1);
    EXPECT_EQ(view->controller(), &ui);
    run(0.1);
    // Each id in ascending order (the set and the announcement both come back).
    std::vector<int> ids;
    for (auto [id, value] : ui.values)
        if (ids.empty() || ids.back() != id) ids.push_back(id);
    std::vector<int> expected(18);
    for (int i = 0; i < 18; ++i) expected[i] = i;
    EXPECT_EQ(ids, expected);
    for (auto [id, value] : ui.values)
        if (id == 1) EXPECT_EQ(value, -6.0f);
}

TEST_F(HostView, ReportsAreConvertedAndClampedAndIdsBeyondNIgnored) {
    view->setAU(unit.au);
    run(0.1);
    ui.values.clear();
    const struct {
        AudioUnitParameterID id;
        float reported, shown;
    } cases[] = {
        {1, -30, -24},  // below Input Gain's range
        {1, 20, 12},    // above it
        {0, 0.3f, 1},   // a switch reads 1 when not 0
        {11, 1.7f, 1},  // an indexed choice as a whole number
        {18, 5, -1},    // beyond N: ignored
    };
    for (const auto& c : cases) {
        ui.values.clear();
        AudioUnitParameter parameter{unit.au, c.id, kAudioUnitScope_Global, 0};
        view->parameterListenerParameterValue(nullptr, &parameter, c.reported);
        EXPECT_TRUE(ui.values.empty());
        run(0.01);
        if (c.shown == -1) {
            EXPECT_TRUE(ui.values.empty()) << c.id;
        } else {
            ASSERT_EQ(ui.values.size(), 1u) << c.id;
            EXPECT_EQ(ui.values[0], (std::pair<int, float>{(int)c.id, c.shown})) << c.id;
        }
    }
}

TEST_F(HostView, EditorValuesReachTheEffectAndEchoBackGesturesGoOutBeyondNNothing) {
    view->setAU(unit.au);
    run(0.1);
    ui.values.clear();
    Gestures gestures(unit.au);
    view->interfaceBeganInteractionWithParameterKeyed(nullptr, 2);
    view->interfaceUpdatedParameterKeyedValue(nullptr, 2, 40);
    view->interfaceEndedInteractionWithParameterKeyed(nullptr, 2);
    EXPECT_EQ(unit.get(2), 40.0f);
    const float before = unit.get(17);
    view->interfaceBeganInteractionWithParameterKeyed(nullptr, 18);
    view->interfaceUpdatedParameterKeyedValue(nullptr, 18, 1);
    view->notifyEventTypeForPid(kAudioUnitEvent_EndParameterChangeGesture, 1000);
    view->notifyEventTypeForPid(kAudioUnitEvent_EndParameterChangeGesture, -1);
    run(0.1);
    EXPECT_EQ(unit.get(17), before);
    using G = std::pair<AudioUnitEventType, AudioUnitParameterID>;
    EXPECT_EQ(gestures.heard, (std::vector<G>{{kAudioUnitEvent_BeginParameterChangeGesture, 2},
                                              {kAudioUnitEvent_EndParameterChangeGesture, 2}}));
    EXPECT_EQ(ui.values, (std::vector<std::pair<int, float>>{{2, 40.0f}}));  // the echo
}

TEST_F(HostView, ThemeFlagAndPresetNameReachTheEffectAndTheMeterReaderSaysWhetherItRead) {
    ASSERT_EQ(unit.initialize(), noErr);  // the flag and the meter live in the running effect
    view->setAU(unit.au);
    for (double value : {1.0, 0.0, 0.5}) {
        view->interfaceDidUpdateInterfacePreferenceValue(nullptr, "theme", value);
        QSDUserInterfaceSettings settings{7};
        UInt32 size = sizeof settings;
        ASSERT_EQ(AudioUnitGetProperty(unit.au, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0,
                                       &settings, &size),
                  noErr);
        EXPECT_EQ(settings.mDark, value != 0 ? 1 : 0) << value;
    }
    view->interfaceDidUpdateCurrentPresetToValueNamed(nullptr, "Tape Warmth");
    QSDLastPreset record{};
    UInt32 size = sizeof record;
    ASSERT_EQ(AudioUnitGetProperty(unit.au, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &record, &size), noErr);
    ASSERT_NE(record.mPresetName, nullptr);
    char name[64] = "";
    CFStringGetCString(record.mPresetName, name, sizeof name, kCFStringEncodingUTF8);
    EXPECT_STREQ(name, "Tape Warmth");

    EXPECT_EQ(GetMeteringResultFunction(unit.au).valid, 1);  // PX9 has a meter
    qsd::test::Unit unmetered(QSD_COMPONENTS_DIR, "Ambr", "QSDe");
    ASSERT_EQ(unmetered.initialize(), noErr);
    EXPECT_EQ(GetMeteringResultFunction(unmetered.au).valid, 0);
}

TEST_F(HostView, AViewEnteringAWindowThatIsAlreadyKeyTakesTheKeyboard) {
    view->setAU(unit.au);
    Ref<NSWindow> window = make<NSWindow>(view->frame());
    Ref<NSView> host = make<NSView>(view->frame());
    window->setContentView(host);
    window->makeKeyWindow();
    ASSERT_FALSE(ui.hasFocus());
    host->addSubview(view);  // embedded in a host's window that is key already
    EXPECT_TRUE(ui.hasFocus());
    EXPECT_EQ(window->firstResponder(), &ui);
}

TEST_F(HostView, TearDownWithinHalfASecondOfBecomingKeyLeavesNothingPendingOrListening) {
    view->setAU(unit.au);
    Ref<NSWindow> window = make<NSWindow>(view->frame());
    window->setContentView(view);
    window->makeKeyWindow();
    EXPECT_TRUE(ui.hasFocus());
    EXPECT_EQ(window->firstResponder(), &ui);
    run(0.2);
    Ref<RecordingController> keep = view->recorder;
    window = nullptr;  // leaving the window (here: it closes) tears down
    EXPECT_EQ(view->controller(), nullptr);
    EXPECT_EQ(view->retainCount(), 1u);  // no delayed message keeps the view
    keep->values.clear();
    unit.set(3, 50);
    AudioUnitParameter parameter{unit.au, 3, kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &parameter);
    view->interfaceUpdatedParameterKeyedValue(nullptr, 3, 10);
    run(1);
    EXPECT_TRUE(keep->values.empty());
    EXPECT_EQ(unit.get(3), 50.0f);
    view->tearDown();  // again: nothing happens
}

}  // namespace
