// The keyboard handler with synthetic key events on the manual clock, against a small stand-in of
// the controller: typed numbers, Return, Tab and Shift-Tab, Escape, arrows, shortcuts, undo and
// redo, the manual, and the settings text (copy, paste, and a round trip of all six effects).
#include <gtest/gtest.h>

#include <AppKit/AppKit.h>
#include <AppKit/QSDKeyCodes.h>
#include <CoreFoundation/QSDLog.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "QSDPanelTestSupport.h"
#include "controller/QSDKeyboardHandler.h"
#include "controls/QSDParameterControl.h"
#include "model/QSDProductAddress.h"
#include "panels/QSDPresetBar.h"

namespace {

using namespace qsd::test;

// What the handler asks of the controller, done as the controller does it, and recorded.
class FakeController final : public NSObject, public QSDKeyboardHandlerController {
public:
    // Builds one control per parameter of the config, in the order enumerateParametersWithBlock
    // visits them, each with a fixed 60 by 100 frame; nothing is focused until
    // bringParameterControlIntoFocus is called.
    FakeController(QSDConfig* config, QSDKeyboardHandler* handler) : config(config), handler(handler) {
        config->enumerateParametersWithBlock([&](QSDParameter* p, QSDClump*) {
            controls.push_back(make<QSDParameterControl>(NSMakeRect(0, 0, 60, 100), NSZeroRect, p));
        });
    }
    // Returns the focused control only while its clump's side matches the drawer: an advanced
    // control with the drawer shut, or a main control with it open, loses the focus and yields
    // null.
    QSDParameterControl* focusedControl() const override {
        QSDParameterControl* f = focused.get();
        if (!f) return nullptr;
        const bool advanced = f->parameter()->clump()->clumpType() == QSDClumpTypeAdvanced;
        if (advanced == advancedVisible) return f;
        // The override is const, so the cast is needed to clear the focus from here.
        const_cast<FakeController*>(this)->bringParameterControlIntoFocus(nullptr);  // as the controller does
        return nullptr;
    }
    // Passing null clears the focus flag on every control, which is how Escape and a switched-off
    // effect are seen to drop the focus.
    void bringParameterControlIntoFocus(QSDParameterControl* control) override {
        focused = control;
        for (auto& c : controls) c->setFocused(c.get() == control);
    }
    // Linear search returning the first control whose codename matches, or null when none does.
    QSDParameterControl* parameterControlWithCodename(const std::string& codename) const override {
        for (auto& c : controls)
            if (c->parameter()->codesafeName() == codename) return c.get();
        return nullptr;
    }
    const std::vector<Ref<QSDParameterControl>>& parameterControls() const override { return controls; }
    // Processing follows the master switch control, pid 0: any nonzero value counts as on, and a
    // config with no pid 0 counts as processing.
    bool isProcessing() const override {
        QSDParameterControl* master = control(0);
        return !master || master->floatValue() != 0;
    }
    bool isAdvancedDrawerVisible() const override { return advancedVisible; }
    // Returns whether the advanced drawer was open, so a second Escape is taken and a third is
    // not.
    bool hideAllDrawers() override {
        log += "hide;";
        const bool was = advancedVisible;
        advancedVisible = false;
        return was;
    }
    bool toggleAdvancedDrawer() override {
        log += "advanced;";
        advancedVisible = !advancedVisible;
        return true;
    }
    // Answers false, so the handler reports Command-P as not handled.
    bool togglePresetsDrawer() override {
        log += "presets;";
        return false;  // as without a preset bar
    }
    void toggleUITheme() override { log += "theme;"; }
    QSDPresetBar* presetBar() const override { return bar.get(); }
    // Logs the sender's value cut to an int, for example "preset 3;".
    void presetUpdated(NSObject* sender) override {
        log += "preset " + std::to_string((int)static_cast<QSDParameterControl*>(sender)->floatValue()) + ";";
    }
    // The effect's echo comes back to the control at once.
    void notifyParameterUpdatedTo(QSDParameter* parameter, float value) override {
        // Records the pid and value in send order.
        sent.emplace_back(parameter->pid(), value);
        // Records the undo stack's lock count at the moment of sending, which the undo test
        // expects to be 1 while a snapshot is applied.
        locksWhileSent.push_back(handler->undoRedoStack()->locks());
        // Writes the value straight back to the matching control, so later reads of the control
        // see what was sent.
        if (QSDParameterControl* c = control(parameter->pid())) c->setFloatValue(value);
    }
    void syncUndoRedoButtonsToStackState() override { log += "sync;"; }

    // Finds a control by pid; in testConfig pid 0 is the master switch.
    QSDParameterControl* control(int64_t pid) const {
        for (auto& c : controls)
            if (c->parameter()->pid() == pid) return c.get();
        return nullptr;
    }
    QSDParameterControl* named(const std::string& codename) { return parameterControlWithCodename(codename); }
    // Gives "none" with no focus and "?" for a parameter without a codename, so test failures
    // print a readable name.
    std::string focusedName() {
        return focused ? focused->parameter()->codesafeName().value_or("?") : std::string("none");
    }

    Ref<QSDConfig> config;
    QSDKeyboardHandler* handler;
    std::vector<Ref<QSDParameterControl>> controls;
    Weak<QSDParameterControl> focused;
    Ref<QSDPresetBar> bar;
    bool advancedVisible = false;
    std::string log;
    std::vector<std::pair<int64_t, float>> sent;
    std::vector<int64_t> locksWhileSent;
};

// Master switch in the power box; Drive, Freq, Mode and Tone in the main clump; Hq and Ceiling in
// the advanced drawer; Preset (the chooser) in the main clump but not in the tab order.
Ref<QSDConfig> testConfig(Entries metadataChanges = {}) {
    // Defaults every test config starts from; the tab order leaves out MasterOnOff and Preset.
    Entries metadata = {{"tabOrder", strs({"Drive", "Freq", "Mode", "Tone", "Hq", "Ceiling"})},
                        {"pluginURLSlug", str("testfx")},
                        {"version", str("1.1.2")}};
    // Each change replaces the entry with the same key; a change with a null value only removes
    // it, as the Tab test does to drop tabOrder.
    for (auto& change : metadataChanges) {
        std::erase_if(metadata, [&](const auto& e) { return e.first == change.first; });
        if (change.second) metadata.push_back(change);
    }
    // Pids are 0 for the master switch, 1 to 4 and 7 in the main clump, and 5 and 6 in the
    // advanced clump.
    Ref<QSDConfig> config = configWith(
        {clumpItem({{"clumpType", str("PowerBox")}}, {paramItem(0, "MasterOnOff",
                                                                {{"unit", str("Boolean")},
                                                                 {"maxValue", num(1)},
                                                                 {"initialValue", num(1)},
                                                                 {"controlType", str("Boolean")}})}),
         clumpItem(
             {{"clumpType", str("Normal")}},
             {paramItem(1, "Drive", {{"minimalName", str("drv")}}),
              paramItem(2, "Freq", {{"minValue", num(20)}, {"maxValue", num(20000)}, {"initialValue", num(1000)}}),
              paramItem(3, "Mode",
                        {{"unit", str("Boolean")},
                         {"maxValue", num(1)},
                         {"initialValue", num(0)},
                         {"controlType", str("Toggle")}}),
              paramItem(4, "Tone"), paramItem(7, "Preset")}),
         clumpItem({{"clumpType", str("Advanced")}}, {paramItem(5, "Hq"), paramItem(6, "Ceiling")})},
        std::move(metadata));
    return config;
}

class KeyboardHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { useViewBundleResources(); }
    // The handler is made first because FakeController keeps its pointer to read the undo stack's
    // locks; each call replaces both objects, so no state carries over.
    void start(Ref<QSDConfig> config = testConfig()) {
        handler = make<QSDKeyboardHandler>();
        ui = make<FakeController>(config, handler);
        handler->setConfig(config);
        handler->setUi(ui);
    }
    // A key down as the window delivers it: typed keys to handleKeyDownEvent, shortcuts and
    // function keys to handlePerformKeyEquivalent first.
    bool key(const std::string& chars, unsigned short code = kQSDKeyCodeUnknown, NSEventModifierFlags flags = 0) {
        // The same string is passed for both character arguments.
        Ref<NSEvent> event = NSEvent::keyEvent(NSEventTypeKeyDown, chars, code, flags, chars);
        // Events with Command or Function go to handlePerformKeyEquivalent first and fall through
        // to handleKeyDownEvent only if it declines, so the result is true if either takes the
        // key.
        if (flags & (NSEventModifierFlagCommand | NSEventModifierFlagFunction))
            if (handler->handlePerformKeyEquivalent(event)) return true;
        return handler->handleKeyDownEvent(event);
    }
    bool returnKey() { return key("\r", kVK_Return); }
    bool tab(bool shift = false) {
        return key("\t", kVK_Tab, shift ? NSEventModifierFlags(NSEventModifierFlagShift) : 0);
    }
    bool escape() { return key("\x1b", kVK_Escape); }
    bool cmd(const std::string& chars, NSEventModifierFlags more = 0) {
        return key(chars, kQSDKeyCodeUnknown, NSEventModifierFlagCommand | more);
    }
    // The key code is kVK_UpArrow whatever `which` is; the Function flag sends the event through
    // the key equivalent path first.
    bool arrow(const char* which, NSEventModifierFlags more = 0) {
        return key(which, kVK_UpArrow, NSEventModifierFlagNumericPad | NSEventModifierFlagFunction | more);
    }
    void focus(const std::string& name) { ui->bringParameterControlIntoFocus(ui->named(name)); }
    float value(const std::string& name) { return ui->named(name)->floatValue(); }

    // Held for each whole test.
    QSDScopedManualClock clock;
    Ref<QSDKeyboardHandler> handler;
    Ref<FakeController> ui;
};

// Each row runs on a fresh handler with Freq focused; Freq ranges from 20 to 20000 with 1000
// initially, so "12.5k" then Return gives 12500.
TEST_F(KeyboardHandlerTest, TypedNumbersAreCommittedByReturn) {
    const struct {
        std::vector<std::string> keys;
        std::string handled;        // Y or N per key; "R" in keys is Return, "D" Delete
        std::optional<float> freq;  // the value after, or unchanged
        std::string buffer;
    } cases[] = {
        {{"1", "2", ".", "5", "k", "R"}, "YYYYYY", 12500, ""},
        {{"1", ".", "5", "."}, "YYYN", std::nullopt, "1.5"},
        {{"1", "k", "2"}, "YYN", std::nullopt, "1k"},
        {{"1", "k", "k"}, "YYN", std::nullopt, "1k"},
        {{"-", "5"}, "YY", std::nullopt, "-5"},
        {{"5", "-"}, "YN", std::nullopt, "5"},
        {{"D"}, "N", std::nullopt, ""},
        {{"4", "5", "0", "D", "R"}, "YYYYY", 45, ""},
        {{"k"}, "N", std::nullopt, ""},
        {{"-", "k"}, "YN", std::nullopt, "-"},
        {{"3", "0", "0", "0", "0", "R"}, "YYYYYY", 20000, ""},  // clamped to the range
        {{"R"}, "Y", std::nullopt, ""},
    };
    // Restarting per row keeps a buffer left by one row out of the next.
    for (const auto& c : cases) {
        start();
        focus("Freq");
        std::string handled;
        for (const std::string& k : c.keys)
            handled += (k == "R" ? returnKey() : k == "D" ? key("\x7f", kVK_Delete) : key(k)) ? "Y" : "N";
        const std::string what = ::testing::PrintToString(c.keys);
        EXPECT_EQ(handled, c.handled) << what;
        // Rows without a committed value expect Freq still at its initial 1000.
        EXPECT_EQ(value("Freq"), c.freq.value_or(1000)) << what;
        EXPECT_EQ(handler->numberBuffer(), c.buffer) << what;
    }
    // Keypad digits and point type the same.
    start();
    focus("Freq");
    EXPECT_TRUE(key("7", kVK_ANSI_Keypad7, NSEventModifierFlagNumericPad));
    EXPECT_TRUE(key(".", kVK_ANSI_KeypadDecimal, NSEventModifierFlagNumericPad));
    EXPECT_TRUE(key("5", kVK_ANSI_Keypad5, NSEventModifierFlagNumericPad));
    // Keypad Enter commits like Return; 7.5 is below Freq's minimum of 20, so it clamps to 20.
    EXPECT_TRUE(key("\x03", kVK_ANSI_KeypadEnter, NSEventModifierFlagNumericPad));
    EXPECT_FLOAT_EQ(value("Freq"), 20) << "7.5 clamped to the minimum";
}

// Mode is a Boolean toggle, so Return flips it between 0 and 1 and ignores the typed 3.
TEST_F(KeyboardHandlerTest, ReturnTogglesATwoStateControlAndWithoutFocusOnlyEmptiesTheBuffer) {
    start();
    focus("Mode");
    EXPECT_TRUE(key("3"));
    EXPECT_TRUE(returnKey());
    EXPECT_EQ(value("Mode"), 1);
    EXPECT_EQ(handler->numberBuffer(), "3") << "the toggle leaves the buffer";
    EXPECT_TRUE(returnKey());
    EXPECT_EQ(value("Mode"), 0);

    // With nothing focused, Return only empties the buffer, and every control stays at its initial
    // value.
    start();
    EXPECT_TRUE(key("4")) << "digits count as handled without a focused control";
    EXPECT_TRUE(key("2"));
    EXPECT_TRUE(returnKey());
    EXPECT_EQ(handler->numberBuffer(), "");
    for (auto& c : ui->controls) EXPECT_EQ(c->floatValue(), c->parameter()->initialValue());
}

// Each row starts fresh, with Tone made non-interactive, the drawer set and the master switch
// optionally off before the Tab.
TEST_F(KeyboardHandlerTest, TabWalksTheTabOrderOfThePanelThatShows) {
    const struct {
        const char* from;
        bool shift;
        bool advanced;
        bool switchedOff;
        const char* to;
    } cases[] = {
        {"none", false, false, false, "Drive"},
        {"Drive", false, false, false, "Freq"},
        {"Freq", false, false, false, "Mode"},
        {"Mode", false, false, false, "Drive"},  // Tone is disabled; Hq and Ceiling are in the drawer
        {"Drive", true, false, false, "Mode"},   // Shift-Tab wraps
        {"Freq", true, false, false, "Drive"},
        {"none", false, true, false, "Hq"},
        {"Hq", false, true, false, "Ceiling"},
        {"Ceiling", false, true, false, "Hq"},
        {"Hq", true, true, false, "Ceiling"},
        {"Drive", false, false, true, "none"},     // switched off: the focus goes
        {"Preset", false, false, false, "Drive"},  // the chooser is in no tab order
        {"Preset", true, false, false, "Mode"},
    };
    for (const auto& c : cases) {
        start();
        // A control that prevents interaction is skipped, so Mode wraps back to Drive.
        ui->named("Tone")->primaryControl()->setPreventInteraction(true);
        ui->advancedVisible = c.advanced;
        if (c.switchedOff) ui->control(0)->setFloatValue(0);
        if (std::string(c.from) != "none") focus(c.from);
        EXPECT_TRUE(tab(c.shift));
        EXPECT_EQ(ui->focusedName(), c.to) << c.from << (c.shift ? " Shift-Tab" : " Tab");
        // Moving the focus always leaves the number buffer empty.
        EXPECT_EQ(handler->numberBuffer(), "");
    }
    // The key left of 1 walks backwards.
    start();
    focus("Freq");
    // The key left of 1 acts as Shift-Tab, moving from Freq back to Drive.
    EXPECT_TRUE(key("`", kVK_ANSI_Grave));
    EXPECT_EQ(ui->focusedName(), "Drive");
}

// Typed 25 is committed to Freq before the focus moves to Mode; a second Tab leaves Mode's toggle
// at 0.
TEST_F(KeyboardHandlerTest, TabCommitsATypedNumberButNeverTogglesAndWithoutATabOrderIsLeftToTheHost) {
    start();
    focus("Freq");
    key("2");
    key("5");
    EXPECT_TRUE(tab());
    EXPECT_EQ(value("Freq"), 25);
    EXPECT_EQ(ui->focusedName(), "Mode");
    EXPECT_TRUE(tab());
    EXPECT_EQ(value("Mode"), 0) << "Tab leaves a switch alone";

    // A null value removes tabOrder and strs({}) makes it empty; both leave Tab and Shift-Tab
    // unhandled and the focus where it was.
    for (Ref<NSObject> order : {Ref<NSObject>(), strs({})}) {
        start(testConfig({{"tabOrder", order}}));
        focus("Freq");
        EXPECT_FALSE(tab());
        EXPECT_FALSE(tab(true));
        EXPECT_EQ(ui->focusedName(), "Freq");
    }
}

// The first Escape clears the focus and the typed 5 without calling hideAllDrawers, so the log
// stays empty.
TEST_F(KeyboardHandlerTest, EscapeRemovesTheFocusThenClosesTheDrawers) {
    start();
    ui->advancedVisible = true;
    focus("Hq");
    key("5");
    EXPECT_TRUE(escape());
    EXPECT_EQ(ui->focusedName(), "none");
    EXPECT_EQ(handler->numberBuffer(), "");
    EXPECT_EQ(ui->log, "") << "the drawer stays";
    // The second Escape closes the drawer through hideAllDrawers, which reports it was open.
    EXPECT_TRUE(escape());
    EXPECT_FALSE(ui->advancedVisible);
    EXPECT_FALSE(escape()) << "nothing left to close";
}

// Each row starts fresh with Drive focused; with both Shift and Command held, the Shift step wins.
TEST_F(KeyboardHandlerTest, ArrowsStepTheFocusedControlShiftCoarseCommandFine) {
    const struct {
        NSEventModifierFlags flags;
        float drive;
    } cases[] = {
        {0, 51},
        {NSEventModifierFlagCommand, 50.1f},
        {NSEventModifierFlagShift, 60},
        {NSEventModifierFlagShift | NSEventModifierFlagCommand, 60},
    };
    for (const auto& c : cases) {
        start();
        focus("Drive");
        EXPECT_TRUE(arrow(NSUpArrowFunctionKey, c.flags));
        EXPECT_NEAR(value("Drive"), c.drive, 1e-4) << c.flags;
    }
    start();
    // Without a focused control an arrow is not handled.
    EXPECT_FALSE(arrow(NSUpArrowFunctionKey)) << "no focused control";
    focus("Drive");
    // A keypad key without the Function flag is not a key equivalent, so it is left for typing.
    EXPECT_FALSE(handler->handlePerformKeyEquivalent(
        NSEvent::keyEvent(NSEventTypeKeyDown, "7", kVK_ANSI_Keypad7, NSEventModifierFlagNumericPad)))
        << "other keypad keys are typed, not shortcuts";
    // A Command event with no characters is not taken either.
    EXPECT_FALSE(handler->handlePerformKeyEquivalent(
        NSEvent::keyEvent(NSEventTypeKeyDown, "", kQSDKeyCodeUnknown, NSEventModifierFlagCommand)));
}

// Each row sends one Command key on a fresh handler and checks both the handled result and the
// controller calls logged.
TEST_F(KeyboardHandlerTest, ShortcutsNeedCommandWithoutControl) {
    const struct {
        std::string chars;
        NSEventModifierFlags more;
        bool handled;
        const char* log;
    } cases[] = {
        {"n", 0, true, ""},
        {"a", 0, true, "advanced;"},
        {"p", 0, false, "presets;"},  // the controller's answer
        {"t", 0, true, "theme;"},
        {"r", 0, true, ""},  // no preset bar: nothing to apply
        {"z", NSEventModifierFlagControl, false, ""},
        {"C", NSEventModifierFlagShift, false, ""},
        {"q", 0, false, ""},
        {"z", 0, true, "sync;"},
        {"Z", NSEventModifierFlagShift, true, "sync;"},
        {"y", 0, true, "sync;"},
    };
    for (const auto& c : cases) {
        start();
        EXPECT_EQ(cmd(c.chars, c.more), c.handled) << c.chars;
        EXPECT_EQ(ui->log, c.log) << c.chars;
    }
    start();
    // Without Command, z reaches handleKeyDownEvent, which does not take it.
    EXPECT_FALSE(key("z", kVK_ANSI_Z)) << "without Command a letter is no shortcut";
    // Command-O flips the master switch from its initial 1 to 0, then back to 1, each sent through
    // the controller.
    EXPECT_TRUE(cmd("o"));
    EXPECT_TRUE(cmd("o"));
    EXPECT_EQ(ui->sent, (std::vector<std::pair<int64_t, float>>{{0, 0}, {0, 1}})) << "the master switch off, on";
}

// Two snapshots are pushed, so undo applies the older one and redo returns to the newer one.
TEST_F(KeyboardHandlerTest, UndoAndRedoApplySnapshotsWithoutRecordingOne) {
    start();
    QSDUndoRedoStack* stack = handler->undoRedoStack();
    EXPECT_EQ(stack->maxCapacity(), 100);
    stack->pushNew(std::make_shared<QSDParameterSnapshot>(QSDParameterSnapshot{{1, 50}, {2, 1000}}));
    stack->pushNew(std::make_shared<QSDParameterSnapshot>(QSDParameterSnapshot{{1, 70}, {2, 400}}));
    // Undo sends each pair of the older snapshot while the stack holds one lock, and releases it
    // afterwards.
    EXPECT_TRUE(cmd("z"));
    EXPECT_EQ(ui->sent, (std::vector<std::pair<int64_t, float>>{{1, 50}, {2, 1000}}));
    EXPECT_EQ(ui->locksWhileSent, (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(stack->locks(), 0);
    // Redo's values reach the controls through notifyParameterUpdatedTo's echo.
    EXPECT_TRUE(cmd("Z", NSEventModifierFlagShift));
    EXPECT_EQ(value("Drive"), 70);
    EXPECT_EQ(value("Freq"), 400);
    ui->sent.clear();
    // With nothing left to redo Command-Y is still taken and sends nothing; each of the three
    // shortcuts syncs the buttons once.
    EXPECT_TRUE(cmd("y"));
    EXPECT_TRUE(ui->sent.empty()) << "nothing to redo";
    EXPECT_EQ(ui->log, "sync;sync;sync;");
}

// The workspace opener is replaced to record addresses instead of opening them.
TEST_F(KeyboardHandlerTest, TheManualOpensFromTheViewBundleWhenItHasOne) {
    std::vector<std::string> opened;
    NSWorkspace::sharedWorkspace()->setOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    start(testConfig({{"classPrefix", str("QSDPX9")}}));
    EXPECT_TRUE(cmd("m"));
    ASSERT_EQ(opened.size(), 1u);
    // The manual's file name is built from the classPrefix metadata.
    EXPECT_TRUE(opened[0].ends_with("/Contents/Resources/QSDPX9_Manual.pdf")) << opened[0];
    start(testConfig({{"classPrefix", str("QSDNone")}}));
    // A prefix without a manual in the bundle opens nothing but still takes the key.
    EXPECT_TRUE(cmd("m")) << "no manual: nothing opens, the key is still taken";
    EXPECT_EQ(opened.size(), 1u);
    // Restores the opener so later tests are not recorded here.
    NSWorkspace::sharedWorkspace()->setOpener(nullptr);
}

// ---- Settings text ----

std::vector<std::string> logged;
// Log sink that appends every line to the file-scope list, so the paste test can count what was
// logged.
void captureLog(const char* line, void*) { logged.emplace_back(line); }

// The base address joins the site address with the pluginURLSlug and version metadata.
TEST_F(KeyboardHandlerTest, CopyWritesTheChangedParametersAsAnAddress) {
    start();
    const std::string base = QSDProductSiteAddress() + "/testfx/1.1.2";
    EXPECT_EQ(handler->baseURLForPluginVersion(), base);
    EXPECT_TRUE(cmd("c"));
    // With all values at their initial values the copied text has an empty query.
    EXPECT_EQ(NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString), base + "/?");
    ui->named("Drive")->setFloatValue(12.5f);
    ui->named("Freq")->setFloatValue(12500);
    ui->named("Hq")->setFloatValue(0);
    ui->control(0)->setFloatValue(0);  // the master switch never appears
    // Only changed parameters appear, in enumeration order, under minimalName when one is set
    // (drv) and the codename otherwise; the switched-off master switch is left out.
    EXPECT_EQ(handler->currentParametersURLEncoded(), base + "/?drv:12.5/Freq:12500/Hq:0");
}

// Each taken paste resets every parameter not named to its initial value, the master switch
// included; "x" keeps the current value, out of range values clamp, and non-finite ones are
// dropped.
TEST_F(KeyboardHandlerTest, PasteResetsKeepsClampsAndSkipsAsTheTextSays) {
    const std::string base = QSDProductSiteAddress() + "/testfx/1.1.2/";
    // Before each paste: Drive 20, Freq 300, Tone 10, master off.
    const struct {
        std::string text;
        bool taken;
        std::vector<std::pair<std::string, float>> after;  // the others at their initial values
    } cases[] = {
        {base + "?drv:12.5/Freq:12500", true, {{"Drive", 12.5f}, {"Freq", 12500}}},
        {base + "?drv=3&Freq=440", true, {{"Drive", 3}, {"Freq", 440}}},
        {base + "?drv:x/Tone:70", true, {{"Drive", 20}, {"Tone", 70}}},
        {base + "?Drive:x/Freq:x", true, {{"Drive", 20}, {"Freq", 300}}},  // "x" under the codename too
        {base + "?Tone=x", true, {{"Tone", 10}}},
        {base + "?Freq:99999/Tone:-1e30", true, {{"Freq", 20000}, {"Tone", 0}}},  // clamped
        {base + "?Freq:1e39/Tone:nan/Drive:inf", true, {}},                       // not finite: dropped
        {base + "?Nobody:3/Tone:abc/Drive/Freq:30:40", true, {{"Freq", 30}}},
        {base + "?Tone:20&Drive=3", true, {}},  // a query with ":" reads as name:value items only
        {base + "?Tone:1/Tone:2", true, {{"Tone", 2}}},
        {base + "?Freq:2%2E5e2", true, {{"Freq", 250}}},
        {"  " + base + "?Tone:5\n", true, {{"Tone", 5}}},
        {"Pexmoor", true, {}},  // a bare word is an address: everything resets
        {"not a settings address", false, {{"Drive", 20}, {"Freq", 300}, {"Tone", 10}, {"MasterOnOff", 0}}},
        {"", false, {{"Drive", 20}, {"Freq", 300}, {"Tone", 10}, {"MasterOnOff", 0}}},
    };
    QSDSetLogSink(captureLog, nullptr);
    for (const auto& c : cases) {
        // Each case starts fresh, then moves four parameters off their initial values so that
        // resets and kept values can be told apart.
        start();
        for (auto [name, v] : {std::pair{"Drive", 20.0f}, {"Freq", 300.0f}, {"Tone", 10.0f}, {"MasterOnOff", 0.0f}})
            ui->named(name)->setFloatValue(v);
        logged.clear();
        NSPasteboard::generalPasteboard()->clearContents();
        NSPasteboard::generalPasteboard()->setStringForType(c.text, NSPasteboardTypeString);
        // A taken paste logs nothing; a rejected one logs one line and changes no control.
        EXPECT_EQ(cmd("v"), c.taken) << c.text;
        EXPECT_EQ(logged.size(), c.taken ? 0u : 1u) << c.text;
        for (auto& control : ui->controls) {
            const std::string name = *control->parameter()->codesafeName();
            const auto listed = std::find_if(c.after.begin(), c.after.end(), [&](auto& e) { return e.first == name; });
            const float expected = listed != c.after.end() ? listed->second : control->parameter()->initialValue();
            EXPECT_FLOAT_EQ(control->floatValue(), expected) << c.text << ": " << name;
        }
        // No non-finite value may reach the controller.
        for (auto [pid, v] : ui->sent) EXPECT_TRUE(std::isfinite(v)) << c.text;
        // Each parameter is sent once at most.
        std::vector<int64_t> pids;
        for (auto [pid, v] : ui->sent) pids.push_back(pid);
        std::sort(pids.begin(), pids.end());
        EXPECT_EQ(std::adjacent_find(pids.begin(), pids.end()), pids.end()) << c.text;
    }
    // The sink is reset before asserting so a failure here leaves no sink pointing at this list.
    QSDSetLogSink(nullptr, nullptr);
    ASSERT_FALSE(logged.empty());
    // The last logged line quotes the rejected text.
    EXPECT_NE(logged.back().find("not a settings address"), std::string::npos) << logged.back();
}

// Runs copy then paste on each built config and expects every value back exactly.
TEST_F(KeyboardHandlerTest, CopyThenPasteRoundTripsEveryParameterOfAllSixEffects) {
    const std::pair<const char*, const char*> effects[] = {{"Pexmoor", "PX9"},    {"Darvo", "Dorrel"},
                                                           {"Orvathel", "Okrel"}, {"Ambrinhall", "Ambrin"},
                                                           {"Nuwelby", "NW4"},    {"Fennic", "Fennic"}};
    // A fixed seed keeps the drawn values the same on every run.
    std::mt19937 random(21);
    for (auto [component, code] : effects) {
        Ref<QSDConfig> config = builtConfig(component, code);
        ASSERT_TRUE(config) << component;
        start(config);
        // Every parameter but the master switch somewhere in its range, on its fine grid.
        std::map<int64_t, float> copied;
        for (auto& control : ui->controls) {
            QSDParameter* p = control->parameter();
            if (p->pid() == 0) continue;
            std::uniform_real_distribution<float> anywhere(p->minValue(), p->maxValue());
            control->setFloatValue(anywhere(random));
            // The value is recorded as the control reads it back, not as drawn, so the check
            // compares against what the control holds.
            copied[p->pid()] = control->floatValue();
        }
        // The master switch is turned off, which copy leaves out and paste resets to its initial
        // value.
        ui->control(0)->setFloatValue(0);
        ASSERT_TRUE(cmd("c"));
        const std::string text = *NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString);
        EXPECT_TRUE(text.starts_with(QSDProductSiteAddress() + "/")) << text;
        // Every control is moved to its maximum, so a value paste fails to restore shows up as a
        // mismatch.
        for (auto& control : ui->controls) control->setFloatValue(control->parameter()->maxValue());
        ASSERT_TRUE(cmd("v")) << text;
        for (auto& control : ui->controls) {
            QSDParameter* p = control->parameter();
            // Every other parameter must match the copied value exactly, not just nearly.
            const float expected = p->pid() == 0 ? p->initialValue() : copied[p->pid()];
            EXPECT_EQ(control->floatValue(), expected) << component << " " << *p->codesafeName() << " in " << text;
        }
    }
}

}  // namespace
