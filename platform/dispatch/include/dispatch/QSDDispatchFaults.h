// Test-only fault injection for the global queue's worker pool: lets a test make every worker
// thread fail to start, as the thread library does when no memory is left for a stack, so that
// every caller's handling of work that cannot be queued can be proved. Production code never
// includes this header.
//
// Threads: any thread.
#pragma once
#include <dispatch/dispatch.h>

namespace qsd::test {
// While on, every worker thread start throws std::system_error (resource unavailable), and once
// the pool runs, queueing on the global queue throws the same, as if none of its threads were left.
DISPATCH_EXPORT void failDispatchWorkerStarts(bool on);
}  // namespace qsd::test
