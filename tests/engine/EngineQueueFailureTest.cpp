// HQ switching when the dispatch queue cannot take work (no worker thread can start; its own
// process, so the pool has not started before the fault is armed): the switch fails cleanly on the
// instance that plays, a later toggle works once threads can start, and tear-down always finishes.
#include <gtest/gtest.h>

#include <dispatch/QSDDispatchFaults.h>

#include <functional>

#include "EngineHarness.h"

namespace {

TEST(EngineQueueFailure, ASwitchThatCannotBeQueuedFailsCleanlyAndTearDownFinishes) {
    EngineHarness h;
    ASSERT_EQ(h.init(44100), noErr);
    std::vector<std::vector<float>> block(2, std::vector<float>(256, 1.0f)), sink(2, std::vector<float>(256));
    auto render = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            h.renderBlock(block, 0, 256, sink);
            h.engine->waitForQueuedBlocks();
        }
    };
    auto settled = [&](bool hq) { return h.engine->hqActive() == hq && !h.engine->switchPending(); };
    const UInt32 plain = QSDTestProcessor::kBaseLatency, hq = plain + 76;
    render(1);
    qsd::test::failDispatchWorkerStarts(true);

    // Both instances exist after Initialize: the idle one cannot be touched on the queue, so it plays
    // untouched (the swap still happens), and the replaced instance cannot be handed to the queue.
    // It stays built, and switching back needs no build.
    h.values[QSDTestProcessor::kHQ] = 1;
    render(30);
    EXPECT_TRUE(settled(true));
    EXPECT_EQ(h.engine->getLatencyInSamps(), hq);
    h.values[QSDTestProcessor::kHQ] = 0;
    render(30);
    EXPECT_TRUE(settled(false));
    EXPECT_EQ(h.engine->getLatencyInSamps(), plain);
    EXPECT_EQ(sink[0].back(), 1.0f);

    // With the HQ instance freed, the next switch needs a build that cannot be queued.
    qsd::test::failDispatchWorkerStarts(false);
    h.values[QSDTestProcessor::kHQ] = 1;
    render(30);
    h.values[QSDTestProcessor::kHQ] = 0;
    render(30);
    ASSERT_TRUE(settled(false));
    qsd::test::failDispatchWorkerStarts(true);
    const int built = QSDTestProcessor::sBuilt.load();
    h.values[QSDTestProcessor::kHQ] = 1;
    render(30);
    EXPECT_TRUE(settled(false)) << "given up on the instance that plays";
    EXPECT_EQ(h.engine->getLatencyInSamps(), plain);
    EXPECT_EQ(QSDTestProcessor::sBuilt.load(), built);
    EXPECT_EQ(sink[0].back(), 1.0f) << "faded back in";

    qsd::test::failDispatchWorkerStarts(false);
    h.values[QSDTestProcessor::kHQ] = 0;
    render(1);
    h.values[QSDTestProcessor::kHQ] = 1;
    render(30);
    EXPECT_TRUE(settled(true)) << "a later toggle works";
    EXPECT_EQ(h.engine->getLatencyInSamps(), hq);

    qsd::test::failDispatchWorkerStarts(true);
    h.engine->cleanup();  // returns: nothing is left in flight
    qsd::test::failDispatchWorkerStarts(false);
}

}  // namespace
