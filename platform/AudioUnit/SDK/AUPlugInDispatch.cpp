#include "AUPlugInDispatch.h"

#include <cstring>

namespace {

// The unit behind a record; NULL before Open succeeded.
AUBase* Unit(void* self) noexcept { return static_cast<AUBase*>(ComponentBase::ObjectOfRecord(self)); }

// Runs `body` on the unit behind `self`, answering kAudio_ParamError for an unopened record.
template <class Body>
OSStatus WithUnit(void* self, Body&& body) noexcept {
    AUBase* unit = Unit(self);
    if (!unit) return kAudio_ParamError;
    return AUCallCatching([&] { return body(*unit); });
}

// The method bodies, shared by Lookup and the Component Manager entry.

OSStatus DoInitialize(AUBase& unit) { return unit.DoInitialize(); }

OSStatus DoUninitialize(AUBase& unit) {
    unit.DoCleanup();
    return noErr;
}

OSStatus DoGetPropertyInfo(AUBase& unit, AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                           UInt32* outDataSize, Boolean* outWritable) {
    UInt32 size = 0;
    Boolean writable = false;
    const OSStatus status = unit.DispatchGetPropertyInfo(prop, scope, elem, size, writable);
    if (status == noErr) {
        if (outDataSize) *outDataSize = size;
        if (outWritable) *outWritable = writable;
    }
    return status;
}

OSStatus DoGetParameter(AUBase& unit, AudioUnitParameterID param, AudioUnitScope scope, AudioUnitElement elem,
                        AudioUnitParameterValue* outValue) {
    if (!outValue) return kAudio_ParamError;
    return unit.GetParameter(param, scope, elem, *outValue);
}

OSStatus DoRender(AUBase& unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                  UInt32 bus, UInt32 frames, AudioBufferList* ioData) {
    AudioUnitRenderActionFlags noFlags = 0;
    return unit.DoRender(ioActionFlags ? *ioActionFlags : noFlags, inTimeStamp, bus, frames, ioData);
}

// ----- Methods handed out by Lookup: `self` is the record -----

OSStatus AUMethodInitialize(void* self) {
    return WithUnit(self, [](AUBase& unit) { return DoInitialize(unit); });
}

OSStatus AUMethodUninitialize(void* self) {
    return WithUnit(self, [](AUBase& unit) { return DoUninitialize(unit); });
}

OSStatus AUMethodGetPropertyInfo(void* self, AudioUnitPropertyID prop, AudioUnitScope scope, AudioUnitElement elem,
                                 UInt32* outDataSize, Boolean* outWritable) {
    return WithUnit(self,
                    [&](AUBase& unit) { return DoGetPropertyInfo(unit, prop, scope, elem, outDataSize, outWritable); });
}

OSStatus AUMethodGetProperty(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             void* outData, UInt32* ioDataSize) {
    return WithUnit(
        self, [&](AUBase& unit) { return unit.DispatchGetProperty(inID, inScope, inElement, outData, ioDataSize); });
}

OSStatus AUMethodSetProperty(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             const void* inData, UInt32 inDataSize) {
    return WithUnit(
        self, [&](AUBase& unit) { return unit.DispatchSetProperty(inID, inScope, inElement, inData, inDataSize); });
}

OSStatus AUMethodAddPropertyListener(void* self, AudioUnitPropertyID prop, AudioUnitPropertyListenerProc proc,
                                     void* userData) {
    return WithUnit(self, [&](AUBase& unit) { return unit.AddPropertyListener(prop, proc, userData); });
}

OSStatus AUMethodRemovePropertyListener(void* self, AudioUnitPropertyID prop, AudioUnitPropertyListenerProc proc) {
    return WithUnit(self, [&](AUBase& unit) { return unit.RemovePropertyListener(prop, proc, nullptr, false); });
}

OSStatus AUMethodRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID prop,
                                                    AudioUnitPropertyListenerProc proc, void* userData) {
    return WithUnit(self, [&](AUBase& unit) { return unit.RemovePropertyListener(prop, proc, userData, true); });
}

OSStatus AUMethodGetParameter(void* self, AudioUnitParameterID param, AudioUnitScope scope, AudioUnitElement elem,
                              AudioUnitParameterValue* value) {
    return WithUnit(self, [&](AUBase& unit) { return DoGetParameter(unit, param, scope, elem, value); });
}

OSStatus AUMethodSetParameter(void* self, AudioUnitParameterID param, AudioUnitScope scope, AudioUnitElement elem,
                              AudioUnitParameterValue value, UInt32 bufferOffset) {
    return WithUnit(self, [&](AUBase& unit) { return unit.SetParameter(param, scope, elem, value, bufferOffset); });
}

OSStatus AUMethodScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 numEvents) {
    return WithUnit(self, [&](AUBase& unit) { return unit.ScheduleParameter(events, numEvents); });
}

OSStatus AUMethodRender(void* self, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                        UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    return WithUnit(self, [&](AUBase& unit) {
        return DoRender(unit, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData);
    });
}

OSStatus AUMethodReset(void* self, AudioUnitScope inScope, AudioUnitElement inElement) {
    return WithUnit(self, [&](AUBase& unit) { return unit.DoReset(inScope, inElement); });
}

template <class Method>
AudioComponentMethod AsMethod(Method method) {
    return reinterpret_cast<AudioComponentMethod>(method);
}

// Arguments of a Component Manager call.
template <class T>
T Arg(const ComponentParameters& params, int index) {
    const long word = params.params[index];
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(word);
    } else if constexpr (std::is_same_v<T, AudioUnitParameterValue>) {
        const auto bits = UInt32(word);
        T value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else {
        return T(word);
    }
}

}  // namespace

AudioComponentMethod AUBaseLookup::Lookup(SInt16 selector) {
    switch (selector) {
        case kAudioUnitInitializeSelect:
            return AsMethod(&AUMethodInitialize);
        case kAudioUnitUninitializeSelect:
            return AsMethod(&AUMethodUninitialize);
        case kAudioUnitGetPropertyInfoSelect:
            return AsMethod(&AUMethodGetPropertyInfo);
        case kAudioUnitGetPropertySelect:
            return AsMethod(&AUMethodGetProperty);
        case kAudioUnitSetPropertySelect:
            return AsMethod(&AUMethodSetProperty);
        case kAudioUnitAddPropertyListenerSelect:
            return AsMethod(&AUMethodAddPropertyListener);
        case kAudioUnitRemovePropertyListenerSelect:
            return AsMethod(&AUMethodRemovePropertyListener);
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return AsMethod(&AUMethodRemovePropertyListenerWithUserData);
        case kAudioUnitGetParameterSelect:
            return AsMethod(&AUMethodGetParameter);
        case kAudioUnitSetParameterSelect:
            return AsMethod(&AUMethodSetParameter);
        case kAudioUnitScheduleParametersSelect:
            return AsMethod(&AUMethodScheduleParameters);
        case kAudioUnitRenderSelect:
            return AsMethod(&AUMethodRender);
        case kAudioUnitResetSelect:
            return AsMethod(&AUMethodReset);
        default:
            return nullptr;
    }
}

OSStatus AUDispatchSelector(AUBase& unit, const ComponentParameters& p) {
    return AUCallCatching([&]() -> OSStatus {
        switch (p.what) {
            case kAudioUnitInitializeSelect:
                return DoInitialize(unit);
            case kAudioUnitUninitializeSelect:
                return DoUninitialize(unit);
            case kAudioUnitGetPropertyInfoSelect:
                return DoGetPropertyInfo(unit, Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                         Arg<AudioUnitElement>(p, 2), Arg<UInt32*>(p, 3), Arg<Boolean*>(p, 4));
            case kAudioUnitGetPropertySelect:
                return unit.DispatchGetProperty(Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                                Arg<AudioUnitElement>(p, 2), Arg<void*>(p, 3), Arg<UInt32*>(p, 4));
            case kAudioUnitSetPropertySelect:
                return unit.DispatchSetProperty(Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                                Arg<AudioUnitElement>(p, 2), Arg<const void*>(p, 3), Arg<UInt32>(p, 4));
            case kAudioUnitGetParameterSelect:
                return DoGetParameter(unit, Arg<AudioUnitParameterID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                      Arg<AudioUnitElement>(p, 2), Arg<AudioUnitParameterValue*>(p, 3));
            case kAudioUnitSetParameterSelect:
                return unit.SetParameter(Arg<AudioUnitParameterID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                         Arg<AudioUnitElement>(p, 2), Arg<AudioUnitParameterValue>(p, 3),
                                         Arg<UInt32>(p, 4));
            case kAudioUnitResetSelect:
                return unit.DoReset(Arg<AudioUnitScope>(p, 0), Arg<AudioUnitElement>(p, 1));
            case kAudioUnitAddPropertyListenerSelect:
                return unit.AddPropertyListener(Arg<AudioUnitPropertyID>(p, 0),
                                                Arg<AudioUnitPropertyListenerProc>(p, 1), Arg<void*>(p, 2));
            case kAudioUnitRemovePropertyListenerSelect:
                return unit.RemovePropertyListener(Arg<AudioUnitPropertyID>(p, 0),
                                                   Arg<AudioUnitPropertyListenerProc>(p, 1), nullptr, false);
            case kAudioUnitRemovePropertyListenerWithUserDataSelect:
                return unit.RemovePropertyListener(Arg<AudioUnitPropertyID>(p, 0),
                                                   Arg<AudioUnitPropertyListenerProc>(p, 1), Arg<void*>(p, 2), true);
            case kAudioUnitRenderSelect:
                return DoRender(unit, Arg<AudioUnitRenderActionFlags*>(p, 0), Arg<const AudioTimeStamp*>(p, 1),
                                Arg<UInt32>(p, 2), Arg<UInt32>(p, 3), Arg<AudioBufferList*>(p, 4));
            case kAudioUnitScheduleParametersSelect:
                return unit.ScheduleParameter(Arg<const AudioUnitParameterEvent*>(p, 0), Arg<UInt32>(p, 1));
            default:
                return badComponentSelector;
        }
    });
}
