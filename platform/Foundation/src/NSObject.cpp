/*
 * Implements NSObject's manual reference counting, a lazily created weak anchor, a default
 * description, and selector performs that go through the current thread's run loop. The weak
 * anchor is a heap block shared by the object and its weak references. It holds the object
 * pointer, cleared when the object dies, and a count that includes the object's own share.
 */
#include <Foundation/NSObject.h>

#include <Foundation/NSRunLoop.h>
#include <Foundation/QSDClock.h>

#include <cstdio>
#include <typeinfo>

NSObject::~NSObject() {
    if (_weakAnchor) {
        _weakAnchor->object = nullptr;
        // Drops the object's own share. Weak references still holding the anchor keep it alive and
        // read null.
        if (--_weakAnchor->weakCount == 0) delete _weakAnchor;
    }
}

void NSObject::release() const {
    // fetch_sub returns the old count, so 1 means this call dropped the last reference. acq_rel
    // orders earlier writes by other owners before the delete.
    if (_retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Weak references read null from here on, also while subclass destructors run.
        if (_weakAnchor) _weakAnchor->object = nullptr;
        delete this;
    }
}

NSObject::WeakAnchor* NSObject::weakAnchor() const {
    // Created on first request with weakCount 1 for the object itself; it is assigned from a const
    // method.
    if (!_weakAnchor) _weakAnchor = new WeakAnchor{const_cast<NSObject*>(this), 1};
    return _weakAnchor;
}

std::string NSObject::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<%p>", static_cast<const void*>(this));
    // The type part is whatever typeid(...).name() gives, which the standard leaves to the
    // implementation, followed by the address in angle brackets.
    return typeid(*this).name() + std::string(text);
}

void NSObject::performSelectorWithObject(SEL selector, NSObject* object) {
    if (selector) selector.imp(this, object);
}

void NSObject::performSelectorWithObjectAfterDelay(SEL selector, NSObject* object, NSTimeInterval delay) {
    // A negative delay clamps to the current time on this thread's run loop, so the perform runs
    // on a coming pass.
    NSRunLoop::currentRunLoop()->schedulePerform(QSDNow() + (delay > 0 ? delay : 0), this, selector, object);
}

void NSObject::cancelPreviousPerformRequestsWithTarget(NSObject* target) {
    // A null selector pointer makes cancelPerforms drop every delayed perform for target, whatever
    // its selector and argument.
    NSRunLoop::currentRunLoop()->cancelPerforms(target, nullptr, nullptr);
}

void NSObject::cancelPreviousPerformRequestsWithTargetSelectorObject(NSObject* target, SEL selector, NSObject* object) {
    NSRunLoop::currentRunLoop()->cancelPerforms(target, &selector, object);
}
