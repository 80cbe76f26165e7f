// The global concurrent queue (a worker pool started on first use) and the main queue (drained by
// the host's run loop). Both keep ready blocks in order and delayed blocks by due time.
//
// Exit: the pool is never destroyed (so no static destructor can pull it away from a running
// block); at exit an atexit handler lets the workers finish every queued block and joins them.
// Joining rather than detaching means no block still runs while the process tears down its
// statics, and it keeps thread checkers quiet. Blocks queued after the workers have gone run at once
// on the queueing thread, so work queued by static destructors still happens and group waits end.
//
// No thread: when not one worker can start (no memory for a stack), queueing on the global queue
// throws what the thread library threw and queues nothing; the next call tries to start them again.
#include <dispatch/QSDDispatchFaults.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DispatchInternal.h"
#include "QSDCheck.h"

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, the clock of dispatch_time_t

dispatch_time_t nowNanoseconds() {
    return static_cast<dispatch_time_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

Clock::time_point toTimePoint(dispatch_time_t t) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(t)));
}

struct Work {
    dispatch_block_t block;
    dispatch_group_t group = nullptr;
};

void run(Work& work) {
    work.block();
    work.block = nullptr;  // captures go before the group learns the work is done
    if (work.group) qsd::dispatch::leaveGroup(work.group);
}

}  // namespace

struct dispatch_queue_s {
    explicit dispatch_queue_s(bool isMain) : main(isMain) {}

    // Moves delayed blocks that are due into the ready list. Caller holds `mutex`.
    void promoteDueTimers(dispatch_time_t now) {
        while (!timers.empty() && timers.begin()->first <= now) {
            ready.push_back(std::move(timers.begin()->second));
            timers.erase(timers.begin());
        }
    }

    const bool main;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> ready;
    std::multimap<dispatch_time_t, Work> timers;  // equal due times keep their queueing order

    // Global queue only.
    std::vector<std::thread> workers;
    size_t liveWorkers = 0;
    bool started = false;
    bool stopping = false;
    pid_t owner = 0;

    // Main queue only.
    void (*wakeup)(void*) = nullptr;
    void* wakeupContext = nullptr;
};

namespace {

// Never destroyed: blocks may still be queued or running while statics go away.
dispatch_queue_s& globalQueue() {
    static auto* queue = new dispatch_queue_s(false);
    return *queue;
}

dispatch_queue_s& mainQueue() {
    static auto* queue = new dispatch_queue_s(true);
    return *queue;
}

void workerLoop(dispatch_queue_s& q) {
    pthread_setname_np(pthread_self(), "qsd-dispatch");
    std::unique_lock lock(q.mutex);
    for (;;) {
        q.promoteDueTimers(nowNanoseconds());
        if (!q.ready.empty()) {
            Work work = std::move(q.ready.front());
            q.ready.pop_front();
            lock.unlock();
            run(work);
            lock.lock();
            continue;
        }
        if (q.stopping) break;  // delayed blocks not yet due are dropped at exit
        if (q.timers.empty())
            q.wake.wait(lock);
        else
            q.wake.wait_until(lock, toTimePoint(q.timers.begin()->first));
    }
    --q.liveWorkers;
}

void stopWorkers() {
    dispatch_queue_s& q = globalQueue();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(q.mutex);
        // A forked child has copies of the pool's records but none of its threads.
        if (q.owner != getpid()) return;
        q.stopping = true;
        workers.swap(q.workers);
    }
    q.wake.notify_all();
    for (std::thread& worker : workers) {
        // exit() called from inside a block: that worker cannot be joined from itself.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

std::atomic<bool> gFailWorkerStarts{false};

std::system_error noThread() {
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Caller holds the global queue's mutex. Starts as many workers as the system allows; throws when
// not even one starts (the pool then counts as not started).
void startWorkersLocked(dispatch_queue_s& q) {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
        try {
            if (gFailWorkerStarts.load(std::memory_order_relaxed)) throw noThread();
            q.workers.emplace_back(workerLoop, std::ref(q));
        } catch (const std::exception&) {
            if (q.workers.empty()) throw;
            break;
        }
    }
    q.liveWorkers = q.workers.size();
    q.started = true;
    q.owner = getpid();
    static const bool exitHandler = std::atexit(stopWorkers) == 0;
    (void)exitHandler;
}

void push(dispatch_queue_t queue, Work work, dispatch_time_t due) {
    QSDCheck("dispatch_async", queue != nullptr);
    const bool delayed = due != DISPATCH_TIME_NOW && due > nowNanoseconds();
    if (due == DISPATCH_TIME_FOREVER) {
        // Never runs; the group (if any) must not wait for it.
        work.block = nullptr;
        if (work.group) qsd::dispatch::leaveGroup(work.group);
        return;
    }
    dispatch_queue_s& q = *queue;
    void (*wakeup)(void*) = nullptr;
    void* wakeupContext = nullptr;
    {
        std::unique_lock lock(q.mutex);
        if (!q.main) {
            if (!q.started)
                startWorkersLocked(q);
            else if (gFailWorkerStarts.load(std::memory_order_relaxed))
                throw noThread();  // as a pool whose every thread is gone
            if (q.stopping && q.liveWorkers == 0) {
                lock.unlock();
                if (!delayed)
                    run(work);  // the pool is gone (process exit): run here
                else {
                    work.block = nullptr;
                    if (work.group) qsd::dispatch::leaveGroup(work.group);
                }
                return;
            }
        }
        if (delayed)
            q.timers.emplace(due, std::move(work));
        else
            q.ready.push_back(std::move(work));
        wakeup = q.wakeup;
        wakeupContext = q.wakeupContext;
    }
    if (q.main) {
        q.wake.notify_all();
        if (wakeup) wakeup(wakeupContext);
    } else if (delayed) {
        q.wake.notify_all();  // waiting workers recompute their deadline
    } else {
        q.wake.notify_one();
    }
}

}  // namespace

void qsd::test::failDispatchWorkerStarts(bool on) { gFailWorkerStarts.store(on, std::memory_order_relaxed); }

namespace qsd::dispatch {
void enqueue(dispatch_queue_t queue, dispatch_block_t block, dispatch_group_t group) {
    push(queue, Work{std::move(block), group}, DISPATCH_TIME_NOW);
}
}  // namespace qsd::dispatch

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    const dispatch_time_t base = when == DISPATCH_TIME_NOW ? nowNanoseconds() : when;
    if (delta >= 0) {
        const auto d = static_cast<dispatch_time_t>(delta);
        return base > DISPATCH_TIME_FOREVER - 1 - d ? DISPATCH_TIME_FOREVER - 1 : base + d;
    }
    const dispatch_time_t back = static_cast<dispatch_time_t>(-(delta + 1)) + 1;
    return back >= base ? 1 : base - back;  // 1: long past, but not the NOW marker
}

dispatch_queue_t dispatch_get_global_queue(long, unsigned long) { return &globalQueue(); }

dispatch_queue_t dispatch_get_main_queue(void) { return &mainQueue(); }

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
    push(queue, Work{std::move(block)}, DISPATCH_TIME_NOW);
}

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
    dispatch_async(queue, [context, work] { work(context); });
}

void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block) {
    push(queue, Work{std::move(block)}, when);
}

void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context, dispatch_function_t work) {
    dispatch_after(when, queue, [context, work] { work(context); });
}

void dispatch_retain(dispatch_queue_t) {}
void dispatch_release(dispatch_queue_t) {}

unsigned QSDDispatchDrainMainQueue(double maxSeconds) {
    dispatch_queue_s& q = mainQueue();
    const auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(std::max(0.0, maxSeconds)));
    std::deque<Work> batch;
    {
        std::unique_lock lock(q.mutex);
        for (;;) {
            q.promoteDueTimers(nowNanoseconds());
            if (!q.ready.empty()) break;
            auto until = limit;
            if (!q.timers.empty()) until = std::min(until, toTimePoint(q.timers.begin()->first));
            if (Clock::now() >= limit) break;
            q.wake.wait_until(lock, until);
        }
        batch.swap(q.ready);
    }
    unsigned ran = 0;
    for (Work& work : batch) {
        run(work);
        ++ran;
    }
    return ran;
}

dispatch_time_t QSDDispatchMainQueueNextDue(void) {
    dispatch_queue_s& q = mainQueue();
    std::lock_guard lock(q.mutex);
    if (!q.ready.empty()) return DISPATCH_TIME_NOW;
    if (q.timers.empty()) return DISPATCH_TIME_FOREVER;
    const dispatch_time_t due = q.timers.begin()->first;
    return due <= nowNanoseconds() ? DISPATCH_TIME_NOW : due;
}

void QSDDispatchSetMainQueueWakeup(void (*wakeup)(void* context), void* context) {
    dispatch_queue_s& q = mainQueue();
    std::lock_guard lock(q.mutex);
    q.wakeup = wakeup;
    q.wakeupContext = context;
}
