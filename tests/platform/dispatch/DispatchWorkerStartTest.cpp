// Work that cannot be queued because no worker thread can start (its own process, so the pool has
// not started before the fault is armed): the call throws, nothing runs, the group is left as it
// was found, so waits end; once threads can start again the same calls work.
#include <dispatch/QSDDispatchFaults.h>
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

namespace {

TEST(DispatchWorkerStart, WorkThatCannotBeQueuedLeavesTheGroupAsItWasAndTheCallerLearnsOfIt) {
    dispatch_group_t group = dispatch_group_create();
    std::atomic<int> ran{0};
    qsd::test::failDispatchWorkerStarts(true);
    EXPECT_THROW(dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] { ++ran; }), std::system_error);
    EXPECT_THROW(dispatch_async(dispatch_get_global_queue(0, 0), [&] { ++ran; }), std::system_error);
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0) << "nothing in flight";
    // Work entered by hand still counts while the queue cannot take more.
    dispatch_group_enter(group);
    EXPECT_THROW(dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] { ++ran; }), std::system_error);
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    dispatch_group_leave(group);
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);

    qsd::test::failDispatchWorkerStarts(false);
    for (int i = 0; i < 8; ++i) dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] { ++ran; });
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    EXPECT_EQ(ran.load(), 8) << "only the work queued once threads could start";
    dispatch_release(group);
}

}  // namespace
