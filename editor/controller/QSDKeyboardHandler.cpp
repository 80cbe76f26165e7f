#include "controller/QSDKeyboardHandler.h"

#include "controller/QSDGenericUI.h"

QSDKeyboardHandler::QSDKeyboardHandler()
    : _undoRedoStack(make<QSDUndoRedoStack>(kUndoCapacity, &QSDUndoRedoStack::snapshotsEqual)) {}

QSDGenericUI* QSDKeyboardHandler::ui() const { return dynamic_cast<QSDGenericUI*>(_ui.get()); }

void QSDKeyboardHandler::setUi(QSDGenericUI* ui) { _ui = ui; }

bool QSDKeyboardHandler::handleKeyDownEvent(NSEvent*) { return false; }

bool QSDKeyboardHandler::handlePerformKeyEquivalent(NSEvent*) { return false; }

bool QSDKeyboardHandler::keyboardShortcutUndo() {
    applySnapshot(_undoRedoStack->undo());
    return true;
}

bool QSDKeyboardHandler::keyboardShortcutRedo() {
    applySnapshot(_undoRedoStack->redo());
    return true;
}

void QSDKeyboardHandler::applySnapshot(const QSDSnapshotRef& snapshot) {
    QSDGenericUI* controller = ui();
    if (!controller) return;
    controller->syncUndoRedoButtonsToStackState();
    QSDConfig* configuration = config();
    if (!snapshot || !configuration) return;
    _undoRedoStack->setLocks(1);
    for (const auto& [pid, value] : *snapshot)
        if (QSDParameter* parameter = configuration->parameterForPid(pid))
            controller->notifyParameterUpdatedTo(parameter, value);
    _undoRedoStack->setLocks(0);
}
