// The run loop on the manual clock: delayed messages, their cancellation, timers, blocks from
// other threads and the dispatch main queue.
#include <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each entry stamps the milliseconds since this object was made, rounded; a call 0.1 s after
// `start` on the manual clock records "a@100".
class Log : public NSObject {
public:
    void a() { entries.push_back("a@" + stamp()); }
    void b() { entries.push_back("b@" + stamp()); }
    // Logs the notification's name, or "nil" when called with a null object, so a test can tell
    // which argument a delayed message carried.
    void withObject(NSNotification* n) { entries.push_back("obj:" + (n ? n->name() : std::string("nil"))); }
    std::string stamp() const { return std::to_string((int)std::lround((QSDNow() - start) * 1000)); }
    NSTimeInterval start = QSDNow();
    std::vector<std::string> entries;
};

class RunLoopTest : public ::testing::Test {
protected:
    // The tests expect the manual clock to reach each due time as the loop waits, so stamps come
    // out as exact milliseconds.
    void runFor(double seconds) { loop->runUntilDate(QSDNow() + seconds); }
    // Members are built in declaration order, so the manual clock exists before `log` reads
    // `QSDNow()` for its `start`.
    QSDScopedManualClock clock;
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    Ref<Log> log = make<Log>();
};

// b is due at 0.2 s and a and b at 0.1 s. Running to 0.15 s fires only the two due at 0.1 s, in
// the order they were scheduled (a, then b). The later run fires the last b at 200.
TEST_F(RunLoopTest, DelayedMessagesRunAtTheirTimeInDueOrderThenScheduleOrder) {
    log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, b), nullptr, 0.2);
    log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, a), nullptr, 0.1);
    log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, b), nullptr, 0.1);
    runFor(0.15);
    EXPECT_EQ(log->entries, (std::vector<std::string>{"a@100", "b@100"}));
    runFor(1);
    EXPECT_EQ(log->entries.back(), "b@200");
}

TEST_F(RunLoopTest, CancellingMatchesTargetSelectorAndObjectOrEverythingOfTheTarget) {
    Ref<Log> other = make<Log>();
    Ref<NSNotification> note = NSNotification::notificationWithNameObject("note", nullptr);
    log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, a), nullptr, 0.1);
    log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, b), nullptr, 0.1);
    log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, withObject), note, 0.1);
    other->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, a), nullptr, 0.1);
    // Only `log`'s `a` with a null object is cancelled. `other` is a different target, so its `a`
    // still fires once.
    NSObject::cancelPreviousPerformRequestsWithTargetSelectorObject(log, QSD_SELECTOR(Log, a), nullptr);
    // Same selector, different object: stays.
    NSObject::cancelPreviousPerformRequestsWithTargetSelectorObject(log, QSD_SELECTOR(Log, withObject), nullptr);
    runFor(1);
    // `a` was cancelled, `b` ran at 100 and the message carrying `note` survived the null-object
    // cancel.
    EXPECT_EQ(log->entries, (std::vector<std::string>{"b@100", "obj:note"}));
    EXPECT_EQ(other->entries.size(), 1u);

    log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, a), nullptr, 0.1);
    log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, b), nullptr, 0.2);
    // Cancelling by target alone drops both new messages, so the count stays at the two entries
    // from above.
    NSObject::cancelPreviousPerformRequestsWithTarget(log);
    runFor(1);
    EXPECT_EQ(log->entries.size(), 2u);
}

// Each pass cancels the pending `a` and schedules a new one 0.5 s out, then advances 0.1 s. The
// last one is scheduled at 0.4 s, so it fires once at 0.9 s, which gives "a@900".
TEST_F(RunLoopTest, CancelAndRescheduleKeepsOneMessagePending) {
    for (int i = 0; i < 5; ++i) {
        NSObject::cancelPreviousPerformRequestsWithTargetSelectorObject(log, QSD_SELECTOR(Log, a), nullptr);
        log->performSelectorWithObjectAfterDelay(QSD_SELECTOR(Log, a), nullptr, 0.5);
        runFor(0.1);
    }
    runFor(2);
    EXPECT_EQ(log->entries, (std::vector<std::string>{"a@900"}));
}

TEST_F(RunLoopTest, RepeatingTimersFireEveryIntervalUntilInvalidatedOneShotsOnce) {
    int repeats = 0, once = 0;
    // Firing at 0.25, 0.5, 0.75 and 1.0 s gives four, so a fire due exactly at the end date of
    // `runFor` is included.
    Ref<NSTimer> timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.25, true, [&](NSTimer*) { ++repeats; });
    NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.25, false, [&](NSTimer*) { ++once; });
    runFor(1.0);
    EXPECT_EQ(repeats, 4);
    EXPECT_EQ(once, 1);
    // After invalidation a further second adds no fires, and `isValid` reports false.
    timer->invalidate();
    runFor(1.0);
    EXPECT_EQ(repeats, 4);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, ATimerInvalidatedFromItsOwnBlockStops) {
    int fired = 0;
    // Fires at 0.1, 0.2 and 0.3 s. Invalidating inside the third call stops it even though
    // `runFor(2)` leaves room for about twenty fires.
    NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.1, true, [&](NSTimer* t) {
        if (++fired == 3) t->invalidate();
    });
    runFor(2);
    EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopTest, BlocksFromOtherThreadsAndTheMainQueueRunOnTheLoopsThread) {
    std::vector<std::thread::id> threads;
    // The other thread only enqueues work. Both blocks push onto `threads` later, on the loop's
    // thread, so the vector is never touched from two threads.
    std::thread other([&] {
        loop->performBlock([&] { threads.push_back(std::this_thread::get_id()); });
        dispatch_async(dispatch_get_main_queue(), [&] { threads.push_back(std::this_thread::get_id()); });
    });
    other.join();
    // Nothing runs before the loop itself runs, even after the posting thread has finished.
    EXPECT_TRUE(threads.empty());
    runFor(0.01);
    ASSERT_EQ(threads.size(), 2u);
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(RunLoopTest, ObserversRunOncePerPassAfterTheWork) {
    std::vector<std::string> order;
    // The observer captures `order` by reference, so it is removed before `order` goes out of
    // scope.
    const auto token = loop->addObserver([&] { order.push_back("observer"); });
    loop->performBlock([&] { order.push_back("block"); });
    // A limit date of now gives a single pass without waiting. The queued block runs first and the
    // observer runs after it.
    loop->runModeBeforeDate(NSDefaultRunLoopMode, QSDNow());
    loop->removeObserver(token);
    EXPECT_EQ(order, (std::vector<std::string>{"block", "observer"}));
}

}  // namespace
