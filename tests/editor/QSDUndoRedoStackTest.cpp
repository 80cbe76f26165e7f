// The undo and redo stack: walking the history, losing the redo states, deduplication, capacity.
#include "model/QSDUndoRedoStack.h"

#include <gtest/gtest.h>

namespace {

// A snapshot mapping key 0 to 1 and key 1 to `value`. The tests tell states apart by `at(1)`.
QSDSnapshotRef snap(float value) {
    return std::make_shared<QSDParameterSnapshot>(QSDParameterSnapshot{{0, 1}, {1, value}});
}
Ref<QSDUndoRedoStack> stack(int64_t capacity = 100) {
    return make<QSDUndoRedoStack>(capacity, &QSDUndoRedoStack::snapshotsEqual);
}

// After three pushes the insertion point equals the count. `undo` answers the entry two below the
// point and lowers the point by one, and `redo` answers the entry at the point and raises it. At
// either end they answer null and the point stays put: for example, at point 1 the starting state
// cannot be undone.
TEST(QSDUndoRedoStack, UndoAndRedoWalkTheHistory) {
    auto s = stack();
    const QSDSnapshotRef s0 = snap(0), s1 = snap(1), s2 = snap(2);
    for (const auto& x : {s0, s1, s2}) s->pushNew(x);
    EXPECT_EQ(s->insertionPoint(), 3);
    EXPECT_FALSE(s->canRedo());
    struct Step {
        bool undo;
        QSDSnapshotRef returned;
        int64_t insertionPoint;
    } steps[] = {{true, s1, 2}, {true, s0, 1}, {true, nullptr, 1}, {false, s1, 2}, {false, s2, 3}, {false, nullptr, 3}};
    for (const auto& step : steps) {
        EXPECT_EQ(step.undo ? s->undo() : s->redo(), step.returned);
        EXPECT_EQ(s->insertionPoint(), step.insertionPoint);
    }
}

TEST(QSDUndoRedoStack, APushAfterUndoDropsTheRedoStates) {
    auto s = stack();
    const QSDSnapshotRef s0 = snap(0), s3 = snap(3);
    // After two undos the point is 1. The push discards everything above the point before
    // appending `s3`.
    for (const auto& x : {s0, snap(1), snap(2)}) s->pushNew(x);
    s->undo();
    s->undo();
    s->pushNew(s3);
    EXPECT_EQ(s->stack(), (std::vector<QSDSnapshotRef>{s0, s3}));
    EXPECT_EQ(s->insertionPoint(), 2);
    EXPECT_FALSE(s->canRedo());
    EXPECT_TRUE(s->canUndo());
}

TEST(QSDUndoRedoStack, EqualStatesAddNoStep) {
    auto s = stack();
    s->pushNew(snap(0));
    s->pushNew(snap(5));
    // The equal third push adds no entry. `snapshotsEqual` checks the first argument's keys
    // against the second. Extra keys in the second are ignored, but keys missing from the second
    // make the snapshots unequal.
    s->pushNew(snap(5));  // moved and moved back, or not moved at all
    EXPECT_EQ(s->stack().size(), 2u);
    EXPECT_TRUE(QSDUndoRedoStack::snapshotsEqual({{1, 2}}, {{1, 2}, {7, 9}}));  // keys only the newer has
    EXPECT_FALSE(QSDUndoRedoStack::snapshotsEqual({{1, 2}, {7, 9}}, {{1, 2}}));
}

TEST(QSDUndoRedoStack, EdgesOfAnEmptyAndASingleEntryStack) {
    auto s = stack();
    EXPECT_EQ(s->undo(), nullptr);
    EXPECT_EQ(s->insertionPoint(), 0);
    EXPECT_EQ(s->redo(), nullptr);
    // A single entry is only the starting state, so there is nothing to undo or redo.
    s->pushNew(snap(0));
    EXPECT_FALSE(s->canUndo());
    EXPECT_FALSE(s->canRedo());
    EXPECT_EQ(s->undo(), nullptr);
    EXPECT_EQ(s->insertionPoint(), 1);
}

// With capacity 4, eleven pushes keep the starting state in slot 0 plus the newest three states
// (8, 9, 10). Undoing walks back 9, 8, start, then null.
TEST(QSDUndoRedoStack, BeyondCapacityTheStartingStateStaysAndTheOldestStepGoes) {
    auto s = stack(4);
    const QSDSnapshotRef start = snap(0);
    s->pushNew(start);
    for (int i = 1; i <= 10; ++i) s->pushNew(snap((float)i));
    ASSERT_EQ(s->stack().size(), 4u);
    EXPECT_EQ(s->stack()[0], start);
    EXPECT_EQ(s->stack()[1]->at(1), 8.0f);
    EXPECT_EQ(s->insertionPoint(), 4);
    EXPECT_EQ(s->undo()->at(1), 9.0f);
    EXPECT_EQ(s->undo()->at(1), 8.0f);
    EXPECT_EQ(s->undo(), start);
    EXPECT_EQ(s->undo(), nullptr);
}

}  // namespace
