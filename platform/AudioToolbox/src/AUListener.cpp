/*
 * Lets listeners hear parameter and property events on audio units and delivers them later on a
 * run loop. Each listener lives in a process-wide registry as a shared_ptr whose raw pointer is
 * the handle, and one mutex guards the registry and every listener's registrations, pending queue
 * and flags. notify matches an event against every registration, queues a Pending for each match,
 * and schedules at most one flush block per listener on that listener's run loop. flush takes the
 * whole queue and calls the listener's proc with the lock released, and Dispose marks the listener
 * so a flush already queued delivers nothing more.
 */
#include <AudioToolbox/AUListener.h>

#include <Foundation/QSDClock.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One Add call's target. Duplicates are kept, and a single Remove erases every registration with
// the same object, type and target.
struct Registration {
    void* object;
    AudioUnitEvent event;  // the event type and its parameter or property
};

// A matched event waiting for flush. value and hostTime are taken once in notify and are the same
// for every listener that hears that event.
struct Pending {
    void* object;  // the registration's object, handed to the callback
    AudioUnitEvent event;
    AudioUnitParameterValue value;
    UInt64 hostTime;
};

// When either side is a property change, both must be, with the same unit, property, scope and
// element. Otherwise only the parameter fields are compared, so two different parameter event
// types on the same parameter count as the same target, and callers that care compare mEventType
// themselves.
bool sameTarget(const AudioUnitEvent& a, const AudioUnitEvent& b) {
    if (a.mEventType == kAudioUnitEvent_PropertyChange || b.mEventType == kAudioUnitEvent_PropertyChange) {
        const AudioUnitProperty &p = a.mArgument.mProperty, &q = b.mArgument.mProperty;
        return a.mEventType == b.mEventType && p.mAudioUnit == q.mAudioUnit && p.mPropertyID == q.mPropertyID &&
               p.mScope == q.mScope && p.mElement == q.mElement;
    }
    const AudioUnitParameter &p = a.mArgument.mParameter, &q = b.mArgument.mParameter;
    return p.mAudioUnit == q.mAudioUnit && p.mParameterID == q.mParameterID && p.mScope == q.mScope &&
           p.mElement == q.mElement;
}

// Does a registration hear an event? Same type, same unit, scope and element, and the same
// parameter or "any parameter".
bool hears(const Registration& r, const AudioUnitEvent& e) {
    // Example: a registration on unit U, scope S, element 0 with kAUParameterListener_AnyParameter
    // hears a value change of parameter 5 on U/S/0, but not one on U/S/1. The wildcard only works
    // on the registration side.
    if (r.event.mEventType != e.mEventType) return false;
    if (e.mEventType == kAudioUnitEvent_PropertyChange) return sameTarget(r.event, e);
    const AudioUnitParameter &p = r.event.mArgument.mParameter, &q = e.mArgument.mParameter;
    return p.mAudioUnit == q.mAudioUnit && p.mScope == q.mScope && p.mElement == q.mElement &&
           (p.mParameterID == kAUParameterListener_AnyParameter || p.mParameterID == q.mParameterID);
}

}  // namespace

// The public create calls set only one of the two procs. flush prefers eventProc when both are
// set.
struct AUListenerBase {
    AUParameterListenerProc parameterProc = nullptr;
    AUEventListenerProc eventProc = nullptr;
    void* refCon = nullptr;
    CFRunLoopRef runLoop = nullptr;
    // Only tested for > 0, which turns on coalescing of value changes in notify.
    Float32 interval = 0;
    // Guarded by the registry's mutex.
    std::vector<Registration> registrations;
    std::vector<Pending> pending;
    // True from the moment notify schedules a flush block until that block starts, so a burst of
    // events costs one block.
    bool flushScheduled = false;
    // Set by Dispose under the mutex. flush checks it before taking the queue and again before
    // each callback.
    bool disposed = false;
};

namespace {

// Not recursive, so nothing may re-enter this file while holding it; this is why flush calls procs
// unlocked.
std::mutex registryMutex;
std::vector<std::shared_ptr<AUListenerBase>>& registry() {
    // Never deleted, so no destructor runs at exit and calls made late still find a valid vector.
    static auto* listeners = new std::vector<std::shared_ptr<AUListenerBase>>();  // lives for the process
    return *listeners;
}

// The caller must hold registryMutex. Returns a shared copy, or null for a handle never created or
// already disposed.
std::shared_ptr<AUListenerBase> find(AUListenerBase* listener) {
    for (const auto& l : registry())
        if (l.get() == listener) return l;
    return nullptr;
}

// Runs on the listener's run loop: delivers what is pending, unless the listener went away.
void flush(const std::shared_ptr<AUListenerBase>& listener) {
    std::vector<Pending> events;
    {
        std::lock_guard lock(registryMutex);
        // Cleared before the swap, so an event notified while the callbacks below run schedules a
        // fresh flush instead of sitting in the queue.
        listener->flushScheduled = false;
        if (listener->disposed) return;
        // Taking the whole queue under the lock lets the callbacks run unlocked while new events
        // collect in an empty queue.
        events.swap(listener->pending);
    }
    for (const Pending& p : events) {
        {
            // Dispose may have been called by an earlier callback of this same flush.
            std::lock_guard lock(registryMutex);
            if (listener->disposed) return;
        }
        // An event listener gets every pending event. A parameter listener gets only value
        // changes, and only the parameter and the value.
        if (listener->eventProc)
            listener->eventProc(listener->refCon, p.object, &p.event, p.hostTime, p.value);
        else if (listener->parameterProc && p.event.mEventType == kAudioUnitEvent_ParameterValueChange)
            listener->parameterProc(listener->refCon, p.object, &p.event.mArgument.mParameter, p.value);
    }
}

OSStatus create(AUParameterListenerProc parameterProc, AUEventListenerProc eventProc, void* refCon,
                CFRunLoopRef runLoop, Float32 interval, AUListenerBase** out) {
    // At least one proc is required, and a null out pointer is rejected before anything is
    // allocated.
    if ((!parameterProc && !eventProc) || !out) return kAudio_ParamError;
    auto listener = std::make_shared<AUListenerBase>();
    listener->parameterProc = parameterProc;
    listener->eventProc = eventProc;
    listener->refCon = refCon;
    // A null run loop means the main run loop.
    listener->runLoop = runLoop ? runLoop : NSRunLoop::mainRunLoop();
    // A negative interval becomes 0, which turns coalescing off.
    listener->interval = interval > 0 ? interval : 0;
    std::lock_guard lock(registryMutex);
    registry().push_back(listener);
    *out = listener.get();
    return noErr;
}

OSStatus addRegistration(AUListenerBase* listener, void* object, const AudioUnitEvent& event) {
    std::lock_guard lock(registryMutex);
    std::shared_ptr<AUListenerBase> l = find(listener);
    if (!l) return kAudio_ParamError;
    // Not deduplicated: adding the same target twice yields two pending events per notify, unless
    // coalescing folds them into one.
    l->registrations.push_back({object, event});
    return noErr;
}

OSStatus removeRegistration(AUListenerBase* listener, void* object, const AudioUnitEvent& event) {
    std::lock_guard lock(registryMutex);
    std::shared_ptr<AUListenerBase> l = find(listener);
    if (!l) return kAudio_ParamError;
    // Erases every match, so one Remove undoes any number of identical Adds. Removing a target
    // that was never added still answers noErr.
    std::erase_if(l->registrations, [&](const Registration& r) {
        return r.object == object && r.event.mEventType == event.mEventType && sameTarget(r.event, event);
    });
    return noErr;
}

AudioUnitEvent valueChange(const AudioUnitParameter& parameter) {
    // Zero-initialised, so every field except the type and the parameter is 0.
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = parameter;
    return event;
}

OSStatus notify(AUListenerBase* sender, void* sendingObject, const AudioUnitEvent& event) {
    AudioUnitParameterValue value = 0;
    if (event.mEventType != kAudioUnitEvent_PropertyChange) {
        const AudioUnitParameter& p = event.mArgument.mParameter;
        // Parameter events need a unit to read the value from. For a property change the value
        // stays 0.
        if (!p.mAudioUnit) return kAudio_ParamError;
        // A failed read still notifies (gestures do not need the value).
        AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value);
    }
    // QSDNow() scaled by 1e9 and truncated. The same stamp goes to every listener.
    const UInt64 hostTime = (UInt64)(QSDNow() * 1e9);
    std::vector<std::shared_ptr<AUListenerBase>> toWake;
    {
        std::lock_guard lock(registryMutex);
        for (const auto& listener : registry()) {
            bool queued = false;
            for (const Registration& r : listener->registrations) {
                if (!hears(r, event)) continue;
                if (sender == listener.get() && sendingObject == r.object) continue;  // its own, sent as itself
                Pending pending{r.object, event, value, hostTime};
                // Searched on every match, but the result is only used when the coalescing
                // condition below holds.
                auto same = std::find_if(listener->pending.begin(), listener->pending.end(), [&](const Pending& p) {
                    return p.object == r.object && p.event.mEventType == kAudioUnitEvent_ParameterValueChange &&
                           sameTarget(p.event, event);
                });
                // Example: with interval 0.1, values 0.2 then 0.7 for one parameter before the
                // flush leave one Pending carrying 0.7, in the first one's queue position. With
                // interval 0, both are queued and delivered in order.
                if (listener->interval > 0 && event.mEventType == kAudioUnitEvent_ParameterValueChange &&
                    same != listener->pending.end())
                    *same = pending;  // coalesced: the last value wins
                else
                    listener->pending.push_back(pending);
                queued = true;
            }
            // Only the first event queued since the last flush started schedules a block.
            if (queued && !listener->flushScheduled) {
                listener->flushScheduled = true;
                toWake.push_back(listener);
            }
        }
    }
    // Scheduled after the mutex is released. Each block holds its own shared_ptr, so a listener
    // disposed in the meantime stays alive until its flush runs and sees disposed.
    for (const auto& listener : toWake)
        CFRunLoopPerformBlock(listener->runLoop, kCFRunLoopDefaultMode, [listener] { flush(listener); });
    return noErr;
}

}  // namespace

// The run-loop mode argument is ignored; blocks always go to kCFRunLoopDefaultMode.
OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, CFRunLoopRef runLoop, CFRunLoopMode,
                          Float32 interval, AUParameterListenerRef* outListener) {
    return create(proc, nullptr, refCon, runLoop, interval, outListener);
}

// The mode and the second Float32 are ignored, and only interval is kept.
OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* refCon, CFRunLoopRef runLoop, CFRunLoopMode,
                               Float32 interval, Float32, AUEventListenerRef* outListener) {
    return create(nullptr, proc, refCon, runLoop, interval, outListener);
}

// Also disposes event listeners, since create hands out AUListenerBase pointers for both kinds of
// handle.
OSStatus AUListenerDispose(AUParameterListenerRef listener) {
    std::lock_guard lock(registryMutex);
    auto& listeners = registry();
    auto it = std::find_if(listeners.begin(), listeners.end(), [&](const auto& l) { return l.get() == listener; });
    if (it == listeners.end()) return kAudio_ParamError;
    (*it)->disposed = true;
    (*it)->pending.clear();
    listeners.erase(it);  // a queued flush still holds it, and finds it disposed
    return noErr;
}

OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object, const AudioUnitParameter* parameter) {
    if (!parameter) return kAudio_ParamError;
    return addRegistration(listener, object, valueChange(*parameter));
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object, const AudioUnitParameter* parameter) {
    if (!parameter) return kAudio_ParamError;
    return removeRegistration(listener, object, valueChange(*parameter));
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event) {
    if (!event) return kAudio_ParamError;
    return addRegistration(listener, object, *event);
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event) {
    if (!event) return kAudio_ParamError;
    return removeRegistration(listener, object, *event);
}

OSStatus AUParameterSet(AUParameterListenerRef sender, void* sendingObject, const AudioUnitParameter* parameter,
                        AudioUnitParameterValue value, UInt32 bufferOffset) {
    if (!parameter) return kAudio_ParamError;
    const OSStatus status = AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                                                  parameter->mElement, value, bufferOffset);
    // Listeners are told only when the unit accepted the value. Otherwise the unit's error is
    // returned unchanged.
    if (status != noErr) return status;
    return notify(sender, sendingObject, valueChange(*parameter));
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef sender, void* sendingObject,
                                   const AudioUnitParameter* parameter) {
    if (!parameter) return kAudio_ParamError;
    // Notifies without changing anything; notify reads the unit's current value.
    return notify(sender, sendingObject, valueChange(*parameter));
}

OSStatus AUEventListenerNotify(AUEventListenerRef sender, void* sendingObject, const AudioUnitEvent* event) {
    if (!event) return kAudio_ParamError;
    return notify(sender, sendingObject, *event);
}
