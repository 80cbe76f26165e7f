/*
 * Timers that call a block on a run loop. Arming a timer schedules one entry on its loop; that
 * entry holds a reference to the timer, fires it, and then either re-arms for the next date or
 * invalidates it. invalidate cancels the armed entry and drops the block, releasing anything it
 * captured. A timer that is invalid or already on a loop ignores scheduleOn.
 */
#include <Foundation/NSTimer.h>

#include <Foundation/QSDClock.h>

#include <algorithm>
#include <cmath>

NSTimer::NSTimer(NSTimeInterval interval, bool repeats, Block block)
    : _interval(std::max(interval, 0.0001)), _repeats(repeats), _block(std::move(block)) {
    _fireDate = QSDNow() + _interval;
}

Ref<NSTimer> NSTimer::timerWithTimeIntervalRepeatsBlock(NSTimeInterval interval, bool repeats, Block block) {
    return make<NSTimer>(interval, repeats, std::move(block));
}

Ref<NSTimer> NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(NSTimeInterval interval, bool repeats, Block block) {
    Ref<NSTimer> timer = timerWithTimeIntervalRepeatsBlock(interval, repeats, std::move(block));
    NSRunLoop::currentRunLoop()->addTimerForMode(timer, NSDefaultRunLoopMode);
    return timer;
}

Ref<NSTimer> NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(NSTimeInterval interval,
                                                                                  NSObject* target, SEL selector,
                                                                                  NSObject*, bool repeats) {
    return scheduledTimerWithTimeIntervalRepeatsBlock(
        interval, repeats,
        [target = Ref<NSObject>(target), selector](NSTimer* timer) { selector.imp(target.get(), timer); });
}

void NSTimer::scheduleOn(NSRunLoop* loop) {
    if (!_valid || _loop) return;
    _loop = loop;
    arm();
}

void NSTimer::arm() {
    // The scheduled work holds the timer: the run loop keeps it while it is armed.
    _token = _loop->scheduleAt(_fireDate, [self = Ref<NSTimer>(this)] {
        // The running entry is already out of the map, so a zero token tells an invalidate inside
        // the block that there is nothing to cancel.
        self->_token = 0;
        self->fire();
        if (self->_valid && self->_repeats) {
            const NSTimeInterval now = QSDNow();
            self->_fireDate += self->_interval;
            // Missed intervals are skipped rather than fired in a burst. With interval 1, date 10
            // and now 12.5, the date becomes 11, then 11 + 2 = 13. The 1e-9 pushes an exact hit
            // past now: at now 12, 11 becomes 13, not 12.
            if (self->_fireDate <= now)
                self->_fireDate += std::ceil((now - self->_fireDate) / self->_interval + 1e-9) * self->_interval;
            self->arm();
        } else {
            self->invalidate();
        }
    });
}

void NSTimer::fire() {
    // After invalidate the block is gone, and fire does nothing.
    if (!_valid) return;
    Ref<NSTimer> keep(this);
    if (_block) _block(this);
}

void NSTimer::invalidate() {
    if (!_valid) return;
    Ref<NSTimer> keep(this);  // the run loop's entry may hold the last reference
    _valid = false;
    if (_loop && _token) _loop->cancelScheduled(std::exchange(_token, 0));
    _block = nullptr;  // releases the target
}
