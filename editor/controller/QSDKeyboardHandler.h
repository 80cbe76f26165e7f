// QSDKeyboardHandler: the editor's keyboard. The controller hands it every key event it gets as
// first responder (key downs and key equivalents); an event it does not handle goes on to the
// rest of the responder chain (the host may want it).
//
// - Typing a number into the focused control: a "-" first, digits with at most one ".", and an
//   optional final "k" (times 1000), shown on the control while typed; Return or keypad Enter
//   commits it ("12.5k" gives 12500), Delete removes the last character. Return on a two-state
//   control toggles it instead.
// - Tab and Shift-Tab (and the key left of 1, backwards) move the focus through the configuration's
//   tab order, among the panel that shows (the advanced drawer's controls while it is open, else
//   the main ones), skipping disabled controls and wrapping round. With the effect switched off
//   they remove the focus. A focused control outside the tab order (the preset chooser) moves to
//   the first control in the order (the last one backwards). Without a tab order (absent or
//   empty) Tab is not handled and the focus stays.
// - Escape removes the focus, or with no focus closes the drawers.
// - The arrows step the focused control: Shift coarse, Command (Control on Linux) fine.
// - Command shortcuts (Control on Linux; Control itself, the Super key, makes none): N nothing,
//   R the first preset, C and V copy and paste the settings text, Z undo, Y and Shift-Z redo, M
//   the manual, A the advanced drawer, T the theme, O the effect on or off, P the presets drawer.
//
// Settings text (QSDSettingsText.h): copying writes every parameter but the master switch that
// differs from its initial value. Pasting a settings address resets every parameter (the master
// switch too) to its initial value, except those marked "x" (under their short name or codename),
// then sets each named one to its value clamped to the parameter's range; a text that is not an
// address changes nothing and is logged.
//
// Ownership: the handler owns the undo stack; the configuration and the controller are weak
// (the controller owns the handler).
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSEvent.h>

#include <map>
#include <string>

#include "controller/QSDKeyboardHandlerController.h"
#include "model/QSDConfig.h"
#include "model/QSDUndoRedoStack.h"

class NSWindow;

class QSDKeyboardHandler final : public NSObject {
public:
    static constexpr int64_t kUndoCapacity = 100;

    QSDKeyboardHandler();

    bool handleKeyDownEvent(NSEvent* event);
    bool handlePerformKeyEquivalent(NSEvent* event);
    // Modifier changes need nothing.
    void handleFlagsChangedWindow(NSEvent*, NSWindow*) {}
    // The controller calls it whenever an interaction with a control begins or ends.
    void clearNumberBuffer() { _numberBuffer.clear(); }
    const std::string& numberBuffer() const { return _numberBuffer; }
    // The control Tab moves to from `control` (none: no focus) in `direction` (+1 or -1), or none.
    QSDParameterControl* adjacentParameterControlDirection(QSDParameterControl* control, int direction);

    // Shortcuts; each answers whether it handled the key. Undo and redo are also the preset bar's
    // buttons' actions.
    bool keyboardShortcutToggleNumericDisplay() { return true; }
    bool keyboardShortcutRefreshInitialParameterValues();
    bool keyboardShortcutHandlePaste();
    bool keyboardShortcutHandleCopy();
    bool keyboardShortcutUndo();
    bool keyboardShortcutRedo();
    bool keyboardShortcutOpenManual();
    bool keyboardShortcutToggleAdvancedDrawer();
    bool keyboardShortcutToggleTheme();
    bool keyboardShortcutTogglePower();
    bool keyboardShortcutTogglePresetDrawer();

    // The plug-in's page on the product site (also the base of the online manual's address).
    std::string baseURLForPluginVersion() const;
    std::string currentParametersURLEncoded() const;
    // Answers whether the text was taken as a settings address.
    bool applyURLEncodedPreset(const std::string& text);

    QSDUndoRedoStack* undoRedoStack() const { return _undoRedoStack.get(); }
    QSDConfig* config() const { return _config.get(); }
    void setConfig(QSDConfig* config) { _config = config; }
    // The controller, which adopts QSDKeyboardHandlerController.
    NSObject* ui() const { return _ui.get(); }
    void setUi(NSObject* ui) { _ui = ui; }

private:
    QSDKeyboardHandlerController* controller() const;
    QSDParameterControl* focusedControl() const;
    bool appendToNumberBuffer(const std::string& text);
    bool deleteLastCharacterInNumberBuffer();
    bool sendCompletedNumberBuffer();
    bool tabToNextControlWithDirection(int direction);
    bool escapeFocusedControl();
    bool applySnapshot(QSDSnapshotRef snapshot);

    std::map<std::string, bool (QSDKeyboardHandler::*)()> _cmdShortcutMap;
    std::string _numberBuffer;
    Weak<QSDConfig> _config;
    Weak<NSObject> _ui;
    Ref<QSDUndoRedoStack> _undoRedoStack;
};
