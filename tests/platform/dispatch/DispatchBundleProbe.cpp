// A stand-in for an effect bundle that queues work, loaded with dlopen(RTLD_LOCAL) by the test.
#include <dispatch/dispatch.h>

#include <atomic>

extern "C" __attribute__((visibility("default"))) dispatch_queue_t qsdProbeGlobalQueue() {
    return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
}

extern "C" __attribute__((visibility("default"))) void qsdProbeQueueWork(dispatch_group_t group,
                                                                         std::atomic<int>* counter, int blocks) {
    for (int i = 0; i < blocks; ++i)
        dispatch_group_async(group, qsdProbeGlobalQueue(), [counter] { counter->fetch_add(1); });
}
