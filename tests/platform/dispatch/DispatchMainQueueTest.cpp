// The main queue: blocks run only when the host's run loop drains it, on the draining thread.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The producer is joined before anything is checked, so all five dispatch_async calls have
// returned by then. An empty order therefore shows that queuing runs nothing. The drain with
// argument 0 returns the count it ran (5) and runs the blocks first-in first-out on the calling
// thread.
TEST(DispatchMainQueue, BlocksFromOtherThreadsRunInOrderOnTheDrainingThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread producer([&] {
        for (int i = 0; i < 5; ++i)
            dispatch_async(dispatch_get_main_queue(), [&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    producer.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the drain";
    EXPECT_EQ(QSDDispatchDrainMainQueue(0), 5u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(DispatchMainQueue, ABlockQueuedByABlockWaitsForTheNextDrain) {
    int second = 0;
    // The inner block is queued while the first drain runs. That drain returns 1 and leaves second
    // at 0, so the inner block waits for the next drain.
    dispatch_async(dispatch_get_main_queue(), [&] { dispatch_async(dispatch_get_main_queue(), [&] { ++second; }); });
    EXPECT_EQ(QSDDispatchDrainMainQueue(0), 1u);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(QSDDispatchDrainMainQueue(0), 1u);
    EXPECT_EQ(second, 1);
}

TEST(DispatchMainQueue, DelayedBlocksRunWhenDueInDueOrder) {
    std::vector<int> order;
    // soon is 20 ms ahead. Block 2 is due at soon + 10 ms and is queued before block 1, which is
    // due at soon, so run order must follow due time rather than queuing order.
    const dispatch_time_t soon = dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC);
    dispatch_after(dispatch_time(soon, 10 * NSEC_PER_MSEC), dispatch_get_main_queue(), [&] { order.push_back(2); });
    dispatch_after(soon, dispatch_get_main_queue(), [&] { order.push_back(1); });
    dispatch_after(DISPATCH_TIME_FOREVER, dispatch_get_main_queue(), [&] { order.push_back(99); });
    const dispatch_time_t next = QSDDispatchMainQueueNextDue();
    // Either the exact earliest due time or DISPATCH_TIME_NOW is accepted here.
    EXPECT_TRUE(next == soon || next == DISPATCH_TIME_NOW) << "the earliest due time";
    // Each drain is given 1.0 as its argument. The 100-try cap makes a broken queue fail the test
    // instead of hanging it.
    for (int tries = 0; order.size() < 2 && tries < 100; ++tries) QSDDispatchDrainMainQueue(1.0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    QSDDispatchDrainMainQueue(0);
    EXPECT_EQ(order, (std::vector<int>{1, 2})) << "a block for FOREVER never runs";
}

TEST(DispatchMainQueue, ALaterBlockDoesNotRunEarly) {
    int ran = 0;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 3600 * NSEC_PER_SEC), dispatch_get_main_queue(), [&] { ++ran; });
    EXPECT_EQ(QSDDispatchDrainMainQueue(0), 0u);
    EXPECT_EQ(ran, 0);
    const dispatch_time_t next = QSDDispatchMainQueueNextDue();
    // A block due in an hour reports a finite next due time beyond NOW + 3000 s, not FOREVER.
    EXPECT_GT(next, dispatch_time(DISPATCH_TIME_NOW, 3000 * NSEC_PER_SEC));
    EXPECT_NE(next, DISPATCH_TIME_FOREVER);
    // Left queued on purpose: a pending block at exit must do no harm.
}

TEST(DispatchMainQueue, DrainWaitsForABlockQueuedFromAnotherThread) {
    std::atomic<bool> ran{false};
    std::thread producer([&] {
        // The 10 ms sleep lets the drain loop start first, so a drain has to notice a block queued
        // from another thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        dispatch_async_f(dispatch_get_main_queue(), &ran,
                         [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); });
    });
    for (int tries = 0; !ran && tries < 100; ++tries) QSDDispatchDrainMainQueue(1.0);
    producer.join();
    EXPECT_TRUE(ran);
}

TEST(DispatchMainQueue, WakeupHookHearsEveryQueuedBlock) {
    // The hook is a captureless lambda given a null context, so its counter must be static.
    static std::atomic<int> wakeups;
    wakeups = 0;
    int ran = 0;
    QSDDispatchSetMainQueueWakeup([](void*) { ++wakeups; }, nullptr);
    std::thread producer([&] {
        dispatch_async(dispatch_get_main_queue(), [&] { ++ran; });
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1), dispatch_get_main_queue(), [&] { ++ran; });
    });
    producer.join();
    // The hook is cleared before checking, so one dispatch_async plus one dispatch_after must give
    // exactly 2 calls.
    QSDDispatchSetMainQueueWakeup(nullptr, nullptr);
    EXPECT_EQ(wakeups.load(), 2);
    for (int tries = 0; ran < 2 && tries < 100; ++tries) QSDDispatchDrainMainQueue(1.0);
    EXPECT_EQ(ran, 2);
}

}  // namespace
