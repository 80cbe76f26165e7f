// Parameter listeners: how an editor and a host hear of parameter changes and gestures.
//
// A listener is created for a run loop (the main run loop when null) and registers for parameters
// (a unit, parameter id, scope and element; id 0xFFFFFFFF means every parameter of the unit) or,
// as an event listener, for event types (value changes, begin and end gestures, property
// changes), each registration with an optional object filter.
//
// Delivery rules:
//   - A notification reaches every registration that matches its unit, id, scope and element,
//     except where both the sending listener and the sending object are that registration's own
//     listener and object. So a listener registered without an object (NULL) hears its own sets
//     sent with any object: the editor relies on that echo.
//   - Delivery is asynchronous, on the listener's run loop: Notify queues the event with the
//     value read from the unit at notify time and returns, so it may be called from any thread
//     but the render thread (it locks and allocates).
//   - With a notification interval above zero, value changes of one parameter still pending are
//     coalesced (the last value wins, in the first one's place); gestures and property changes are
//     never coalesced and keep their order.
//   - Dispose drops the listener's pending events: no callback runs after Dispose returns, when
//     Dispose is called on the run loop's thread.
//
// Threads: every call may be made from any non-render thread; callbacks run on the listener's
// run loop's thread.
#pragma once
#include <AudioUnit/AUComponent.h>
#include <Foundation/NSRunLoop.h>

struct AUListenerBase;
typedef AUListenerBase* AUParameterListenerRef;
typedef AUParameterListenerRef AUEventListenerRef;

typedef void (*AUParameterListenerProc)(void* inRefCon, void* inObject, const AudioUnitParameter* inParameter,
                                        AudioUnitParameterValue inValue);

enum AudioUnitEventType : UInt32 {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};

struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};

typedef void (*AUEventListenerProc)(void* inCallbackRefCon, void* inObject, const AudioUnitEvent* inEvent,
                                    UInt64 inEventHostTime, AudioUnitParameterValue inParameterValue);

constexpr AudioUnitParameterID kAUParameterListener_AnyParameter = 0xFFFFFFFF;

CF_EXTERN_C_BEGIN

CF_EXPORT OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inRefCon, CFRunLoopRef inRunLoop,
                                    CFRunLoopMode inRunLoopMode, Float32 inNotificationInterval,
                                    AUParameterListenerRef* outListener);
CF_EXPORT OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inCallbackRefCon, CFRunLoopRef inRunLoop,
                                         CFRunLoopMode inRunLoopMode, Float32 inNotificationInterval,
                                         Float32 inValueChangeGranularity, AUEventListenerRef* outListener);
CF_EXPORT OSStatus AUListenerDispose(AUParameterListenerRef inListener);
CF_EXPORT OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                          const AudioUnitParameter* inParameter);
CF_EXPORT OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                             const AudioUnitParameter* inParameter);
CF_EXPORT OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                               const AudioUnitEvent* inEvent);
CF_EXPORT OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                                  const AudioUnitEvent* inEvent);
// AudioUnitSetParameter, then AUParameterListenerNotify when the set succeeded.
CF_EXPORT OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                  const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                                  UInt32 inBufferOffsetInFrames);
CF_EXPORT OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                             const AudioUnitParameter* inParameter);
CF_EXPORT OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                                         const AudioUnitEvent* inEvent);

CF_EXTERN_C_END
