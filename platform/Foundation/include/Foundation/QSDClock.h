// The one clock of the editor platform. Delayed messages, timers, the display link, animations and
// the editor's own time stamps all read `QSDClock::current().now()`, so a test that installs a
// manual clock makes every one of them deterministic: time moves only when the test (or the run
// loop, running until a date) moves it.
//
// Time is seconds since 1970 (the platform's dates), read from the monotonic clock and anchored to
// the wall clock once per process, so it never jumps backwards while the editor runs.
//
// Threads: now() may be called from any thread; install clocks on the main thread while nothing runs.
#pragma once
#include <Foundation/NSObjCRuntime.h>

class QSDClock {
public:
    virtual ~QSDClock() = default;
    virtual NSTimeInterval now() const = 0;
    // A manual clock is moved by whoever runs the run loop instead of being waited for.
    virtual bool isManual() const { return false; }
    virtual void advanceTo(NSTimeInterval) {}

    static QSDClock& current();
    // Installs `clock` (not owned; it must outlive its installation); nullptr restores the system clock.
    static void setCurrent(QSDClock* clock);
};

class QSDManualClock final : public QSDClock {
public:
    explicit QSDManualClock(NSTimeInterval start = 1000.0) : _now(start) {}
    NSTimeInterval now() const override { return _now; }
    bool isManual() const override { return true; }
    // Moves forward only; a date in the past leaves the clock where it is.
    void advanceTo(NSTimeInterval date) override {
        if (date > _now) _now = date;
    }
    void advance(NSTimeInterval seconds) { advanceTo(_now + seconds); }

private:
    NSTimeInterval _now;
};

// Installs a manual clock for the life of the object (tests).
class QSDScopedManualClock {
public:
    explicit QSDScopedManualClock(NSTimeInterval start = 1000.0) : clock(start) { QSDClock::setCurrent(&clock); }
    ~QSDScopedManualClock() { QSDClock::setCurrent(nullptr); }
    QSDScopedManualClock(const QSDScopedManualClock&) = delete;
    QSDScopedManualClock& operator=(const QSDScopedManualClock&) = delete;
    QSDManualClock* operator->() { return &clock; }
    QSDManualClock clock;
};

// Seconds of the current clock (the platform's `[NSDate date]` and CACurrentMediaTime read this).
inline NSTimeInterval QSDNow() { return QSDClock::current().now(); }
