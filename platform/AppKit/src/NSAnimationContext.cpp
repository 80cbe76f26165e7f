/*
 * Animation groupings are nested layer transactions, so each grouping's duration, timing function
 * and completion are those of the innermost open CATransaction. Opening a grouping saves the
 * shared context's implicit-animation setting on a stack and turns it off; closing restores it and
 * commits. NSViewAnimation moves view frames itself, stepping on a 60 Hz repeating timer and
 * holding a reference to itself while it runs.
 */
#include <AppKit/NSAnimationContext.h>

#include <Foundation/NSTimer.h>
#include <Foundation/QSDClock.h>
#include <QuartzCore/CATransaction.h>

#include <vector>

// An animation grouping is a layer transaction: its duration, curve and completion are the
// transaction's, so view and layer animations started inside it share them.
namespace {
// Pushed by beginGrouping and popped by endGrouping, so its size is the nesting depth and
// isGrouping is true exactly while it is non-empty.
std::vector<bool> allowImplicit;  // the enclosing groupings' settings, one per open grouping

// The timing function of a view-animation curve, made once per curve.
CAMediaTimingFunction* timingFunctionFor(NSAnimationCurve curve) {
    // The array is indexed by the curve value itself, so the order of its entries must follow the
    // order of the curve constants. The functions are made on first use and never freed.
    static CAMediaTimingFunction* const functions[] = {
        CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut).leak(),
        CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn).leak(),
        CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut).leak(),
        CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear).leak()};
    // A curve outside the known range falls back to ease-in-out rather than reading past the
    // array.
    return functions[curve >= NSAnimationEaseIn && curve <= NSAnimationLinear ? curve : NSAnimationEaseInOut];
}
}  // namespace

NSAnimationContext* NSAnimationContext::currentContext() {
    // One context for the whole process, never freed; every grouping shares it.
    static NSAnimationContext* context = make<NSAnimationContext>().leak();
    return context;
}

bool NSAnimationContext::isGrouping() { return !allowImplicit.empty(); }

void NSAnimationContext::beginGrouping() {
    CATransaction::begin();
    // Each new grouping starts at 0.25 seconds until the caller sets a duration.
    CATransaction::setAnimationDuration(0.25);
    // The outer setting is saved before it is cleared, so endGrouping can give it back to the
    // enclosing grouping.
    allowImplicit.push_back(currentContext()->_allowsImplicitAnimation);
    currentContext()->_allowsImplicitAnimation = false;
}

void NSAnimationContext::endGrouping() {
    // An endGrouping without a matching begin is ignored, so no transaction is committed that was
    // never begun.
    if (allowImplicit.empty()) return;
    currentContext()->_allowsImplicitAnimation = allowImplicit.back();
    allowImplicit.pop_back();
    CATransaction::commit();
}

void NSAnimationContext::runAnimationGroupCompletionHandler(const std::function<void(NSAnimationContext*)>& changes,
                                                            std::function<void()> completionHandler) {
    beginGrouping();
    // The completion is installed before the changes run, so the changes can still replace it
    // through setCompletionHandler.
    if (completionHandler) CATransaction::setCompletionBlock(std::move(completionHandler));
    if (changes) changes(currentContext());
    endGrouping();
}

NSTimeInterval NSAnimationContext::duration() const { return CATransaction::animationDuration(); }
void NSAnimationContext::setDuration(NSTimeInterval duration) { CATransaction::setAnimationDuration(duration); }
CAMediaTimingFunction* NSAnimationContext::timingFunction() const { return CATransaction::animationTimingFunction(); }
void NSAnimationContext::setTimingFunction(CAMediaTimingFunction* function) {
    CATransaction::setAnimationTimingFunction(function);
}
void NSAnimationContext::setCompletionHandler(std::function<void()> handler) {
    CATransaction::setCompletionBlock(std::move(handler));
}

// ---- View-frame animations ----

void NSViewAnimation::startAnimation() {
    // Restarting stops the running timer first; otherwise a second timer and a second retain would
    // pile up.
    stopAnimation();
    for (const Entry& e : _entries) e.target->setFrame(e.startFrame);
    _start = QSDNow();
    // The timer holds only a weak reference; what keeps the animation alive is the retain below.
    Weak<NSViewAnimation> weak = this;
    _timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(1.0 / 60, true, [weak](NSTimer*) {
        if (Ref<NSViewAnimation> self = weak.lock()) self->step();
    });
    retain();  // a running animation keeps itself, as the platform's does
}

// Returns early when nothing runs, so release is called exactly once for each retain in
// startAnimation.
void NSViewAnimation::stopAnimation() {
    if (!_timer) return;
    static_cast<NSTimer*>(_timer.get())->invalidate();
    _timer = nullptr;
    release();
}

void NSViewAnimation::step() {
    // Elapsed time as a fraction of the duration, capped at 1: with a duration of 0.5 s and 0.25 s
    // gone, t is 0.5. A zero duration gives 1 at once, so the first tick snaps to the end frames.
    const double t = _duration > 0 ? std::min(1.0, (QSDNow() - _start) / _duration) : 1.0;
    // The end uses exactly 1, so the views land on their end frames whatever the curve computes
    // near 1.
    const double p = t >= 1 ? 1.0 : timingFunctionFor(_curve)->progressAtTime(t);
    for (const Entry& e : _entries)
        e.target->setFrame(std::get<CGRect>(QSDCAValueInterpolate(e.startFrame, e.endFrame, p)));
    // The last step stops the timer and drops the animation's hold on itself.
    if (t >= 1) stopAnimation();
}
