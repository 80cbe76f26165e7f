// Parameter listeners: how an editor and a host hear of parameter changes and gestures.
//
// NOT BUILT YET. This header fixes the design so callers can be written against it; none of the
// calls below exists in the library today, and nothing here is declared yet to keep a caller from
// linking against a missing symbol. What will come, with the original platform's names:
//
//   typedef struct AUListenerBase* AUParameterListenerRef;
//   typedef AUParameterListenerRef AUEventListenerRef;
//   typedef void (*AUParameterListenerProc)(void* inRefCon, void* inObject,
//                                           const AudioUnitParameter* inParameter,
//                                           AudioUnitParameterValue inValue);
//   enum AudioUnitEventType { kAudioUnitEvent_ParameterValueChange = 0,
//                             kAudioUnitEvent_BeginParameterChangeGesture = 1,
//                             kAudioUnitEvent_EndParameterChangeGesture = 2,
//                             kAudioUnitEvent_PropertyChange = 3 };
//   struct AudioUnitEvent { AudioUnitEventType mEventType;
//                           union { AudioUnitParameter mParameter; AudioUnitProperty mProperty; } mArgument; };
//   typedef void (*AUEventListenerProc)(void* inCallbackRefCon, void* inObject,
//                                       const AudioUnitEvent* inEvent, UInt64 inEventHostTime,
//                                       AudioUnitParameterValue inParameterValue);
//
//   AUListenerCreate(proc, refCon, runLoop, runLoopMode, notificationInterval, &listener)
//   AUEventListenerCreate(proc, refCon, runLoop, runLoopMode, notificationInterval, granularity, &listener)
//   AUListenerDispose(listener)
//   AUListenerAddParameter / AUListenerRemoveParameter(listener, object, &parameter)
//   AUEventListenerAddEventType / AUEventListenerRemoveEventType(listener, object, &event)
//   AUParameterSet(sendingListener, sendingObject, &parameter, value, bufferOffset)
//       = AudioUnitSetParameter, then AUParameterListenerNotify
//   AUParameterListenerNotify(sendingListener, sendingObject, &parameter)
//   AUEventListenerNotify(sendingListener, sendingObject, &event)   (gestures, property changes)
//
// Delivery rules:
//   - A notification goes to every listener registered for that unit, parameter id, scope and
//     element (parameter id 0xFFFFFFFF: any parameter of the unit), except the sending listener when
//     one is given. A listener registered with object NULL receives changes sent by every object,
//     its own included (the editor relies on this to hear its own changes).
//   - Delivery is asynchronous, on the run loop the listener was created with (the main run loop of
//     the AppKit stand-in when NULL): Notify only queues the event with the value read from the unit
//     at notify time, under a short lock, so it may be called from any non-render thread.
//   - Parameter value changes of one parameter are coalesced within notificationInterval seconds
//     (the last value wins); begin and end gesture events and property changes are never coalesced
//     and keep their order relative to value changes of the same parameter.
//   - Dispose removes pending events of that listener; no callback runs after Dispose returns on the
//     run loop's thread.
//   - Notify is not real-time safe: a unit that changes a parameter on the render thread (a meter)
//     will use a lock-free flag polled by the host instead.
#pragma once
#include <AudioUnit/AUComponent.h>
