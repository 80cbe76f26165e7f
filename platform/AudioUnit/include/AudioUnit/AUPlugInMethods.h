// The C signatures of the methods an Audio Unit's plug-in interface hands out through Lookup.
//
// A bundle's factory returns an AudioComponentPlugInInterface record. The host calls
//   record->Open(record, instance)      once, after the factory call; `instance` is the host's handle
//                                       (the AudioUnit value listeners and callbacks receive);
//   record->Lookup(selector)            to get the method for one of the kAudioUnit...Select selectors
//                                       (NULL when the unit does not implement it: the host then
//                                       answers badComponentSelector);
//   method(record, ...)                 with the record itself as `self`, followed by exactly the
//                                       arguments of the host call of the same name after its
//                                       AudioUnit argument;
//   record->Close(record)               once, at AudioComponentInstanceDispose; it destroys the unit
//                                       and frees the record.
// Every method answers an OSStatus; none throws.
#pragma once
#include <AudioUnit/AUComponent.h>
#include <AudioUnit/AudioComponent.h>

CF_EXTERN_C_BEGIN

// kAudioUnitInitializeSelect
typedef OSStatus (*AudioUnitInitializeProc)(void* self);
// kAudioUnitUninitializeSelect
typedef OSStatus (*AudioUnitUninitializeProc)(void* self);
// kAudioUnitGetPropertyInfoSelect: either out pointer may be NULL.
typedef OSStatus (*AudioUnitGetPropertyInfoProc)(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                                 AudioUnitElement elem, UInt32* outDataSize, Boolean* outWritable);
// kAudioUnitGetPropertySelect: *ioDataSize is the caller's buffer size in, the size written out.
typedef OSStatus (*AudioUnitGetPropertyProc)(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
// kAudioUnitSetPropertySelect: inData NULL with size 0 clears a property where that is meaningful.
typedef OSStatus (*AudioUnitSetPropertyProc)(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
// kAudioUnitAddPropertyListenerSelect
typedef OSStatus (*AudioUnitAddPropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                     AudioUnitPropertyListenerProc proc, void* userData);
// kAudioUnitRemovePropertyListenerSelect: removes every listener with this id and proc.
typedef OSStatus (*AudioUnitRemovePropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                        AudioUnitPropertyListenerProc proc);
// kAudioUnitRemovePropertyListenerWithUserDataSelect
typedef OSStatus (*AudioUnitRemovePropertyListenerWithUserDataProc)(void* self, AudioUnitPropertyID prop,
                                                                    AudioUnitPropertyListenerProc proc, void* userData);
// kAudioUnitGetParameterSelect
typedef OSStatus (*AudioUnitGetParameterProc)(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                                              AudioUnitElement elem, AudioUnitParameterValue* value);
// kAudioUnitSetParameterSelect
typedef OSStatus (*AudioUnitSetParameterProc)(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                                              AudioUnitElement elem, AudioUnitParameterValue value,
                                              UInt32 bufferOffset);
// kAudioUnitScheduleParametersSelect
typedef OSStatus (*AudioUnitScheduleParametersProc)(void* self, const AudioUnitParameterEvent* events,
                                                    UInt32 numEvents);
// kAudioUnitRenderSelect
typedef OSStatus (*AudioUnitRenderProc)(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData);
// kAudioUnitResetSelect
typedef OSStatus (*AudioUnitResetProc)(void* self, AudioUnitScope inScope, AudioUnitElement inElement);
// kAudioUnitAddRenderNotifySelect / kAudioUnitRemoveRenderNotifySelect (not implemented by our units:
// Lookup answers NULL for them).
typedef OSStatus (*AudioUnitAddRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitRemoveRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);

CF_EXTERN_C_END
