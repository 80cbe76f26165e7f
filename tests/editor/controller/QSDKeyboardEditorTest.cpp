// The keyboard on a real editor: key events sent to its window reach the controller as first
// responder and its keyboard handler, and change the effect; the theme toggle stores the theme
// shown; the power box's and preset bar's buttons open the manual and the maker's page and copy
// the settings. PX9 on its real effect, on the manual clock.
#include <gtest/gtest.h>

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSWorkspace.h>
#include <AppKit/QSDKeyCodes.h>

#include "QSDEditorHarness.h"
#include "model/QSDProductAddress.h"

namespace {

using qsd::test::editorCase;
using qsd::test::OpenEditor;
using qsd::test::runFor;

class KeyboardEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = std::make_unique<OpenEditor>(editorCase("PX9"));
        ui = editor->ui();
        ASSERT_NE(ui, nullptr);
        runFor(1);  // the controller takes the keyboard
        ASSERT_EQ(editor->window->firstResponder(), ui);
        NSWorkspace::sharedWorkspace()->setOpener([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
    }
    void TearDown() override {
        NSWorkspace::sharedWorkspace()->setOpener(nullptr);
        editor.reset();
    }
    void key(const std::string& chars, unsigned short code, NSEventModifierFlags flags = 0) {
        editor->window->sendEvent(NSEvent::keyEvent(NSEventTypeKeyDown, chars, code, flags, chars));
        runFor(0.05);
    }
    void control(const std::string& chars, NSEventModifierFlags more = 0) {
        key(chars, kQSDKeyCodeUnknown, NSEventModifierFlagCommand | more);
    }
    // The first control of the tab order on the main panel.
    QSDParameterControl* firstInTabOrder() {
        for (const std::string& name : *ui->config()->metadata()->tabOrder()) {
            QSDParameterControl* c = ui->parameterControlWithCodename(name);
            if (c && c->parameter()->clump()->clumpType() == QSDClumpTypeNormal) return c;
        }
        return nullptr;
    }

    QSDScopedManualClock clock;
    std::unique_ptr<OpenEditor> editor;
    QSDGenericUI* ui = nullptr;
    std::vector<std::string> opened;
};

TEST_F(KeyboardEditorTest, TabThenATypedNumberSetsTheEffectAndEscapeLetsGo) {
    QSDParameterControl* first = firstInTabOrder();
    ASSERT_NE(first, nullptr);
    key("\t", kVK_Tab);
    EXPECT_EQ(ui->focusedControl(), first);
    EXPECT_TRUE(first->focused());
    const QSDParameter* p = first->parameter();
    const float typed = std::round((p->minValue() + p->maxValue()) / 2 + 1);
    for (char digit : std::to_string((int)typed)) key(std::string(1, digit), kQSDKeyCodeUnknown);
    key("\r", kVK_Return);
    runFor(0.2);
    EXPECT_NEAR(first->floatValue(), typed, p->granularityValueForType(QSDGranularityFine, typed));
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
    key(NSDownArrowFunctionKey, kVK_DownArrow,
        NSEventModifierFlagNumericPad | NSEventModifierFlagFunction | NSEventModifierFlagShift);
    runFor(0.2);
    EXPECT_LT(first->floatValue(), before) << "Shift-down steps down coarsely";
}

TEST_F(KeyboardEditorTest, UndoRedoCopyAndPasteThroughTheWindow) {
    QSDParameterControl* first = firstInTabOrder();
    QSDParameter* p = first->parameter();
    const float start = first->floatValue();
    const float changed = p->minValue() + (p->maxValue() - p->minValue()) * 0.25f;
    ui->notifyParameterUpdatedTo(p, changed);
    runFor(1);  // the snapshot
    const float now = first->floatValue();
    ASSERT_NE(now, start);
    control("c");
    const std::optional<std::string> text = NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with(QSDProductSiteAddress() + "/")) << *text;
    control("z");
    runFor(1);
    EXPECT_EQ(first->floatValue(), start) << "Control-Z undoes";
    control("Z", NSEventModifierFlagShift);
    runFor(1);
    EXPECT_EQ(first->floatValue(), now) << "Control-Shift-Z redoes";
    control("z");
    runFor(1);
    control("v");
    runFor(1);
    EXPECT_EQ(first->floatValue(), now) << "the pasted settings";
}

// What the host view would store in the effect.
class PreferenceRecorder final : public NSObject, public QSDGenericUIDelegate {
public:
    void interfaceUpdatedParameterKeyedValue(NSObject*, int, float) override {}
    void interfaceDidUpdateInterfacePreferenceValue(NSObject*, const std::string& name, double value) override {
        stored.emplace_back(name, value);
    }
    void interfaceDidUpdateCurrentPresetToValueNamed(NSObject*, const std::string&) override {}
    std::vector<std::pair<std::string, double>> stored;
};

TEST_F(KeyboardEditorTest, TheThemeToggleStoresTheThemeShown) {
    Ref<PreferenceRecorder> recorder = make<PreferenceRecorder>();
    Ref<NSObject> hostView = ui->delegate();
    ui->setDelegate(recorder);
    ASSERT_FALSE(QSDUITheme::theme()->isDark());
    control("t");
    EXPECT_TRUE(QSDUITheme::theme()->isDark());
    control("t");
    EXPECT_FALSE(QSDUITheme::theme()->isDark());
    EXPECT_EQ(recorder->stored, (std::vector<std::pair<std::string, double>>{{"theme", 1}, {"theme", 0}}));
    ui->setDelegate(hostView);
}

TEST_F(KeyboardEditorTest, ButtonsOpenTheManualAndTheMakersPageAndSaveCopiesTheSettings) {
    const std::string page = QSDProductAddressForMetadata(ui->config()->metadata());
    ui->bookTapped();
    ui->parameterControlHasRequestedDocumentation(ui->parameterControlWithCodename("OutputGain"));
    ui->logoTapped();
    EXPECT_EQ(opened,
              (std::vector<std::string>{page + "/manual/", page + "/manual/#OutputGain", QSDMakerHomeAddress()}));
    NSPasteboard::generalPasteboard()->clearContents();
    ui->presetSaveTapped();
    EXPECT_EQ(NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString),
              ui->keyboard()->currentParametersURLEncoded());
    control("m");
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_TRUE(opened.back().ends_with("/QSDPX9_Manual.pdf")) << opened.back();
}

}  // namespace
