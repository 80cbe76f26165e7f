// Bundles link the dispatch library too; the process must still have one queue and one pool.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>

namespace {

TEST(DispatchBundle, ALoadedBundleSharesTheProcesssQueue) {
    void* bundle = dlopen(QSD_DISPATCH_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(bundle, nullptr) << dlerror();
    auto queueOf = reinterpret_cast<dispatch_queue_t (*)()>(dlsym(bundle, "qsdProbeGlobalQueue"));
    auto queueWork =
        reinterpret_cast<void (*)(dispatch_group_t, std::atomic<int>*, int)>(dlsym(bundle, "qsdProbeQueueWork"));
    ASSERT_NE(queueOf, nullptr);
    ASSERT_NE(queueWork, nullptr);
    EXPECT_EQ(queueOf(), dispatch_get_global_queue(0, 0));

    // The host waits on a group for blocks the bundle queued, as the engine's clean-up does.
    std::atomic<int> counter{0};
    dispatch_group_t group = dispatch_group_create();
    queueWork(group, &counter, 100);
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    EXPECT_EQ(counter.load(), 100);
    dispatch_release(group);
    dlclose(bundle);
}

}  // namespace
