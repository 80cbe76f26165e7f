// Timers on the run loop. A scheduled timer is kept by its run loop until it is invalidated (or,
// for a one-shot timer, has fired); it keeps its target, as on the platform. A repeating timer's
// next date is its previous date plus the interval; dates already missed are skipped, not
// made up.
#pragma once
#include <Foundation/NSRunLoop.h>

class NSTimer final : public NSObject {
public:
    using Block = std::function<void(NSTimer*)>;

    static Ref<NSTimer> timerWithTimeIntervalRepeatsBlock(NSTimeInterval interval, bool repeats, Block block);
    static Ref<NSTimer> scheduledTimerWithTimeIntervalRepeatsBlock(NSTimeInterval interval, bool repeats, Block block);
    static Ref<NSTimer> scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(NSTimeInterval interval,
                                                                                    NSObject* target, SEL selector,
                                                                                    NSObject* userInfo, bool repeats);

    NSTimer(NSTimeInterval interval, bool repeats, Block block);
    void invalidate();
    void fire();
    bool isValid() const { return _valid; }
    NSTimeInterval timeInterval() const { return _interval; }
    NSTimeInterval fireDate() const { return _fireDate; }

    // Run-loop side: arms the timer on `loop` (NSRunLoop::addTimerForMode).
    void scheduleOn(NSRunLoop* loop);

private:
    void arm();
    NSTimeInterval _interval;
    bool _repeats;
    bool _valid = true;
    NSTimeInterval _fireDate = 0;
    Block _block;
    NSRunLoop* _loop = nullptr;
    NSRunLoop::Token _token = 0;
};
