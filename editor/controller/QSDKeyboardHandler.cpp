/*
 * Turns key presses in the editor into requests to its controller. Digits, ".", "-" and "k" gather
 * in a number buffer shown as transient text on the focused control until Return (or Tab on the
 * way out) commits it; Tab, Shift-Tab and the grave key walk the configuration's tab order, Escape
 * drops focus or closes drawers, numeric-pad arrows step the focused control, and Command
 * shortcuts dispatch through a table. The controller is reached only through _ui, parameters come
 * from _config, and undo and redo replay snapshots from the handler's own stack with recording
 * locked.
 */
#include "controller/QSDKeyboardHandler.h"

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSWorkspace.h>
#include <AppKit/QSDKeyCodes.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/QSDLog.h>

#include <algorithm>
#include <cmath>

#include "controls/QSDParameterControl.h"
#include "drawing/QSDBundleResources.h"
#include "drawing/QSDUITheme.h"
#include "model/QSDProductAddress.h"
#include "model/QSDSettingsText.h"
#include "panels/QSDPresetBar.h"

namespace {

// A key whose text is found in this run joins the number buffer; the search is for a substring, so
// multi-character text such as "12" also matches.
constexpr std::string_view numberCharacters = ".0123456789";

// The first character of UTF-8 text as a code point (0 for none or a malformed one).
char32_t firstCharacter(const std::string& text) {
    if (text.empty()) return 0;
    const auto c = (unsigned char)text[0];
    if (c < 0x80) return c;
    const int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || text.size() < (size_t)length) return 0;
    char32_t code = c & (0x7F >> length);
    for (int i = 1; i < length; ++i) code = code << 6 | ((unsigned char)text[(size_t)i] & 0x3F);
    return code;
}

bool hasDigit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Keys are the characters ignoring modifiers, which keep Shift, so Command-Shift-Z arrives as "Z"
// and, like Command-Y, redoes. The undo stack holds kUndoCapacity snapshots and compares them with
// snapshotsEqual.
QSDKeyboardHandler::QSDKeyboardHandler()
    : _cmdShortcutMap{
          {"n", &QSDKeyboardHandler::keyboardShortcutToggleNumericDisplay},
          {"r", &QSDKeyboardHandler::keyboardShortcutRefreshInitialParameterValues},
          {"v", &QSDKeyboardHandler::keyboardShortcutHandlePaste},
          {"c", &QSDKeyboardHandler::keyboardShortcutHandleCopy},
          {"z", &QSDKeyboardHandler::keyboardShortcutUndo},
          {"y", &QSDKeyboardHandler::keyboardShortcutRedo},
          {"Z", &QSDKeyboardHandler::keyboardShortcutRedo},
          {"m", &QSDKeyboardHandler::keyboardShortcutOpenManual},
          {"a", &QSDKeyboardHandler::keyboardShortcutToggleAdvancedDrawer},
          {"t", &QSDKeyboardHandler::keyboardShortcutToggleTheme},
          {"o", &QSDKeyboardHandler::keyboardShortcutTogglePower},
          {"p", &QSDKeyboardHandler::keyboardShortcutTogglePresetDrawer},
      },
      _undoRedoStack(make<QSDUndoRedoStack>(kUndoCapacity, QSDUndoRedoStack::snapshotsEqual)) {}

// Null when _ui is gone or is not a controller; every caller checks for that.
QSDKeyboardHandlerController* QSDKeyboardHandler::controller() const {
    return dynamic_cast<QSDKeyboardHandlerController*>(_ui.get());
}

QSDParameterControl* QSDKeyboardHandler::focusedControl() const {
    QSDKeyboardHandlerController* ui = controller();
    return ui ? ui->focusedControl() : nullptr;
}

// ---- Keys ----

bool QSDKeyboardHandler::handleKeyDownEvent(NSEvent* event) {
    // The order of tests matters: a "-" counts only as the first character, and text keys are
    // tried before key codes. Answering false leaves the event to the host. Typing -, 2, k fills
    // the buffer with "-2k".
    const std::string& chars = event->charactersIgnoringModifiers();
    if (chars == "-" && _numberBuffer.empty()) return appendToNumberBuffer(chars);
    if (chars == "k") return appendToNumberBuffer(chars);
    if (!chars.empty() && numberCharacters.find(chars) != std::string_view::npos) return appendToNumberBuffer(chars);
    switch (event->keyCode()) {
        case kVK_Return:
        case kVK_ANSI_KeypadEnter:
            return sendCompletedNumberBuffer();
        case kVK_Tab:
            // Shift-Tab and the grave key walk the tab order backwards.
            return tabToNextControlWithDirection((event->modifierFlags() & NSEventModifierFlagShift) ? -1 : 1);
        case kVK_ANSI_Grave:
            return tabToNextControlWithDirection(-1);
        case kVK_Delete:
            return deleteLastCharacterInNumberBuffer();
        case kVK_Escape:
            return escapeFocusedControl();
        default:
            return false;  // a "-" after the first character ends up here too
    }
}

bool QSDKeyboardHandler::handlePerformKeyEquivalent(NSEvent* event) {
    const std::string& chars = event->charactersIgnoringModifiers();
    if (chars.empty()) return false;
    const NSEventModifierFlags flags = event->modifierFlags();
    // Arrow keys carry the numeric-pad flag. Shift wins over Command, so Shift-Command-arrow is
    // coarse; the arrow's code point goes to the control as its key.
    if (flags & NSEventModifierFlagNumericPad) {
        const char32_t key = firstCharacter(chars);
        if (key < QSDUpArrowKey || key > QSDRightArrowKey) return false;
        const QSDGranularity granularity = (flags & NSEventModifierFlagShift)     ? QSDGranularityCoarse
                                           : (flags & NSEventModifierFlagCommand) ? QSDGranularityFine
                                                                                  : QSDGranularityNormal;
        QSDParameterControl* focused = focusedControl();
        return focused && focused->incrementWithArrowGranularity((uint16_t)key, granularity);
    }
    // Control-Command combinations are left to the host, and a character missing from the table
    // answers false.
    if ((flags & NSEventModifierFlagCommand) && !(flags & NSEventModifierFlagControl)) {
        const auto shortcut = _cmdShortcutMap.find(chars);
        if (shortcut == _cmdShortcutMap.end()) return false;
        Ref<QSDKeyboardHandler> keep(this);  // a shortcut may close the editor
        return (this->*shortcut->second)();
    }
    return false;
}

// ---- Typed numbers ----

bool QSDKeyboardHandler::appendToNumberBuffer(const std::string& text) {
    // Refusals answer false so the key goes to the host: nothing follows a "k", a second "." is
    // refused, and "k" needs a digit before it. So 1 . 5 k gives "1.5k" and a further 0 is
    // refused. The buffer grows even with no focused control.
    if (!_numberBuffer.empty() && _numberBuffer.back() == 'k') return false;
    if (text.find('.') != std::string::npos && _numberBuffer.find('.') != std::string::npos) return false;
    // "k" multiplies a number: alone (or after a bare "-") it would commit 0.
    if (text == "k" && !hasDigit(_numberBuffer)) return false;
    _numberBuffer += text;
    if (QSDParameterControl* focused = focusedControl()) focused->setTransientStringValue(_numberBuffer);
    return true;
}

bool QSDKeyboardHandler::deleteLastCharacterInNumberBuffer() {
    if (_numberBuffer.empty()) return false;  // the host may use the key
    _numberBuffer.pop_back();
    if (QSDParameterControl* focused = focusedControl()) focused->setTransientStringValue(_numberBuffer);
    return true;
}

// A focused switch toggles and the buffer is left untouched. Otherwise the typed text is committed
// to the focused control, or dropped if none; an empty buffer still consumes the key.
bool QSDKeyboardHandler::sendCompletedNumberBuffer() {
    QSDParameterControl* focused = focusedControl();
    if (focused && focused->toggleBooleanControl()) return true;
    if (_numberBuffer.empty()) return true;
    const std::string typed = std::move(_numberBuffer);
    // A moved-from string is valid but unspecified, so it is cleared explicitly.
    _numberBuffer.clear();
    if (focused) focused->setStringValue(typed);
    return true;
}

// ---- Focus ----

bool QSDKeyboardHandler::tabToNextControlWithDirection(int direction) {
    QSDKeyboardHandlerController* ui = controller();
    QSDConfig* config = _config.get();
    // Without a tab order the key is left to the host (and the focus where it is).
    if (!ui || !config || !config->metadata() || !config->metadata()->tabOrder() ||
        config->metadata()->tabOrder()->empty())
        return false;
    // The Ref keeps the focused control alive while its value is set and the focus moves.
    Ref<QSDParameterControl> focused = ui->focusedControl();
    // A typed number is committed on the way out; Tab never toggles a switch (Return does).
    if (focused && focused->acceptsTransientStringBuffers() && !_numberBuffer.empty()) {
        const std::string typed = std::move(_numberBuffer);
        _numberBuffer.clear();
        focused->setStringValue(typed);
    }
    Ref<QSDParameterControl> target = adjacentParameterControlDirection(focused, direction);
    ui->bringParameterControlIntoFocus(target);
    // Cleared in every case, so a number typed on a control that does not accept transient buffers
    // is dropped rather than sent.
    _numberBuffer.clear();
    return true;
}

// Answers what hideAllDrawers answers, so Escape with no focus and no open drawer goes to the
// host.
bool QSDKeyboardHandler::escapeFocusedControl() {
    _numberBuffer.clear();
    QSDKeyboardHandlerController* ui = controller();
    if (!ui) return false;
    if (ui->focusedControl()) {
        ui->bringParameterControlIntoFocus(nullptr);
        return true;
    }
    return ui->hideAllDrawers();
}

QSDParameterControl* QSDKeyboardHandler::adjacentParameterControlDirection(QSDParameterControl* control,
                                                                           int direction) {
    QSDKeyboardHandlerController* ui = controller();
    QSDConfig* config = _config.get();
    if (!ui || !config || !config->metadata()) return nullptr;
    // Tab stays on the panel that shows: advanced controls while the advanced drawer is open,
    // normal ones otherwise.
    const QSDClumpType wanted = ui->isAdvancedDrawerVisible() ? QSDClumpTypeAdvanced : QSDClumpTypeNormal;
    auto qualifies = [wanted](QSDParameterControl* c) {
        return c && c->parameter() && c->parameter()->clump() && c->parameter()->clump()->clumpType() == wanted;
    };
    auto disabled = [](QSDParameterControl* c) { return c->primaryControl() && c->primaryControl()->isDisabled(); };
    // With the master switch off there is no target, and tabToNextControlWithDirection then clears
    // the focus.
    if (!ui->isProcessing()) return nullptr;
    const std::optional<std::vector<std::string>>& order = config->metadata()->tabOrder();
    if (!order || order->empty()) return nullptr;
    const auto size = (std::ptrdiff_t)order->size();
    const std::ptrdiff_t step = direction > 0 ? 1 : -1;
    const std::optional<std::string> name =
        control && control->parameter() ? control->parameter()->codesafeName() : std::nullopt;
    const bool inOrder = name && std::find(order->begin(), order->end(), *name) != order->end();
    if (inOrder) {
        // After the focused name, cyclically, the first usable control; meeting the name again
        // ends the walk.
        const std::ptrdiff_t at = std::find(order->begin(), order->end(), *name) - order->begin();
        // Example with order a, b, c, d, focus on c (at 2) and Shift-Tab: k = 1 gives b, k = 2
        // gives a, k = 3 gives ((2 - 3) % 4 + 4) % 4 = 3, that is d, and k = 4 reaches c and
        // stops. Adding size keeps the negative remainder of % in range.
        for (std::ptrdiff_t k = 1; k <= size; ++k) {
            const std::string& next = (*order)[(size_t)(((at + step * k) % size + size) % size)];
            if (next == *name) break;
            QSDParameterControl* candidate = ui->parameterControlWithCodename(next);
            if (qualifies(candidate) && !disabled(candidate)) return candidate;
        }
        return nullptr;
    }
    // No focus: the first control of the order on the panel that shows (even a disabled one). A
    // focused control outside the order (the preset chooser) walks the order as Tab does, from its
    // start, or from its end when going backwards.
    const bool walking = control != nullptr;
    for (std::ptrdiff_t k = 0; k < size; ++k) {
        const std::string& next = (*order)[(size_t)(walking && step < 0 ? size - 1 - k : k)];
        QSDParameterControl* candidate = ui->parameterControlWithCodename(next);
        if (qualifies(candidate) && !(walking && disabled(candidate))) return candidate;
    }
    if (walking) return nullptr;
    // Nothing on the shown panel qualified: the first name's control is returned whatever its
    // panel, or null if no control has that name.
    return ui->parameterControlWithCodename(order->front());
}

// ---- Shortcuts ----

bool QSDKeyboardHandler::keyboardShortcutRefreshInitialParameterValues() {
    // Sets the preset chooser to 0 and applies it through presetUpdated as a choice would; the Ref
    // keeps the chooser alive across that call. Always answers true.
    QSDKeyboardHandlerController* ui = controller();
    QSDPresetBar* bar = ui ? ui->presetBar() : nullptr;
    if (bar && bar->presetControl()) {
        Ref<QSDParameterControl> chooser(bar->presetControl());
        chooser->setFloatValue(0);
        ui->presetUpdated(chooser);
    }
    return true;
}

bool QSDKeyboardHandler::keyboardShortcutUndo() { return applySnapshot(_undoRedoStack->undo()); }
bool QSDKeyboardHandler::keyboardShortcutRedo() { return applySnapshot(_undoRedoStack->redo()); }

// The buttons are synced first, even for a null snapshot. Each value goes through
// notifyParameterUpdatedTo, so the effect and the remembered values follow; a pid the
// configuration does not know is skipped.
bool QSDKeyboardHandler::applySnapshot(QSDSnapshotRef snapshot) {
    QSDKeyboardHandlerController* ui = controller();
    if (!ui) return true;
    ui->syncUndoRedoButtonsToStackState();
    QSDConfig* config = _config.get();
    if (!snapshot || !config) return true;
    // Applying a snapshot must not record one.
    _undoRedoStack->setLocks(1);
    for (const auto& [pid, value] : *snapshot)
        if (QSDParameter* parameter = config->parameterForPid(pid)) ui->notifyParameterUpdatedTo(parameter, value);
    _undoRedoStack->setLocks(0);
    return true;
}

bool QSDKeyboardHandler::keyboardShortcutOpenManual() {
    QSDConfig* config = _config.get();
    // Looks for the class prefix followed by "_Manual" as a PDF in the theme's resource bundle;
    // with no prefix or no file nothing opens, yet the key is still taken.
    if (!config || !config->metadata() || !config->metadata()->classPrefix()) return true;
    const std::string path =
        QSDBundleResourcePath(QSDUITheme::resourceBundle(), *config->metadata()->classPrefix() + "_Manual", "pdf");
    if (!path.empty()) NSWorkspace::sharedWorkspace()->openFile(path);
    return true;
}

bool QSDKeyboardHandler::keyboardShortcutToggleAdvancedDrawer() {
    QSDKeyboardHandlerController* ui = controller();
    return ui && ui->toggleAdvancedDrawer();
}

bool QSDKeyboardHandler::keyboardShortcutToggleTheme() {
    if (QSDKeyboardHandlerController* ui = controller()) ui->toggleUITheme();
    return true;
}

// Parameter 0 is the one toggled: set to 0 while processing, else to 1, through the same path as a
// control change.
bool QSDKeyboardHandler::keyboardShortcutTogglePower() {
    QSDKeyboardHandlerController* ui = controller();
    QSDConfig* config = _config.get();
    if (ui && config)
        if (QSDParameter* master = config->parameterForPid(0))
            ui->notifyParameterUpdatedTo(master, ui->isProcessing() ? 0 : 1);
    return true;
}

bool QSDKeyboardHandler::keyboardShortcutTogglePresetDrawer() {
    QSDKeyboardHandlerController* ui = controller();
    return ui && ui->togglePresetsDrawer();
}

// ---- Settings text ----

std::string QSDKeyboardHandler::baseURLForPluginVersion() const {
    QSDConfig* config = _config.get();
    return QSDProductAddressForMetadata(config ? config->metadata() : nullptr);
}

// Lists only parameters whose control differs from the initial value, skipping pid 0 and
// preferring the minimal name over the codesafe one; a parameter with neither name is left out.
std::string QSDKeyboardHandler::currentParametersURLEncoded() const {
    std::vector<QSDSettingsItem> items;
    if (QSDKeyboardHandlerController* ui = controller()) {
        for (const Ref<QSDParameterControl>& control : ui->parameterControls()) {
            QSDParameter* p = control->parameter();
            if (!p || p->pid() == 0) continue;
            const float value = control->floatValue();
            // A NaN on either side counts as a difference.
            if (value == p->initialValue()) continue;
            const std::optional<std::string>& name = p->minimalName() ? p->minimalName() : p->codesafeName();
            if (name) items.push_back({*name, value});
        }
    }
    return QSDSettingsTextWithItems(baseURLForPluginVersion(), items);
}

bool QSDKeyboardHandler::keyboardShortcutHandleCopy() {
    NSPasteboard* pasteboard = NSPasteboard::generalPasteboard();
    pasteboard->clearContents();
    pasteboard->setStringForType(currentParametersURLEncoded(), NSPasteboardTypeString);
    return true;
}

// Without text the shortcut answers false, so the key is left to the host.
bool QSDKeyboardHandler::keyboardShortcutHandlePaste() {
    const std::optional<std::string> text = NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString);
    if (!text) {
        NSLog(CFSTR("Paste: the pasteboard holds no text; no setting changed."));
        return false;
    }
    return applyURLEncodedPreset(*text);
}

// The text's entries map names to optional values. A name with no value keeps its parameter as it
// is; a name with a value sets the parameter of that codename, clamped. Every other parameter goes
// back to its initial value. Example: gain 3 with range 0 to 2 and mix without a value give gain
// 2, mix unchanged, the rest reset.
bool QSDKeyboardHandler::applyURLEncodedPreset(const std::string& text) {
    const std::optional<QSDPastedSettings> settings = QSDPastedSettingsFromText(text);
    if (!settings) {
        NSLog(CFSTR("Paste: the text is not a settings address; no setting changed."));
        return false;
    }
    QSDKeyboardHandlerController* ui = controller();
    QSDConfig* config = _config.get();
    if (!ui || !config) return true;
    auto kept = [&](const std::optional<std::string>& name) {
        if (!name) return false;
        const auto item = settings->find(*name);
        return item != settings->end() && !item->second;
    };
    // Each parameter's new value: its initial value unless kept, then the pasted one (clamped to
    // its range: values come from anyone's text).
    std::map<QSDParameter*, float> wanted;
    // A copy: applying a value may change the controller's list.
    const std::vector<Ref<QSDParameterControl>> controls = ui->parameterControls();
    for (const Ref<QSDParameterControl>& control : controls) {
        QSDParameter* p = control->parameter();
        if (p && !kept(p->minimalName()) && !kept(p->codesafeName())) wanted[p] = p->initialValue();
    }
    for (const auto& [name, value] : *settings) {
        QSDParameter* p = value ? config->parameterForCodename(name) : nullptr;
        if (p) wanted[p] = std::clamp(*value, p->minValue(), p->maxValue());
    }
    // Sent in the controls' order, each parameter once.
    for (const Ref<QSDParameterControl>& control : controls) {
        const auto entry = wanted.find(control->parameter());
        if (entry == wanted.end()) continue;
        ui->notifyParameterUpdatedTo(entry->first, entry->second);
        wanted.erase(entry);
    }
    // Parameters with a pasted value but no control follow last, in the map's pointer order.
    for (const auto& [parameter, value] : wanted) ui->notifyParameterUpdatedTo(parameter, value);
    return true;
}
