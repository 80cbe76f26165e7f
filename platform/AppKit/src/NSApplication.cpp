/*
 * Holds the shared application and screen and routes actions. An action with an explicit target
 * goes straight to it; without one, the key window's first responder is offered it, then the
 * application itself. targetForActionToFrom follows the same order but only reports who would
 * receive it. run and stop drive the main run loop.
 */
#include <AppKit/NSControl.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSRunLoop.h>

NSScreen* NSScreen::mainScreen() {
    static NSScreen* screen = make<NSScreen>().leak();
    return screen;
}

NSApplication* NSApplication::sharedApplication() {
    static NSApplication* application = make<NSApplication>().leak();
    return application;
}

NSWindow* NSApplication::keyWindow() const { return NSWindow::keyWindow(); }

bool NSApplication::sendActionToFrom(SEL action, NSObject* target, NSObject* sender) {
    if (!action) return false;
    if (target) {
        // Keeps the target alive while its action runs, in case the action releases it.
        Ref<NSObject> keep(target);
        action.imp(target, sender);
        return true;
    }
    NSWindow* window = keyWindow();
    if (window && window->firstResponder() && window->firstResponder()->tryToPerformWith(action, sender)) return true;
    if (respondsToSelector(action)) {
        action.imp(this, sender);
        return true;
    }
    return false;
}

NSObject* NSApplication::targetForActionToFrom(SEL action, NSObject* target, NSObject*) {
    if (!action) return nullptr;
    // An explicit target that does not respond gives null; there is no fallback to the responder
    // chain.
    if (target) return target->respondsToSelector(action) ? target : nullptr;
    if (NSWindow* window = keyWindow())
        for (NSResponder* r = window->firstResponder(); r; r = r->nextResponder())
            if (r->respondsToSelector(action)) return r;
    return respondsToSelector(action) ? this : nullptr;
}

void NSApplication::run() { NSRunLoop::mainRunLoop()->run(); }
void NSApplication::stop(NSObject*) { NSRunLoop::mainRunLoop()->stop(); }

bool NSControl::sendActionTo(SEL action, NSObject* target) {
    return NSApplication::sharedApplication()->sendActionToFrom(action, target, this);
}
