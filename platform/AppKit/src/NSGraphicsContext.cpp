/*
 * Keeps one current graphics context and a stack of saved ones. saveGraphicsState pushes the
 * current context and saves its CG state; restoreGraphicsState undoes both in reverse.
 * QSDCurrentContextScope swaps in a context for one scope and brings back the previous one when it
 * ends.
 */
#include <AppKit/NSGraphicsContext.h>

#include <vector>

namespace {
Ref<NSGraphicsContext>& current() {
    static Ref<NSGraphicsContext> context;
    return context;
}
std::vector<Ref<NSGraphicsContext>>& saved() {
    static std::vector<Ref<NSGraphicsContext>> stack;
    return stack;
}
}  // namespace

NSGraphicsContext* NSGraphicsContext::currentContext() { return current().get(); }
void NSGraphicsContext::setCurrentContext(NSGraphicsContext* context) { current() = context; }

Ref<NSGraphicsContext> NSGraphicsContext::graphicsContextWithCGContextFlipped(CGContextRef context, bool) {
    return make<NSGraphicsContext>(context);
}

void NSGraphicsContext::saveGraphicsState() {
    saved().push_back(current());
    // With no current context a null entry is still pushed, so a later restore pops it in step.
    if (current()) CGContextSaveGState(current()->CGContext());
}

void NSGraphicsContext::restoreGraphicsState() {
    // A restore with nothing saved is ignored.
    if (saved().empty()) return;
    if (current()) CGContextRestoreGState(current()->CGContext());
    current() = saved().back();
    saved().pop_back();
}

// The previous context is held by reference, so it stays alive while the scope's context is in
// use.
QSDCurrentContextScope::QSDCurrentContextScope(CGContextRef context) : _previous(current()) {
    current() = make<NSGraphicsContext>(context);
}

QSDCurrentContextScope::~QSDCurrentContextScope() { current() = _previous; }
