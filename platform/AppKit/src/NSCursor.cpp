/*
 * Tracks the process-wide current cursor, a stack of saved cursors for push and pop, and one
 * observer that hears each change of cursor. The named cursors are each made once and shared.
 */
#include <AppKit/NSCursor.h>

#include <vector>

namespace {
Ref<NSCursor> current;
std::vector<Ref<NSCursor>> pushed;
// One observer at a time: a new registration replaces the old one.
void (*observer)(NSCursor*, void*) = nullptr;
void* observerContext = nullptr;

NSCursor* named(const char* name) { return make<NSCursor>(name).leak(); }  // shared for the process
}  // namespace

NSCursor* NSCursor::arrowCursor() {
    static NSCursor* c = named("arrow");
    return c;
}
NSCursor* NSCursor::pointingHandCursor() {
    static NSCursor* c = named("pointingHand");
    return c;
}
NSCursor* NSCursor::IBeamCursor() {
    static NSCursor* c = named("IBeam");
    return c;
}
NSCursor* NSCursor::crosshairCursor() {
    static NSCursor* c = named("crosshair");
    return c;
}
NSCursor* NSCursor::openHandCursor() {
    static NSCursor* c = named("openHand");
    return c;
}
NSCursor* NSCursor::closedHandCursor() {
    static NSCursor* c = named("closedHand");
    return c;
}
NSCursor* NSCursor::resizeUpDownCursor() {
    static NSCursor* c = named("resizeUpDown");
    return c;
}
NSCursor* NSCursor::resizeLeftRightCursor() {
    static NSCursor* c = named("resizeLeftRight");
    return c;
}

// Reports the arrow when no cursor has been set yet.
NSCursor* NSCursor::currentCursor() { return current ? current.get() : arrowCursor(); }

void NSCursor::set() {
    // Setting the cursor that is already current does not notify the observer.
    if (current.get() == this) return;
    current = this;
    if (observer) observer(this, observerContext);
}

void NSCursor::setCursorObserver(void (*o)(NSCursor*, void*), void* context) {
    observer = o;
    observerContext = context;
}

// Saves the cursor current before this one, so pop can bring it back.
void NSCursor::push() {
    pushed.push_back(currentCursor());
    set();
}

void NSCursor::pop() {
    // A pop with nothing pushed is ignored.
    if (pushed.empty()) return;
    // The reference is taken before pop_back so the cursor stays alive while it is set.
    Ref<NSCursor> below = pushed.back();
    pushed.pop_back();
    below->set();
}

size_t QSDCursorStackDepth() { return pushed.size(); }
