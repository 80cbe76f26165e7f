// Precise scrolling for devices that report distances rather than steps (touchpads, wheels that
// turn freely). The platform delivers such scrolling as gestures with phases; this turns a stream
// of distances into one: the first distance gives a may-begin event (no distance) and a began
// event with it, later distances changed events, and a pause of `pause` seconds (or `end`) an
// ended event. Every event has precise deltas and the natural direction (see QSDX11Window.h).
#pragma once
#include <AppKit/NSEvent.h>
#include <Foundation/NSTimer.h>

#include <functional>

class QSDScrollGesture final : public NSObject {
public:
    using Sender = std::function<void(NSEvent*)>;
    explicit QSDScrollGesture(Sender send, NSTimeInterval pause = 0.1);
    ~QSDScrollGesture() override;

    // Scrolls by (dx, dy) points at `location` (window coordinates).
    void scrollBy(NSPoint location, CGFloat dx, CGFloat dy, NSEventModifierFlags modifiers);
    // Ends the running gesture now, if any (the pointer left, a button was pressed).
    void end();
    bool isScrolling() const { return _scrolling; }

private:
    void send(NSEventPhase phase, CGFloat dx, CGFloat dy);

    Sender _send;
    NSTimeInterval _pause;
    bool _scrolling = false;
    NSPoint _location{};
    NSEventModifierFlags _modifiers = 0;
    Ref<NSTimer> _timer;
};
