// QSDUndoRedoStack: the editor's history of parameter states, oldest first, with an insertion
// point between the undoable and the redoable part. Entry insertionPoint - 1 is the current state;
// the first entry is the state at editor start, which undo never leaves.
//
// Beyond maxCapacity entries the oldest state after the first is dropped, so a long session keeps
// its starting state and the latest maxCapacity - 1 steps instead of growing without bound.
//
// Threads: main thread only.
#pragma once
#include <Foundation/NSObject.h>

#include <functional>
#include <map>
#include <memory>

// Parameter id to value, every parameter of the configuration.
using QSDParameterSnapshot = std::map<int64_t, float>;
using QSDSnapshotRef = std::shared_ptr<const QSDParameterSnapshot>;

class QSDUndoRedoStack final : public NSObject {
public:
    // YES when the newer snapshot equals the older one.
    using Dedup = std::function<bool(const QSDParameterSnapshot& older, const QSDParameterSnapshot& newer)>;
    QSDUndoRedoStack(int64_t capacity, Dedup dedup);

    // The editor's equality test: every key of the older snapshot maps to an equal number in the
    // newer one (keys only the newer one has are not compared).
    static bool snapshotsEqual(const QSDParameterSnapshot& older, const QSDParameterSnapshot& newer);

    void pushNew(QSDSnapshotRef snapshot);
    QSDSnapshotRef undo();  // null when there is nothing to undo
    QSDSnapshotRef redo();  // null when there is nothing to redo
    bool canUndo() const { return _insertionPoint >= 2 && _stack.size() > 1; }
    bool canRedo() const { return _insertionPoint < (int64_t)_stack.size(); }

    int64_t locks() const { return _locks; }
    void setLocks(int64_t locks) { _locks = locks; }
    int64_t insertionPoint() const { return _insertionPoint; }
    int64_t maxCapacity() const { return _maxCapacity; }
    const std::vector<QSDSnapshotRef>& stack() const { return _stack; }

private:
    int64_t _maxCapacity;
    Dedup _dedup;
    std::vector<QSDSnapshotRef> _stack;
    int64_t _insertionPoint = 0;
    int64_t _locks = 0;
};
