// The unit calls of <AudioUnit/AUComponent.h>: each is one call of the method cached at
// AudioComponentInstanceNew, with the plug-in record as `self`. AudioUnitRender runs on the render
// thread and must stay free of allocation, locks and system calls: it is a null check and a call.
#include "ComponentRecords.h"

namespace {

// A NULL handle answers kAudio_ParamError; a method the unit does not implement answers
// badComponentSelector, as the plug-in interface's Lookup asks.
template <typename Proc, typename... Args>
inline OSStatus call(AudioUnit unit, Proc ComponentInstanceRecord::*method, Args... args) {
    if (!unit) return kAudio_ParamError;
    // method points at one of the fields filled by cacheMethods, so reading it is a single load,
    // with no lookup, lock or allocation.
    Proc proc = unit->*method;
    if (!proc) return badComponentSelector;
    // The plug-in record, not the instance record, goes in as self, followed by the caller's
    // arguments in the public signature's order.
    return proc(unit->plugin, args...);
}

}  // namespace

extern "C" {

// Initialize and Uninitialize pass only self, so the unit's status comes back unchanged.
OSStatus AudioUnitInitialize(AudioUnit inUnit) { return call(inUnit, &ComponentInstanceRecord::initialize); }

OSStatus AudioUnitUninitialize(AudioUnit inUnit) { return call(inUnit, &ComponentInstanceRecord::uninitialize); }

// Output pointers are passed through unchecked here.
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable) {
    return call(inUnit, &ComponentInstanceRecord::getPropertyInfo, inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    return call(inUnit, &ComponentInstanceRecord::getProperty, inID, inScope, inElement, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    return call(inUnit, &ComponentInstanceRecord::setProperty, inID, inScope, inElement, inData, inDataSize);
}

// The unit keeps these listeners itself. They never pass through the AUListener registry, whose
// events are sent only by AUParameterSet and the Notify calls.
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                      void* inProcUserData) {
    return call(inUnit, &ComponentInstanceRecord::addPropertyListener, inID, inProc, inProcUserData);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc, void* inProcUserData) {
    return call(inUnit, &ComponentInstanceRecord::removePropertyListenerWithUserData, inID, inProc, inProcUserData);
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    return call(inUnit, &ComponentInstanceRecord::getParameter, inID, inScope, inElement, outValue);
}

// Changes the unit directly and notifies no listener; AUParameterSet is the call that does both.
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
    return call(inUnit, &ComponentInstanceRecord::setParameter, inID, inScope, inElement, inValue,
                inBufferOffsetInFrames);
}

// The count is not checked here; the unit reads inNumParamEvents entries starting at
// inParameterEvent.
OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents) {
    return call(inUnit, &ComponentInstanceRecord::scheduleParameters, inParameterEvent, inNumParamEvents);
}

// The handle must still be open. This consults no registry, which keeps the render path lock-free,
// so a handle already disposed is not detected.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    return call(inUnit, &ComponentInstanceRecord::render, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames,
                ioData);
}

// Scope and element go straight to the unit, and the result is whatever the unit's reset answers.
OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement) {
    return call(inUnit, &ComponentInstanceRecord::reset, inScope, inElement);
}

}  // extern "C"
