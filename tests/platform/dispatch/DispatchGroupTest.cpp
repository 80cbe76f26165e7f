// The global queue and groups: the engine queues instance builds and deletions and waits with a
// group until none of them is queued or running.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

dispatch_queue_t globalQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

// A gate that blocks can wait on until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    void wait() {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
};

TEST(DispatchGroup, WaitCoversQueuedAndRunningBlocksAndTheirCaptures) {
    dispatch_group_t group = dispatch_group_create();
    Gate gate;
    std::atomic<int> started{0}, finished{0};
    auto captured = std::make_shared<int>(7);
    // More blocked blocks than workers, so some are running and the rest still queued.
    const int count = 3 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (int i = 0; i < count; ++i) {
        dispatch_group_async(group, globalQueue(), [&, captured] {
            ++started;
            gate.wait();
            ++finished;
        });
    }
    while (started.load() == 0) std::this_thread::yield();
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0) << "a running block keeps the group busy";
    EXPECT_NE(dispatch_group_wait(group, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_MSEC)), 0);
    EXPECT_LT(started.load(), count) << "the rest are still queued";

    gate.open();
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    EXPECT_EQ(finished.load(), count);
    EXPECT_EQ(captured.use_count(), 1) << "every block's captures are gone once the wait returns";
    dispatch_release(group);
}

TEST(DispatchGroup, ManyBlocksFromSeveralThreadsEachRunOnce) {
    constexpr int kThreads = 6, kPerThread = 2000;
    std::vector<std::atomic<int>> runs(kThreads * kPerThread);
    dispatch_group_t group = dispatch_group_create();
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t) {
        submitters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::atomic<int>* slot = &runs[t * kPerThread + i];
                if (i % 2)
                    dispatch_group_async(group, globalQueue(), [slot] { slot->fetch_add(1); });
                else
                    dispatch_group_async_f(group, globalQueue(), slot,
                                           [](void* s) { static_cast<std::atomic<int>*>(s)->fetch_add(1); });
            }
        });
    }
    for (auto& s : submitters) s.join();
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    int wrong = 0;
    for (auto& r : runs) wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0);
    dispatch_release(group);
}

TEST(DispatchGroup, EnterAndLeaveByHandFromAnotherThread) {
    dispatch_group_t group = dispatch_group_create();
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0) << "an empty group does not wait";
    dispatch_group_enter(group);
    dispatch_group_enter(group);
    EXPECT_NE(dispatch_group_wait(group, dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_MSEC)), 0);
    std::thread leaver([group] {
        dispatch_group_leave(group);
        dispatch_group_leave(group);
    });
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    leaver.join();
    dispatch_release(group);
}

TEST(DispatchGroup, ReleasingWhileWorkIsInFlightIsSafe) {
    dispatch_group_t group = dispatch_group_create();
    Gate gate, done;
    dispatch_group_async(group, globalQueue(), [&] { gate.wait(); });
    dispatch_group_notify(group, globalQueue(), [&] { done.open(); });
    dispatch_release(group);  // the queued block still holds the group
    gate.open();
    done.wait();  // the notification ran once the block left
}

TEST(DispatchGroup, NotifyRunsOnceTheGroupEmpties) {
    dispatch_group_t group = dispatch_group_create();
    Gate gate, notified;
    std::atomic<int> finished{0};
    std::atomic<int> seenByNotify{-1};
    for (int i = 0; i < 4; ++i)
        dispatch_group_async(group, globalQueue(), [&] {
            gate.wait();
            ++finished;
        });
    dispatch_group_notify(group, globalQueue(), [&] {
        seenByNotify = finished.load();
        notified.open();
    });
    gate.open();
    notified.wait();
    EXPECT_EQ(seenByNotify.load(), 4);
    dispatch_release(group);
}

TEST(DispatchTime, NowForeverAndOffsets) {
    const dispatch_time_t now = dispatch_time(DISPATCH_TIME_NOW, 0);
    EXPECT_GT(now, 0u);
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, -5), DISPATCH_TIME_FOREVER);
    EXPECT_EQ(dispatch_time(1000, 500), 1500u);
    EXPECT_EQ(dispatch_time(1000, -400), 600u);
    EXPECT_EQ(dispatch_time(1000, -5000), 1u) << "far past clamps to a real time, not NOW";
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER - 10, 100), DISPATCH_TIME_FOREVER - 1);
    EXPECT_GE(dispatch_time(DISPATCH_TIME_NOW, 0), now) << "monotonic";
}

using DispatchGroupDeathTest = ::testing::Test;

TEST_F(DispatchGroupDeathTest, UnbalancedLeaveStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dispatch_group_t group = dispatch_group_create();
            dispatch_group_leave(group);
        },
        "dispatch_group_leave.*inFlight > 0");
}

// At exit the workers finish the queued blocks, and work queued after they have gone (here by an
// exit handler that runs after the pool's) runs on the queueing thread instead of hanging a wait.
TEST_F(DispatchGroupDeathTest, ExitFinishesQueuedBlocksAndRunsLateOnesInline) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                dispatch_group_t group = dispatch_group_create();
                dispatch_group_async(group, globalQueue(), [] { std::fputs("late block ran\n", stderr); });
                dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
                dispatch_release(group);
            });
            dispatch_async(globalQueue(), [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::fputs("queued block ran\n", stderr);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "queued block ran\nlate block ran");
}

}  // namespace
