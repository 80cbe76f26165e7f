// QSDSpeedLim: limits how often a message reaches a target. At most one immediate call per
// limit interval; with `trailing` set, the last request of a burst is delivered once the interval
// has passed, by a delayed message on the run loop (only one is ever pending).
//
// Threads: requests are serialised by the throttle's own lock (the immediate call is made while it
// is held, so a target may request again from inside the call); the editor calls it on the main
// thread, where the trailing call also runs.
#pragma once
#include <Foundation/Foundation.h>

#include <mutex>
#include <optional>

class QSDSpeedLim : public NSObject {
public:
    QSDSpeedLim() = default;

    // Requests one call of `selector` (no argument) on `target`, at most once per `limit` seconds.
    void fireWithLimitTargetSelector(double limit, NSObject* target, SEL selector);

    bool trailing() const { return _trailing; }
    void setTrailing(bool trailing) { _trailing = trailing; }

private:
    std::recursive_mutex _lock;
    NSTimeInterval _last = 0;                 // when the last call was made (1970 at first)
    std::optional<NSTimeInterval> _airborne;  // when the pending trailing call is due
    bool _trailing = true;
};
