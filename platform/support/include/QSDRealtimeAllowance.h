// Marks the few places where the render path may allocate (queueing the clean-up block after an
// instance swap), so the render-thread checker of the tests does not count them. Outside the tests
// nothing defines the hooks and the guard costs one branch.
// Threads: the render thread.
#pragma once

extern "C" {
// Defined by the render-thread checker of the tests; weak, so absent everywhere else.
__attribute__((weak, visibility("default"))) void QSDRealtimeAllowanceEnter(void);
__attribute__((weak, visibility("default"))) void QSDRealtimeAllowanceLeave(void);
}

namespace qsd {

class ScopedRealtimeAllowance {
public:
    ScopedRealtimeAllowance() noexcept {
        if (QSDRealtimeAllowanceEnter) QSDRealtimeAllowanceEnter();
    }
    ~ScopedRealtimeAllowance() {
        if (QSDRealtimeAllowanceLeave) QSDRealtimeAllowanceLeave();
    }
    ScopedRealtimeAllowance(const ScopedRealtimeAllowance&) = delete;
    ScopedRealtimeAllowance& operator=(const ScopedRealtimeAllowance&) = delete;
};

}  // namespace qsd
