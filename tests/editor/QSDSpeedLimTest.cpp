// The call throttle on the manual clock: requests at chosen instants, calls recorded with the
// time they arrived.
#include "drawing/QSDSpeedLim.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records each `refresh` as the seconds since this object was made. `start` is read at
// construction, so it counts on whichever clock is installed at that moment.
class Recorder : public NSObject {
public:
    void refresh() { calls.push_back(QSDNow() - start); }
    NSTimeInterval start = QSDNow();
    std::vector<double> calls;
};

class SpeedLimTest : public ::testing::Test {
protected:
    // Runs the main run loop up to `t` seconds after the start, then sends one request.
    void requestAt(double t, double limit) {
        runUntil(t);
        throttle->fireWithLimitTargetSelector(limit, target, QSD_SELECTOR(Recorder, refresh));
    }
    void runUntil(double t) { NSRunLoop::currentRunLoop()->runUntilDate(target->start + t); }

    // Members initialise in declaration order, so the manual clock is in place before `target`
    // reads `start`. Otherwise the recorded times would mix clocks.
    QSDScopedManualClock clock{5000.0};
    Ref<QSDSpeedLim> throttle = make<QSDSpeedLim>();
    Ref<Recorder> target = make<Recorder>();
};

// Requests at 0, 5 ms and 10 ms under a 0.01666 s limit give two calls. The first runs at once;
// the other two collapse into one trailing call at 0.01666.
TEST_F(SpeedLimTest, BurstGivesOneImmediateAndOneTrailingCallAtTheIntervalsEnd) {
    for (double t : {0.0, 0.005, 0.010}) requestAt(t, 0.01666);
    runUntil(1.0);
    ASSERT_EQ(target->calls.size(), 2u);
    EXPECT_DOUBLE_EQ(target->calls[0], 0.0);
    EXPECT_NEAR(target->calls[1], 0.01666, 1e-9);
}

// With a 1 s limit and no trailing call, the requests at 0.3 and 0.9 fall inside the first
// interval and vanish. The request at 1.2 falls after it and runs immediately.
TEST_F(SpeedLimTest, WithoutTrailingRequestsInsideTheIntervalAreDropped) {
    throttle->setTrailing(false);
    for (double t : {0.0, 0.3, 0.9, 1.2}) requestAt(t, 1.0);
    runUntil(3.0);
    ASSERT_EQ(target->calls.size(), 2u);
    EXPECT_DOUBLE_EQ(target->calls[0], 0.0);
    EXPECT_NEAR(target->calls[1], 1.2, 1e-9);
}

TEST_F(SpeedLimTest, AfterATrailingCallTheNextOneIsDueAnIntervalLater) {
    requestAt(0.0, 0.01666);
    requestAt(0.004, 0.01666);  // trailing call at T = 0.01666
    // The request at 0.02166 falls inside the interval that began with the trailing call at
    // 0.01666. It is therefore deferred to 0.03332.
    requestAt(0.01666 + 0.005, 0.01666);
    runUntil(1.0);
    ASSERT_EQ(target->calls.size(), 3u);
    EXPECT_NEAR(target->calls[1], 0.01666, 1e-9);
    EXPECT_NEAR(target->calls[2], 2 * 0.01666, 1e-9);
}

// The request at 0.5 lands on the trailing call's instant. It starts a new interval rather than
// running alongside that call, so the calls come at 0, 0.5 and 1.0.
TEST_F(SpeedLimTest, ARequestAtTheInstantTheTrailingCallRunsDoesNotCallTwice) {
    requestAt(0.0, 0.5);
    requestAt(0.1, 0.5);
    requestAt(0.5, 0.5);
    runUntil(2.0);
    EXPECT_EQ(target->calls, (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST_F(SpeedLimTest, ThePendingCallKeepsItsTargetAliveUntilItRuns) {
    Weak<Recorder> weak = target.get();
    // `start` is copied because `target` is cleared below, and `runUntil` reads `target->start`.
    const NSTimeInterval start = target->start;
    requestAt(0.0, 1.0);
    requestAt(0.5, 1.0);
    target = nullptr;
    ASSERT_TRUE(weak) << "the run loop keeps the target of the pending call";
    NSRunLoop::currentRunLoop()->runUntilDate(start + 0.9);
    ASSERT_TRUE(weak);
    EXPECT_EQ(weak->calls.size(), 1u);
    NSRunLoop::currentRunLoop()->runUntilDate(start + 2.0);
    EXPECT_FALSE(weak) << "released once the trailing call has been made";
}

// Two throttles share no state, so each makes its own immediate call at 0 to the same target.
TEST_F(SpeedLimTest, EachThrottleCountsItsOwnCalls) {
    Ref<QSDSpeedLim> other = make<QSDSpeedLim>();
    other->setTrailing(false);
    requestAt(0.0, 1.0);
    other->fireWithLimitTargetSelector(1.0, target, QSD_SELECTOR(Recorder, refresh));
    runUntil(2.0);
    EXPECT_EQ(target->calls, (std::vector<double>{0.0, 0.0}));
}

}  // namespace
