// Animation contexts group view animations: a duration (0.25 s by default), a timing curve and
// whether plain layer changes animate implicitly. The completion handler runs once every
// animation started inside the group has finished. View-frame animations (NSViewAnimation) move
// a view's frame step by step on the run loop.
#pragma once
#include <AppKit/NSView.h>
#include <QuartzCore/CAAnimation.h>

class NSAnimationContext final : public NSObject {
public:
    static NSAnimationContext* currentContext();
    static void beginGrouping();
    static void endGrouping();
    static void runAnimationGroupCompletionHandler(const std::function<void(NSAnimationContext*)>& changes,
                                                   std::function<void()> completionHandler);

    NSTimeInterval duration() const;
    void setDuration(NSTimeInterval duration);
    CAMediaTimingFunction* timingFunction() const;
    void setTimingFunction(CAMediaTimingFunction* function);
    bool allowsImplicitAnimation() const { return _allowsImplicitAnimation; }
    void setAllowsImplicitAnimation(bool allow) { _allowsImplicitAnimation = allow; }
    void setCompletionHandler(std::function<void()> handler);
    // AppKit internal: true while a grouping is open.
    static bool isGrouping();

private:
    bool _allowsImplicitAnimation = false;
};

enum NSAnimationCurve {
    NSAnimationEaseInOut = 0,
    NSAnimationEaseIn = 1,
    NSAnimationEaseOut = 2,
    NSAnimationLinear = 3
};

class NSViewAnimation final : public NSObject {
public:
    struct Entry {
        Ref<NSView> target;
        NSRect startFrame;
        NSRect endFrame;
    };
    explicit NSViewAnimation(std::vector<Entry> animations) : _entries(std::move(animations)) {}
    void setDuration(NSTimeInterval duration) { _duration = duration; }
    void setAnimationCurve(NSAnimationCurve curve) { _curve = curve; }
    // Puts each target at its start frame, then moves it on the run loop to its end frame.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return (bool)_timer; }

private:
    void step();
    std::vector<Entry> _entries;
    NSTimeInterval _duration = 0.5;
    NSAnimationCurve _curve = NSAnimationEaseInOut;
    NSTimeInterval _start = 0;
    Ref<NSObject> _timer;
};
