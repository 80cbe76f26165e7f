/*
 * Gives the process a clock that can be replaced: current() answers the clock stored by
 * setCurrent, or a shared system clock when none is stored. The system clock reports wall-clock
 * seconds that advance with the monotonic clock.
 */
#include <Foundation/QSDClock.h>

#include <atomic>
#include <time.h>

namespace {

NSTimeInterval seconds(clockid_t id) {
    timespec t;
    clock_gettime(id, &t);
    return (NSTimeInterval)t.tv_sec + (NSTimeInterval)t.tv_nsec * 1e-9;
}

class SystemClock final : public QSDClock {
public:
    // The offset is taken once, so later wall-clock changes never move now(). For example,
    // realtime 1000.0 and monotonic 5.0 give 995.0, and monotonic 7.5 then reads 1002.5.
    SystemClock() : _offset(seconds(CLOCK_REALTIME) - seconds(CLOCK_MONOTONIC)) {}
    NSTimeInterval now() const override { return seconds(CLOCK_MONOTONIC) + _offset; }

private:
    const NSTimeInterval _offset;
};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

std::atomic<QSDClock*> installed{nullptr};

}  // namespace

QSDClock& QSDClock::current() {
    QSDClock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

// Null restores the system clock. The pointer is not owned, so the clock must outlive its
// installation.
void QSDClock::setCurrent(QSDClock* clock) { installed.store(clock, std::memory_order_release); }
