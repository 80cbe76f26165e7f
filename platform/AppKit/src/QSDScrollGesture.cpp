/*
 * Turns separate scroll distances into one phased gesture sent through the Sender given at
 * construction, using the latest location and modifiers. The first distance sends may-begin and
 * then began, and later ones send changed. A one-shot timer, restarted by each distance, calls
 * end, which sends ended once no distance has come for the pause.
 */
#include <AppKit/QSDScrollGesture.h>

QSDScrollGesture::QSDScrollGesture(Sender send, NSTimeInterval pause) : _send(std::move(send)), _pause(pause) {}

QSDScrollGesture::~QSDScrollGesture() {
    if (_timer) _timer->invalidate();
}

void QSDScrollGesture::send(NSEventPhase phase, CGFloat dx, CGFloat dy) {
    Ref<NSEvent> event = NSEvent::scrollEvent(_location, dx, dy, true, phase, NSEventPhaseNone, true, _modifiers);
    _send(event);
}

void QSDScrollGesture::scrollBy(NSPoint location, CGFloat dx, CGFloat dy, NSEventModifierFlags modifiers) {
    // A zero distance neither starts nor prolongs the gesture.
    if (dx == 0 && dy == 0) return;
    _location = location;
    _modifiers = modifiers;
    if (!_scrolling) {
        _scrolling = true;
        send(NSEventPhaseMayBegin, 0, 0);
        send(NSEventPhaseBegan, dx, dy);
    } else {
        send(NSEventPhaseChanged, dx, dy);
    }
    // The gesture ends after a pause; every distance starts the pause again.
    if (_timer) _timer->invalidate();
    // The timer holds only a weak reference, so a pending pause keeps no gesture alive.
    Weak<QSDScrollGesture> weak = this;
    _timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(_pause, false, [weak](NSTimer*) {
        if (Ref<QSDScrollGesture> gesture = weak.lock()) gesture->end();
    });
}

void QSDScrollGesture::end() {
    if (_timer) {
        _timer->invalidate();
        _timer = nullptr;
    }
    // With no gesture under way, end only stops the timer and sends nothing.
    if (!_scrolling) return;
    _scrolling = false;
    send(NSEventPhaseEnded, 0, 0);
}
