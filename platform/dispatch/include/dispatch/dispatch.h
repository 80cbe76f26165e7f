// Queues for work that must leave the calling thread: one global concurrent queue backed by a small
// pool of worker threads, and a serial main queue that the host's run loop drains. The names are
// the platform's; blocks are C++ callables. One pool exists per process: this is a shared library
// that is never unloaded, so blocks queued from code inside loaded bundles run on the same threads.
//
// Threads: every function may be called from any thread. dispatch_async and dispatch_group_*
// allocate and may take a short lock: they are not real-time safe.
//
// Failure: the queueing calls throw std::bad_alloc, or std::system_error when no worker thread can
// start, and then queue nothing; dispatch_group_async leaves its group as it found it.
#pragma once
#include <cstdint>
#include <functional>

#define DISPATCH_EXPORT __attribute__((visibility("default")))

// Opaque objects. Queues live as long as the process; groups are reference counted.
struct dispatch_queue_s;
struct dispatch_group_s;
typedef dispatch_queue_s* dispatch_queue_t;
typedef dispatch_group_s* dispatch_group_t;

// A block: any callable without arguments. dispatch_function_t is the plain-function form.
typedef std::function<void()> dispatch_block_t;
typedef void (*dispatch_function_t)(void*);

// Points in time: nanoseconds of the monotonic clock (the same clock as mach_absolute_time).
typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull
#define USEC_PER_SEC 1000000ull
#define NSEC_PER_USEC 1000ull

// Priorities of the global queue. All of them name the one global queue: the work this system
// queues (building and freeing processor instances) has a single class.
#define DISPATCH_QUEUE_PRIORITY_HIGH 2
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0
#define DISPATCH_QUEUE_PRIORITY_LOW (-2)
#define DISPATCH_QUEUE_PRIORITY_BACKGROUND (-32768)

// `when` plus `delta` nanoseconds; DISPATCH_TIME_NOW means the current time. FOREVER stays FOREVER.
DISPATCH_EXPORT dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

// The global concurrent queue (any identifier; flags are reserved and ignored). Its worker threads
// start on first use.
DISPATCH_EXPORT dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);
// The serial main queue. Its blocks run only inside QSDDispatchDrainMainQueue, on the thread that
// calls it (the host's main thread).
DISPATCH_EXPORT dispatch_queue_t dispatch_get_main_queue(void);

// Queue a block; it runs once, later, on a thread of the queue. The callable is destroyed on that
// thread after it ran.
DISPATCH_EXPORT void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
DISPATCH_EXPORT void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);
// Queue a block to run no earlier than `when` (a dispatch_time). FOREVER never runs it.
DISPATCH_EXPORT void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
DISPATCH_EXPORT void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context,
                                      dispatch_function_t work);

// Groups count work in flight: dispatch_group_async enters before queueing and leaves after the
// block ran; dispatch_group_enter/leave do the same by hand. A group starts with one reference.
DISPATCH_EXPORT dispatch_group_t dispatch_group_create(void);
DISPATCH_EXPORT void dispatch_group_async(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block);
DISPATCH_EXPORT void dispatch_group_async_f(dispatch_group_t group, dispatch_queue_t queue, void* context,
                                            dispatch_function_t work);
DISPATCH_EXPORT void dispatch_group_enter(dispatch_group_t group);
// A leave without a matching enter is a contract failure (the process stops with a message).
DISPATCH_EXPORT void dispatch_group_leave(dispatch_group_t group);
// Waits until every entered piece of work has left, or until `timeout` (a dispatch_time; NOW polls,
// FOREVER waits without limit). Returns 0 when the group emptied, non-zero on time-out.
DISPATCH_EXPORT long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout);
// Queue `block` on `queue` once the group is empty (at once when it already is).
DISPATCH_EXPORT void dispatch_group_notify(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block);

// Reference counting. Work entered into a group holds a reference until it leaves, so a group may
// be released while work is in flight. Queues are never freed; retaining or releasing one does nothing.
DISPATCH_EXPORT void dispatch_retain(dispatch_group_t group);
DISPATCH_EXPORT void dispatch_release(dispatch_group_t group);
DISPATCH_EXPORT void dispatch_retain(dispatch_queue_t queue);
DISPATCH_EXPORT void dispatch_release(dispatch_queue_t queue);

// Host run-loop integration (no platform counterpart).
// Runs the main-queue blocks that are due. When none was due, waits up to maxSeconds for one to
// be queued or to fall due, then runs it and every other block due by then. Returns how many ran.
// Blocks queued by a running block wait for the next call, so a block that requeues itself cannot
// starve the caller. Call from one thread only.
DISPATCH_EXPORT unsigned QSDDispatchDrainMainQueue(double maxSeconds);
// The time the earliest main-queue block falls due (DISPATCH_TIME_NOW when one is due now,
// DISPATCH_TIME_FOREVER when the queue is empty), for a run loop that sleeps in its own wait.
DISPATCH_EXPORT dispatch_time_t QSDDispatchMainQueueNextDue(void);
// Called (from the queueing thread) each time a block is queued on the main queue, so a run loop
// sleeping in its own wait can wake up. Pass nullptr to remove it. The callback must be cheap.
DISPATCH_EXPORT void QSDDispatchSetMainQueueWakeup(void (*wakeup)(void* context), void* context);
