// The responder chain: events a responder does not handle go to its next responder (a view's
// superview, the content view's window). The next responder is a plain back-link.
#pragma once
#include <AppKit/NSEvent.h>

class NSMenu;

class NSResponder : public NSObject {
public:
    NSResponder* nextResponder() const { return _nextResponder; }
    void setNextResponder(NSResponder* responder) { _nextResponder = responder; }

    virtual bool acceptsFirstResponder() { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // By default each passes the event on to the next responder.
    virtual void mouseDown(NSEvent* event);
    virtual void mouseDragged(NSEvent* event);
    virtual void mouseUp(NSEvent* event);
    virtual void rightMouseDown(NSEvent* event);
    virtual void rightMouseUp(NSEvent* event);
    virtual void mouseMoved(NSEvent* event);
    virtual void scrollWheel(NSEvent* event);
    virtual void keyDown(NSEvent* event);
    virtual void keyUp(NSEvent* event);
    virtual void flagsChanged(NSEvent* event);
    // Answers whether the key equivalent was handled; by default nothing is.
    virtual bool performKeyEquivalent(NSEvent*) { return false; }

    // Sends `action` to this responder or the first one up the chain that has it.
    bool tryToPerformWith(SEL action, NSObject* object);

private:
    NSResponder* _nextResponder = nullptr;
};
