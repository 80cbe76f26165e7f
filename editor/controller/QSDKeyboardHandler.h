// QSDKeyboardHandler: the editor's keyboard and its history. It owns the undo and redo stack and
// applies the snapshots that undo and redo hand back (they are also the preset bar's undo and redo
// buttons' actions). The controller offers it every key event it receives as first responder and
// clears its typed-number buffer whenever an interaction with a control begins or ends.
//
// Ownership: the configuration and the controller are weak (the controller owns the handler).
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSEvent.h>

#include <string>

#include "model/QSDConfig.h"
#include "model/QSDUndoRedoStack.h"

class QSDGenericUI;

class QSDKeyboardHandler final : public NSObject {
public:
    static constexpr int64_t kUndoCapacity = 100;

    QSDKeyboardHandler();

    QSDConfig* config() const { return _config.get(); }
    void setConfig(QSDConfig* config) { _config = config; }
    QSDGenericUI* ui() const;
    void setUi(QSDGenericUI* ui);
    QSDUndoRedoStack* undoRedoStack() const { return _undoRedoStack.get(); }

    // Key events: answers whether it handled one (the controller passes the others on).
    bool handleKeyDownEvent(NSEvent* event);
    bool handlePerformKeyEquivalent(NSEvent* event);

    const std::string& numberBuffer() const { return _numberBuffer; }
    void clearNumberBuffer() { _numberBuffer.clear(); }

    // Steps back or forward through the history and applies that state: every parameter is set
    // through the controller while the stack is locked, so applying it records no new state.
    bool keyboardShortcutUndo();
    bool keyboardShortcutRedo();

private:
    void applySnapshot(const QSDSnapshotRef& snapshot);

    std::string _numberBuffer;
    Weak<QSDConfig> _config;
    Weak<NSObject> _ui;  // a QSDGenericUI
    Ref<QSDUndoRedoStack> _undoRedoStack;
};
