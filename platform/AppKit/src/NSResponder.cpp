/*
 * Passes unhandled mouse, scroll and key events along the responder chain, dropping them at its
 * end, and searches that chain for an object implementing an action.
 */
#include <AppKit/NSResponder.h>

#define QSD_PASS_ON(method)                                \
    void NSResponder::method(NSEvent* event) {             \
        if (_nextResponder) _nextResponder->method(event); \
    }
QSD_PASS_ON(mouseDown)
QSD_PASS_ON(mouseDragged)
QSD_PASS_ON(mouseUp)
QSD_PASS_ON(rightMouseDown)
QSD_PASS_ON(rightMouseUp)
QSD_PASS_ON(mouseMoved)
QSD_PASS_ON(scrollWheel)
QSD_PASS_ON(keyDown)
QSD_PASS_ON(keyUp)
QSD_PASS_ON(flagsChanged)
#undef QSD_PASS_ON

bool NSResponder::tryToPerformWith(SEL action, NSObject* object) {
    // Walks outward from this responder. The first one that responds runs the action, held by a
    // reference while it runs.
    for (NSResponder* r = this; r; r = r->nextResponder()) {
        if (r->respondsToSelector(action)) {
            Ref<NSResponder> keep(r);
            action.imp(r, object);
            return true;
        }
    }
    return false;
}
