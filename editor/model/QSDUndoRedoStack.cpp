/*
 * Keeps the editor's history as a vector of shared snapshots and an insertion point. pushNew drops
 * the redoable tail and appends. undo and redo move the point and return the state to apply.
 * Trimming removes the second entry, so the first one stays.
 */
#include "model/QSDUndoRedoStack.h"

#include <algorithm>

QSDUndoRedoStack::QSDUndoRedoStack(int64_t capacity, Dedup dedup) : _maxCapacity(capacity), _dedup(std::move(dedup)) {
    _stack.reserve((size_t)std::max<int64_t>(capacity, 0));
}

bool QSDUndoRedoStack::snapshotsEqual(const QSDParameterSnapshot& older, const QSDParameterSnapshot& newer) {
    for (const auto& [pid, value] : older) {
        const auto found = newer.find(pid);
        if (found == newer.end() || !(found->second == value)) return false;
    }
    return true;
}

void QSDUndoRedoStack::pushNew(QSDSnapshotRef snapshot) {
    if (!snapshot) return;
    // A snapshot that the dedup test finds equal to the current state is ignored, and the redoable
    // tail survives.
    if (_insertionPoint > 0 && _dedup && _dedup(*_stack[(size_t)_insertionPoint - 1], *snapshot)) return;
    _stack.erase(_stack.begin() + _insertionPoint, _stack.end());  // the redoable states go
    _stack.push_back(std::move(snapshot));
    ++_insertionPoint;
    // With capacity 3 and entries A, B, C, pushing D drops B, which leaves A, C, D with the point
    // at 3. Capacities below 2 never trim.
    if (_maxCapacity >= 2 && (int64_t)_stack.size() > _maxCapacity) {
        _stack.erase(_stack.begin() + 1);
        --_insertionPoint;
    }
}

QSDSnapshotRef QSDUndoRedoStack::undo() {
    const int64_t old = _insertionPoint;
    _insertionPoint = std::max<int64_t>(old - 1, 0);
    if (old >= 2 && _stack.size() > 1) return _stack[(size_t)_insertionPoint - 1];
    // Undoing at the first state, or on an empty stack, puts the point back at 1 (0 when empty)
    // and returns null.
    _insertionPoint = _stack.empty() ? 0 : 1;
    return nullptr;
}

QSDSnapshotRef QSDUndoRedoStack::redo() {
    if (_insertionPoint >= (int64_t)_stack.size()) return nullptr;
    return _stack[(size_t)_insertionPoint++];
}
