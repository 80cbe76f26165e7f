// Groups: a count of work in flight with waiters and completion blocks. Every piece of entered work
// holds a reference, so releasing a group while work is still in flight is safe.
#include <dispatch/dispatch.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "DispatchInternal.h"
#include "QSDCheck.h"

struct dispatch_group_s {
    std::atomic<long> references{1};
    std::mutex mutex;
    std::condition_variable emptied;
    long inFlight = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifications;
};

dispatch_group_t dispatch_group_create(void) { return new dispatch_group_s; }

void dispatch_retain(dispatch_group_t group) {
    QSDCheck("dispatch_retain", group != nullptr);
    group->references.fetch_add(1, std::memory_order_relaxed);
}

void dispatch_release(dispatch_group_t group) {
    QSDCheck("dispatch_release", group != nullptr);
    const long before = group->references.fetch_sub(1, std::memory_order_acq_rel);
    QSDCheck("dispatch_release", before > 0);
    if (before == 1) delete group;
}

void dispatch_group_enter(dispatch_group_t group) {
    dispatch_retain(group);
    std::lock_guard lock(group->mutex);
    ++group->inFlight;
}

void dispatch_group_leave(dispatch_group_t group) {
    QSDCheck("dispatch_group_leave", group != nullptr);
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> due;
    {
        std::lock_guard lock(group->mutex);
        QSDCheck("dispatch_group_leave", group->inFlight > 0);
        if (--group->inFlight == 0) {
            due.swap(group->notifications);
            group->emptied.notify_all();
        }
    }
    for (auto& [queue, block] : due) dispatch_async(queue, std::move(block));
    dispatch_release(group);
}

namespace qsd::dispatch {
void leaveGroup(dispatch_group_t group) { dispatch_group_leave(group); }
}  // namespace qsd::dispatch

void dispatch_group_async(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block) {
    dispatch_group_enter(group);
    try {
        qsd::dispatch::enqueue(queue, std::move(block), group);
    } catch (...) {
        dispatch_group_leave(group);  // nothing was queued: the group is as the caller found it
        throw;
    }
}

void dispatch_group_async_f(dispatch_group_t group, dispatch_queue_t queue, void* context, dispatch_function_t work) {
    dispatch_group_async(group, queue, [context, work] { work(context); });
}

long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout) {
    QSDCheck("dispatch_group_wait", group != nullptr);
    std::unique_lock lock(group->mutex);
    auto empty = [group] { return group->inFlight == 0; };
    if (timeout == DISPATCH_TIME_FOREVER) {
        group->emptied.wait(lock, empty);
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(timeout)));
    return group->emptied.wait_until(lock, deadline, empty) ? 0 : 1;
}

void dispatch_group_notify(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block) {
    QSDCheck("dispatch_group_notify", group != nullptr);
    {
        std::unique_lock lock(group->mutex);
        if (group->inFlight > 0) {
            group->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    dispatch_async(queue, std::move(block));
}
