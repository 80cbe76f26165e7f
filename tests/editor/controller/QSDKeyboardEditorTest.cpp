// The keyboard on a real editor: key events sent to its window reach the controller as first
// responder and its keyboard handler, and change the effect; the focus follows the window's key
// state; a tap on the preset chooser that steps nothing opens the presets drawer; the theme toggle
// stores the theme shown, and an editor opens in the stored theme; the power box's and preset
// bar's buttons open the manual and the maker's page and copy the settings; an editor without
// presets takes the presets' shortcuts without effect. PX9 on its real effect, on the manual clock.
#include <gtest/gtest.h>

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSWorkspace.h>
#include <AppKit/QSDKeyCodes.h>

#include "QSDEditorHarness.h"
#include "controls/QSDLogoStamp.h"
#include "drawing/QSDBundleResources.h"
#include "model/QSDProductAddress.h"

namespace {

using qsd::test::editorCase;
using qsd::test::OpenEditor;
using qsd::test::runFor;

// A key typed into the editor's window, and a moment for it to act.
void sendKey(OpenEditor& editor, const std::string& chars, unsigned short code, NSEventModifierFlags flags = 0) {
    // The key goes to the window rather than to the controller, so the window's routing to its
    // first responder is part of every check; runFor(0.05) then gives any deferred handling 0.05 s
    // of the test's clock.
    editor.window->sendEvent(NSEvent::keyEvent(NSEventTypeKeyDown, chars, code, flags, chars));
    runFor(0.05);
}
// A Control shortcut (the Command key's part on Linux).
void sendShortcut(OpenEditor& editor, const std::string& chars, NSEventModifierFlags more = 0) {
    // The event carries only its characters, with no key code, and the Command flag plus any extra
    // flags such as Shift.
    sendKey(editor, chars, kQSDKeyCodeUnknown, NSEventModifierFlagCommand | more);
}

class KeyboardEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = std::make_unique<OpenEditor>(editorCase("PX9"));
        ui = editor->ui();
        ASSERT_NE(ui, nullptr);
        runFor(1);  // the controller takes the keyboard
        // Every later key is sent through the window, so the tests need the controller as first
        // responder; if it is not, nothing after this line means anything.
        ASSERT_EQ(editor->window->firstResponder(), ui);
        // Addresses the editor would open are recorded here in order instead of being opened, and
        // true is returned as though the opening succeeded.
        NSWorkspace::sharedWorkspace()->setOpener([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
    }
    void TearDown() override {
        // The opener captures this fixture, so it is removed from the shared workspace before the
        // fixture goes away.
        NSWorkspace::sharedWorkspace()->setOpener(nullptr);
        editor.reset();
    }
    void key(const std::string& chars, unsigned short code, NSEventModifierFlags flags = 0) {
        sendKey(*editor, chars, code, flags);
    }
    void control(const std::string& chars, NSEventModifierFlags more = 0) { sendShortcut(*editor, chars, more); }
    // The first control of the tab order on the main panel.
    QSDParameterControl* firstInTabOrder() {
        // The metadata's tab order names parameters; a name without a control is skipped.
        for (const std::string& name : *ui->config()->metadata()->tabOrder()) {
            QSDParameterControl* c = ui->parameterControlWithCodename(name);
            // Only a Normal clump is on the main panel, so advanced controls are passed over;
            // nullptr comes back if the tab order names none.
            if (c && c->parameter()->clump()->clumpType() == QSDClumpTypeNormal) return c;
        }
        return nullptr;
    }

    // Declared first, so the manual clock is made before the editor and outlives it.
    QSDScopedManualClock clock;
    std::unique_ptr<OpenEditor> editor;
    // The editor owns this; it stays valid only while editor does.
    QSDGenericUI* ui = nullptr;
    std::vector<std::string> opened;
};

TEST_F(KeyboardEditorTest, TabThenATypedNumberSetsTheEffectAndEscapeLetsGo) {
    QSDParameterControl* first = firstInTabOrder();
    ASSERT_NE(first, nullptr);
    // With nothing focused, Tab gives the focus to the first control of the tab order.
    key("\t", kVK_Tab);
    EXPECT_EQ(ui->focusedControl(), first);
    EXPECT_TRUE(first->focused());
    const QSDParameter* p = first->parameter();
    // A value one past the middle of the range, rounded: with range 0 to 100 the value is 51, and
    // with -24 to 24 it is 1.
    const float typed = std::round((p->minValue() + p->maxValue()) / 2 + 1);
    // Each character of the whole number is its own key event, with no key code.
    for (char digit : std::to_string((int)typed)) key(std::string(1, digit), kQSDKeyCodeUnknown);
    key("\r", kVK_Return);
    runFor(0.2);
    // The tolerance is the parameter's fine step at the typed value, since the control may store a
    // value near the typed one rather than the exact number.
    EXPECT_NEAR(first->floatValue(), typed, p->granularityValueForType(QSDGranularityFine, typed));
    // Escape drops the focus altogether; it does not pass it on.
    key("\x1b", kVK_Escape);
    EXPECT_EQ(ui->focusedControl(), nullptr);
    EXPECT_FALSE(first->focused());
}

TEST_F(KeyboardEditorTest, TabFromThePresetChooserMovesOnInsteadOfHanging) {
    QSDParameterControl* chooser = ui->presetBar()->presetControl();
    ui->bringParameterControlIntoFocus(chooser);
    ASSERT_EQ(ui->focusedControl(), chooser);
    key("\t", kVK_Tab);
    EXPECT_EQ(ui->focusedControl(), firstInTabOrder());
}

TEST_F(KeyboardEditorTest, ArrowsAreKeyEquivalentsThatStepTheFocusedControl) {
    QSDParameterControl* first = firstInTabOrder();
    ui->bringParameterControlIntoFocus(first);
    const float before = first->floatValue();
    // Down arrow carries the numeric-pad and function flags as an arrow key does, and Shift asks
    // for the coarse step; only the direction of the change is checked.
    key(NSDownArrowFunctionKey, kVK_DownArrow,
        NSEventModifierFlagNumericPad | NSEventModifierFlagFunction | NSEventModifierFlagShift);
    runFor(0.2);
    EXPECT_LT(first->floatValue(), before) << "Shift-down steps down coarsely";
}

TEST_F(KeyboardEditorTest, UndoRedoCopyAndPasteThroughTheWindow) {
    QSDParameterControl* first = firstInTabOrder();
    QSDParameter* p = first->parameter();
    const float start = first->floatValue();
    // A quarter of the way up the range: with 0 to 100 the value is 25.
    const float changed = p->minValue() + (p->maxValue() - p->minValue()) * 0.25f;
    // The change is reported as if it came from the interface, so it becomes part of the undo
    // history once the snapshot is taken.
    ui->notifyParameterUpdatedTo(p, changed);
    runFor(1);  // the snapshot
    const float now = first->floatValue();
    // If the control already stood at the new value, undo and redo could not be told apart.
    ASSERT_NE(now, start);
    control("c");
    const std::optional<std::string> text = NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString);
    ASSERT_TRUE(text);
    // The copied settings are an address on the product's site.
    EXPECT_TRUE(text->starts_with(QSDProductSiteAddress() + "/")) << *text;
    control("z");
    runFor(1);
    EXPECT_EQ(first->floatValue(), start) << "Control-Z undoes";
    // Redo is sent as an uppercase Z with Shift added to the Command flag.
    control("Z", NSEventModifierFlagShift);
    runFor(1);
    EXPECT_EQ(first->floatValue(), now) << "Control-Shift-Z redoes";
    // This undo takes the value back to start, so the paste that follows must bring back now from
    // the clipboard filled by the earlier copy.
    control("z");
    runFor(1);
    control("v");
    runFor(1);
    EXPECT_EQ(first->floatValue(), now) << "the pasted settings";
}

// The window's key state: losing it takes the focus away and dims the logo, regaining it gives the
// focus back, unless the control's panel no longer shows.
TEST_F(KeyboardEditorTest, TheWindowsKeyStateTakesTheFocusAndGivesItBack) {
    QSDPowerBox* box = ui->powerBox();
    ASSERT_TRUE(box->logoStamp() && box->logoStamp()->layer());
    // The logo's layer opacity: 1 while the window is key, 0.5 while it is not.
    auto logo = [&] { return box->logoStamp()->layer()->opacity(); };
    EXPECT_EQ(logo(), 1.0f);
    QSDParameterControl* normal = firstInTabOrder();
    ui->bringParameterControlIntoFocus(normal);
    editor->window->resignKeyWindow();
    runFor(0.1);
    EXPECT_EQ(ui->focusedControl(), nullptr);
    EXPECT_FALSE(normal->focused());
    EXPECT_EQ(logo(), 0.5f);
    editor->window->makeKeyWindow();
    runFor(0.1);
    EXPECT_EQ(ui->focusedControl(), normal) << "the focus comes back";
    EXPECT_TRUE(normal->focused());
    EXPECT_EQ(logo(), 1.0f);

    // An advanced control loses the focus with the window, and its drawer closes meanwhile.
    QSDParameterControl* advanced = nullptr;
    // The first control whose clump is Advanced, in the order of the editor's controls.
    for (const Ref<QSDParameterControl>& c : ui->parameterControls())
        if (!advanced && c->parameter()->clump()->clumpType() == QSDClumpTypeAdvanced) advanced = c.get();
    ASSERT_NE(advanced, nullptr);
    // The drawer is opened first so the advanced control shows when it takes the focus.
    ui->toggleAdvancedDrawer();
    runFor(0.5);
    ui->bringParameterControlIntoFocus(advanced);
    ASSERT_EQ(ui->focusedControl(), advanced);
    editor->window->resignKeyWindow();
    runFor(0.1);
    // The drawer closes while the window is not key, so the control it would get back no longer
    // shows.
    ui->toggleAdvancedDrawer();
    runFor(0.5);
    ASSERT_FALSE(ui->isAdvancedDrawerVisible());
    editor->window->makeKeyWindow();
    runFor(0.1);
    EXPECT_EQ(ui->focusedControl(), nullptr) << "its panel is hidden";
    EXPECT_FALSE(advanced->focused());
    EXPECT_FALSE(ui->isAdvancedDrawerVisible()) << "nor does it open the drawer again";
}

TEST_F(KeyboardEditorTest, ATapOnThePresetChooserThatStepsNothingTogglesThePresetsDrawer) {
    QSDParameterControl* chooser = ui->presetBar()->presetControl();
    ASSERT_NE(chooser, nullptr);
    // The tap is reported straight to the editor as the control would report it.
    ui->parameterControlDidTapMeaninglessly(chooser);
    runFor(1);
    EXPECT_TRUE(ui->presetDrawer()->visible());
    // A control other than the chooser leaves the drawer as it is.
    ui->parameterControlDidTapMeaninglessly(firstInTabOrder());
    runFor(1);
    EXPECT_TRUE(ui->presetDrawer()->visible()) << "another control's tap means nothing";
    // A second tap on the chooser closes the drawer it opened.
    ui->parameterControlDidTapMeaninglessly(chooser);
    runFor(1);
    EXPECT_FALSE(ui->presetDrawer()->visible());
}

TEST_F(KeyboardEditorTest, ControlRAppliesTheFirstPresetAndNamesItToTheEffect) {
    QSDPresets* presets = ui->config()->presets();
    ASSERT_TRUE(presets && presets->count() > 1);
    QSDParameter* amount = ui->config()->parameterForCodename("CompressionAmount");
    const auto* first =
        dynamic_cast<const NSNumber*>(presets->presetValueSetForValue(0)->objectForKey("CompressionAmount"));
    // Without a value in the preset, applying it is expected to leave the parameter at its initial
    // value.
    const float expected = first ? first->floatValue() : amount->initialValue();
    // The chooser starts on the second preset, so reading 0 afterwards shows that Control-R moved
    // it.
    ui->presetBar()->presetControl()->setFloatValue(1);
    // The amount is moved away from the expected value: to 77, or to 76 when 77 is the value
    // expected.
    ui->notifyParameterUpdatedTo(amount, expected == 77 ? 76 : 77);
    runFor(1);
    control("r");
    runFor(1);
    // The value is read from the audio unit itself, not from the control.
    EXPECT_EQ(editor->unit.get((AudioUnitParameterID)amount->pid()), expected);
    EXPECT_EQ(qsd::test::lastPresetName(editor->unit.au), presets->presetNameForValue(0));
    EXPECT_EQ(ui->presetBar()->presetControl()->floatValue(), 0) << "the chooser shows it";
}

// What the host view would store in the effect.
class PreferenceRecorder final : public NSObject, public QSDGenericUIDelegate {
public:
    // Parameter updates are ignored; only preference changes matter here.
    void interfaceUpdatedParameterKeyedValue(NSObject*, int, float) override {}
    // Each preference change is kept in order, with its name and value.
    void interfaceDidUpdateInterfacePreferenceValue(NSObject*, const std::string& name, double value) override {
        stored.emplace_back(name, value);
    }
    void interfaceDidUpdateCurrentPresetToValueNamed(NSObject*, const std::string&) override {}
    std::vector<std::pair<std::string, double>> stored;
};

TEST_F(KeyboardEditorTest, TheThemeToggleStoresTheThemeShown) {
    Ref<PreferenceRecorder> recorder = make<PreferenceRecorder>();
    // The host view is kept so it can be the delegate again when the test ends.
    Ref<NSObject> hostView = ui->delegate();
    ui->setDelegate(recorder);
    // The test assumes it starts in the light theme, so the two toggles go dark and then light.
    ASSERT_FALSE(QSDUITheme::theme()->isDark());
    control("t");
    EXPECT_TRUE(QSDUITheme::theme()->isDark());
    control("t");
    EXPECT_FALSE(QSDUITheme::theme()->isDark());
    // Dark is stored as 1 and light as 0, once for each toggle.
    EXPECT_EQ(recorder->stored, (std::vector<std::pair<std::string, double>>{{"theme", 1}, {"theme", 0}}));
    ui->setDelegate(hostView);
}

TEST_F(KeyboardEditorTest, ButtonsOpenTheManualAndTheMakersPageAndSaveCopiesTheSettings) {
    // The product's page, built from the configuration's metadata; the manual addresses are built
    // on it.
    const std::string page = QSDProductAddressForMetadata(ui->config()->metadata());
    ui->bookTapped();
    // Documentation asked for by a control opens the manual at that parameter's anchor.
    ui->parameterControlHasRequestedDocumentation(ui->parameterControlWithCodename("OutputGain"));
    ui->logoTapped();
    EXPECT_EQ(opened,
              (std::vector<std::string>{page + "/manual/", page + "/manual/#OutputGain", QSDMakerHomeAddress()}));
    // Emptying the pasteboard first means that the text found afterwards can only have come from
    // the save.
    NSPasteboard::generalPasteboard()->clearContents();
    ui->presetSaveTapped();
    EXPECT_EQ(NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString),
              ui->keyboard()->currentParametersURLEncoded());
    control("m");
    // Control-M adds a fourth address, the manual as a PDF file.
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_TRUE(opened.back().ends_with("/QSDPX9_Manual.pdf")) << opened.back();
}

// The editor's mean brightness (0 to 255), as drawn now.
double brightness(NSWindow& window) {
    Ref<CGImage> image = window.snapshot();
    double sum = 0;
    for (size_t y = 0; y < image->height(); ++y)
        for (size_t x = 0; x < image->width(); ++x) {
            // Alpha is ignored; each pixel counts as the average of its three colour channels.
            const auto [r, g, b, a] = image->rgbaAt(x, y);
            sum += (r + g + b) / 3.0;
        }
    // The sum is divided by the number of pixels, so windows of any size give results on the same
    // 0 to 255 scale.
    return sum / double(image->width() * image->height());
}

TEST(KeyboardEditorTheme, OpensInTheStoredDarkThemeAndControlTShowsAndStoresTheOther) {
    QSDScopedManualClock clock;
    OpenEditor editor(editorCase("PX9"), 1, /*dark=*/true);
    runFor(1);
    EXPECT_TRUE(QSDUITheme::theme()->isDark()) << "the theme the user chose last";
    // The brightness in the dark theme, for the later comparisons.
    const double dark = brightness(*editor.window);
    // What a next editor of any effect would read: the flag a unit initialised now finds.
    auto stored = [] {
        // A new unit of the same component, initialised now, reads whatever theme flag was last
        // stored.
        qsd::test::Unit next(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
        // -1 stands for a failed initialisation, so it can match neither flag.
        return next.initialize() == noErr ? qsd::test::interfaceFlag(next.au) : -1;
    };
    // The first Control-T goes to light (0) and the second goes back to dark (1).
    for (const int flag : {0, 1}) {
        SCOPED_TRACE(flag ? "back to dark" : "to light");
        sendShortcut(editor, "t");
        runFor(0.5);
        EXPECT_EQ(QSDUITheme::theme()->isDark(), flag == 1);
        EXPECT_EQ(qsd::test::interfaceFlag(editor.unit.au), flag);
        EXPECT_EQ(stored(), flag);
        if (flag == 0)
            EXPECT_GT(brightness(*editor.window), dark + 40) << "shown light";
        else
            EXPECT_NEAR(brightness(*editor.window), dark, 1) << "shown dark again";
    }
}

// The host view with its configuration's preset table replaced (none: taken away), assembled as
// it stands: the checks of a loaded configuration would refuse an empty table.
class HostViewWithPresets final : public QSDGenericCocoaViewMM {
public:
    HostViewWithPresets(const QSDHostViewData& data, Ref<NSDictionary> presets)
        : QSDGenericCocoaViewMM(data), _presets(std::move(presets)) {}

protected:
    Ref<NSView> makeController() override {
        // The configuration is read from the plist in the theme's resource bundle, so that bundle
        // must already point at PX9's view.
        Ref<NSDictionary> root = NSDictionary::dictionaryWithContentsOfFile(
            QSDBundleResourcePath(QSDUITheme::resourceBundle(), "config", "plist"));
        // Without a readable configuration there is no controller.
        if (!root) return nullptr;
        std::vector<std::pair<std::string, Ref<NSObject>>> entries;
        for (const auto& [key, value] : root->entries())
            if (key != "presets" && key != "categorizedPresets") entries.emplace_back(key, value);
        // With no table given, the configuration has no presets key at all.
        if (_presets) entries.emplace_back("presets", _presets);
        Ref<QSDConfig> config = make<QSDConfig>(make<NSDictionary>(std::move(entries)).get());
        Ref<QSDGenericUI> ui = QSDGenericUI::genericUIWithFrameConfig(bounds(), config.get());
        // The host view stays the delegate, so preferences and preset names still reach the
        // effect.
        ui->setDelegate(this);
        return ui;
    }

private:
    Ref<NSDictionary> _presets;
};

// PX9's preset table with no preset in it.
Ref<NSDictionary> emptyPresetTable() {
    Ref<NSDictionary> root = NSDictionary::dictionaryWithContentsOfFile(
        QSDBundleResourcePath(QSDUITheme::resourceBundle(), "config", "plist"));
    // nullptr comes back if the plist cannot be read or has no presets dictionary.
    auto* table = root ? dynamic_cast<NSDictionary*>(root->objectForKey("presets")) : nullptr;
    if (!table) return nullptr;
    // A copy of PX9's table, keeping its other keys, so the table's shape stays as it was.
    Ref<NSDictionary> empty = make<NSDictionary>(table->entries());
    // Both the names and the values are emptied, which leaves the table with no preset.
    empty->setObjectForKey(make<NSArray>().get(), "stringValues");
    empty->setObjectForKey(make<NSArray>().get(), "values");
    return empty;
}

TEST(KeyboardEditorWithoutPresets, ControlRAppliesAndNamesNoPresetAndControlPOnlyClosesTheAdvancedDrawer) {
    QSDScopedManualClock clock;
    const qsd::test::EditorCase& px9 = editorCase("PX9");
    Ref<NSDictionary> empty;
    {
        // The probe editor lives only for this block; opening it is what lets emptyPresetTable
        // find PX9's configuration.
        OpenEditor probe(px9);  // points the editor at PX9's view bundle
        empty = emptyPresetTable();
    }
    ASSERT_NE(empty, nullptr);
    // false builds the editor with no preset table and true with an empty one; both cases must
    // behave alike.
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "an empty preset table" : "no preset table");
        // This factory puts the host view with the replaced table in place of the usual one.
        OpenEditor editor(px9, 1, false, [&](const QSDHostViewData& data) -> Ref<QSDGenericCocoaViewMM> {
            return make<HostViewWithPresets>(data, emptied ? empty : nullptr);
        });
        QSDGenericUI* ui = editor.ui();
        ASSERT_NE(ui, nullptr);
        // A configuration has presets only when it was given a table, even an empty one.
        ASSERT_EQ(ui->config()->presets() != nullptr, emptied);
        ASSERT_EQ(ui->presetBar()->presetControl() != nullptr, emptied) << "a chooser only with a table";
        runFor(1);
        // The name the effect holds before Control-R, which must not change.
        const std::string before = qsd::test::lastPresetName(editor.unit.au);
        QSDParameter* amount = ui->config()->parameterForCodename("CompressionAmount");
        // The amount is set to 77 so that any preset applied would show as a different value.
        ui->notifyParameterUpdatedTo(amount, 77);
        runFor(1);

        sendShortcut(editor, "r");
        runFor(1);
        EXPECT_EQ(qsd::test::lastPresetName(editor.unit.au), before) << "no preset named, an empty name least of all";
        EXPECT_EQ(editor.unit.get((AudioUnitParameterID)amount->pid()), 77) << "no preset applied";

        // Control-A opens the advanced drawer, so Control-P has something to close.
        sendShortcut(editor, "a");
        runFor(1);
        ASSERT_TRUE(ui->isAdvancedDrawerVisible());
        sendShortcut(editor, "p");
        runFor(1);
        EXPECT_FALSE(ui->isAdvancedDrawerVisible());
        // A second Control-P, with both drawers closed, must open neither of them.
        sendShortcut(editor, "p");
        runFor(1);
        EXPECT_FALSE(ui->isAdvancedDrawerVisible()) << "nothing opens";
        // Without a table there may be no presets drawer at all, so it is checked for null first.
        EXPECT_FALSE(ui->presetDrawer() && ui->presetDrawer()->visible()) << "nothing opens";
    }
}

}  // namespace
