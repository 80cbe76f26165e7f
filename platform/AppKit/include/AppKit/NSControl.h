// Controls send an action to a target (weak); without a target the action goes up the responder
// chain from the key window's first responder to the first object that has the method.
#pragma once
#include <AppKit/NSView.h>

class NSControl : public NSView {
public:
    using NSView::NSView;
    NSObject* target() const { return _target.get(); }
    void setTarget(NSObject* target) { _target = target; }
    SEL action() const { return _action; }
    void setAction(SEL action) { _action = action; }
    bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    NSInteger tag() const { return _tag; }
    void setTag(NSInteger tag) { _tag = tag; }
    // Sends `action` (with this control as argument); answers whether someone received it.
    bool sendActionTo(SEL action, NSObject* target);

private:
    Weak<NSObject> _target;
    SEL _action;
    bool _enabled = true;
    NSInteger _tag = 0;
};

class NSApplication final : public NSResponder {
public:
    static NSApplication* sharedApplication();
    bool sendActionToFrom(SEL action, NSObject* target, NSObject* sender);
    // Who would receive `action`: `target` itself when given (if it has the method), else the
    // first in the responder chain from the key window's first responder, else the application.
    NSObject* targetForActionToFrom(SEL action, NSObject* target, NSObject* sender);
    NSWindow* keyWindow() const;
    // Runs the main run loop until stop.
    void run();
    void stop(NSObject* sender);
};
