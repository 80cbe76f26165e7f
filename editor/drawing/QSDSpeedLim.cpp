#include "drawing/QSDSpeedLim.h"

void QSDSpeedLim::fireWithLimitTargetSelector(double limit, NSObject* target, SEL selector) {
    std::lock_guard lock(_lock);
    // A trailing call due by now has run (a call due this very instant is taken as run too, so a
    // request arriving at that instant waits a full interval instead of calling a second time).
    if (_airborne && *_airborne <= QSDNow()) _last = *_airborne;
    const NSTimeInterval elapsed = QSDNow() - _last;
    if (elapsed >= limit) {
        _last = QSDNow();
        _airborne.reset();
        target->performSelector(selector);
    } else if (_trailing) {
        NSObject::cancelPreviousPerformRequestsWithTargetSelectorObject(target, selector, nullptr);
        target->performSelectorWithObjectAfterDelay(selector, nullptr, limit - elapsed);
        _airborne = QSDNow() + (limit - elapsed);
    }
}
