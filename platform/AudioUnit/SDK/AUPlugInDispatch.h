// The plug-in interface of an Audio Unit: the method table behind Lookup (AUBaseLookup), the
// standard factory record (APFactory) and the Component Manager style entry
// (ComponentEntryPoint). Method signatures: <AudioUnit/AUPlugInMethods.h>.
//
// A bundle exports its factory and entry with
//     AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDPX9)
// which defines `QSDPX9Factory` (an AudioComponentFactoryFunction) and `QSDPX9Entry`, both with
// C linkage and default visibility.
#pragma once
#include <AudioUnit/AUPlugInMethods.h>

#include "AUBase.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

// Maps a selector to the method that calls the unit behind the record (`self`). Every method
// catches exceptions and answers them as status codes. NULL for selectors the units do not serve
// (render notifications, complex render, process, process multiple).
class AUBaseLookup {
public:
    static AudioComponentMethod Lookup(SInt16 selector);
};

// The factory record for one Implementor (an AUBase subclass constructible from an
// AudioComponentInstance): the plug-in interface with ComponentBase's Open and Close and
// MethodLookup::Lookup, the construct and destruct entries, zeroed reserved fields, the
// description the factory was called with, and room for one Implementor behind them.
template <class Implementor, class MethodLookup = AUBaseLookup>
class APFactory {
    static_assert(std::is_base_of_v<ComponentBase, Implementor>, "a factory makes components");

    struct Record {
        AudioComponentPlugInInstance mInstance;  // first: the record's address is the interface's
        alignas(Implementor) unsigned char mStorage[sizeof(Implementor)];
    };
    static_assert(std::is_standard_layout_v<Record>, "the interface must sit at the record's start");

public:
    // A new record the host owns; Close frees it. NULL when memory is short.
    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription* inDesc) {
        Record* record = new (std::nothrow) Record;
        if (!record) return nullptr;
        AudioComponentPlugInInstance& instance = record->mInstance;
        std::memset(&instance, 0, sizeof instance);
        instance.mPlugInInterface.Open = &ComponentBase::AP_Open;
        instance.mPlugInInterface.Close = &ComponentBase::AP_Close;
        instance.mPlugInInterface.Lookup = &MethodLookup::Lookup;
        instance.mPlugInInterface.reserved = nullptr;
        instance.mConstruct = &Construct;
        instance.mDestruct = &Destruct;
        instance.mFreeRecord = &FreeRecord;
        instance.mStorage = record->mStorage;
        instance.mObject = nullptr;
        if (inDesc) instance.mDescription = *inDesc;
        return &instance.mPlugInInterface;
    }

    static ComponentBase* Construct(void* storage, AudioComponentInstance instance) {
        return new (storage) Implementor(instance);
    }
    static void Destruct(ComponentBase* object) { static_cast<Implementor*>(object)->~Implementor(); }
    static void FreeRecord(AudioComponentPlugInInstance* instance) { delete reinterpret_cast<Record*>(instance); }
};

template <class Implementor>
using AUBaseFactory = APFactory<Implementor, AUBaseLookup>;

// Serves the Audio Unit selectors (>= 0) of a Component Manager call on an open unit.
OSStatus AUDispatchSelector(AUBase& unit, const ComponentParameters& params);

// The Component Manager entry. params->params[] hold the call's arguments in call order, each
// widened to a long (pointers as their address, Float32 values as their IEEE bits in the low 32
// bits), exactly the arguments of the host call of the same name after its AudioUnit:
//   kComponentOpenSelect      [0] AudioComponentInstance, [1] Implementor** receiving the new unit,
//                             [2] const AudioComponentDescription* (optional, may be 0); `obj` unused
//   kComponentCloseSelect     (none); runs PreDestructor (Cleanup when initialised), deletes obj
//   kComponentVersionSelect   (none); answers obj->Version()
//   kComponentCanDoSelect     [0] a selector; answers 1 when served, else 0
//   Initialize, Uninitialize  (none)
//   GetPropertyInfo           id, scope, element, UInt32* outDataSize, Boolean* outWritable
//   GetProperty               id, scope, element, void* outData, UInt32* ioDataSize
//   SetProperty               id, scope, element, const void* inData, UInt32 inDataSize
//   GetParameter              id, scope, element, AudioUnitParameterValue* outValue
//   SetParameter              id, scope, element, value bits, UInt32 bufferOffset
//   Reset                     scope, element
//   AddPropertyListener       id, proc, userData
//   RemovePropertyListener    id, proc
//   RemovePropertyListenerWithUserData  id, proc, userData
//   Render                    AudioUnitRenderActionFlags*, const AudioTimeStamp*, bus, frames, AudioBufferList*
//   ScheduleParameters        const AudioUnitParameterEvent*, UInt32 count
// Other selectors: badComponentSelector.
template <class Implementor>
class ComponentEntryPoint {
public:
    static OSStatus Dispatch(ComponentParameters* params, Implementor* obj) {
        if (!params) return kAudio_ParamError;
        switch (params->what) {
            case kComponentOpenSelect:
                return AUCallCatching([params] {
                    auto** outObject = reinterpret_cast<Implementor**>(params->params[1]);
                    if (!outObject) return OSStatus{kAudio_ParamError};
                    const AudioComponentDescription* desc = nullptr;
                    if (params->paramSize >= 3 * sizeof(long))
                        desc = reinterpret_cast<const AudioComponentDescription*>(params->params[2]);
                    auto* object = new Implementor(reinterpret_cast<AudioComponentInstance>(params->params[0]));
                    try {
                        if (desc) object->SetComponentDescription(*desc);
                        object->PostConstructor();
                    } catch (...) {
                        delete object;
                        throw;
                    }
                    *outObject = object;
                    return OSStatus{noErr};
                });
            case kComponentCloseSelect: {
                if (!obj) return kAudio_ParamError;
                const OSStatus status = AUCallCatching([obj] {
                    obj->PreDestructor();
                    return OSStatus{noErr};
                });
                delete obj;
                return status;
            }
            case kComponentVersionSelect:
                if (!obj) return kAudio_ParamError;
                return AUCallCatching([obj] { return obj->Version(); });
            case kComponentCanDoSelect: {
                const auto selector = SInt16(params->params[0]);
                const bool served = selector == kComponentOpenSelect || selector == kComponentCloseSelect ||
                                    selector == kComponentVersionSelect || selector == kComponentCanDoSelect ||
                                    AUBaseLookup::Lookup(selector) != nullptr;
                return served ? 1 : 0;
            }
            default:
                if (!obj) return kAudio_ParamError;
                return AUDispatchSelector(*obj, *params);
        }
    }
};

// The class may itself be a macro (one source built as several bundles): it is expanded before it
// names the two functions.
#define AUDIOCOMPONENT_ENTRY(FactoryType, Class) AUDIOCOMPONENT_ENTRY_(FactoryType, Class)
#define AUDIOCOMPONENT_ENTRY_(FactoryType, Class)                                                                     \
    extern "C" __attribute__((visibility("default")))                                                                 \
    AudioComponentPlugInInterface* Class##Factory(const AudioComponentDescription* inDesc);                           \
    extern "C" AudioComponentPlugInInterface* Class##Factory(const AudioComponentDescription* inDesc) {               \
        return FactoryType<Class>::Factory(inDesc);                                                                   \
    }                                                                                                                 \
    extern "C" __attribute__((visibility("default"))) OSStatus Class##Entry(ComponentParameters* params, Class* obj); \
    extern "C" OSStatus Class##Entry(ComponentParameters* params, Class* obj) {                                       \
        return ComponentEntryPoint<Class>::Dispatch(params, obj);                                                     \
    }
