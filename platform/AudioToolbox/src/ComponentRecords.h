// The records behind the opaque handles of the component and unit calls.
#pragma once
#include <AudioUnit/AudioUnit.h>

#include <string>

// One unit described by a bundle. Never freed: handles given to the host stay valid for the
// life of the process, and the bundle binary, once loaded, stays loaded (units may leave constant
// strings and callbacks pointing into it).
struct OpaqueAudioComponent {
    AudioComponentDescription description{};
    std::string name;
    std::string factoryFunction;
    UInt32 version = 0;
    std::string bundlePath;
    std::string executablePath;

    // Filled on first instantiation, under the registry mutex.
    void* library = nullptr;
    AudioComponentFactoryFunction factory = nullptr;
};

// One open unit: its plug-in record (the `self` of every method) and its methods, looked up once at
// creation so the unit calls, Render above all, are a single indirect call.
struct ComponentInstanceRecord {
    AudioComponentPlugInInterface* plugin = nullptr;
    OpaqueAudioComponent* component = nullptr;

    AudioUnitInitializeProc initialize = nullptr;
    AudioUnitUninitializeProc uninitialize = nullptr;
    AudioUnitGetPropertyInfoProc getPropertyInfo = nullptr;
    AudioUnitGetPropertyProc getProperty = nullptr;
    AudioUnitSetPropertyProc setProperty = nullptr;
    AudioUnitAddPropertyListenerProc addPropertyListener = nullptr;
    AudioUnitRemovePropertyListenerWithUserDataProc removePropertyListenerWithUserData = nullptr;
    AudioUnitGetParameterProc getParameter = nullptr;
    AudioUnitSetParameterProc setParameter = nullptr;
    AudioUnitScheduleParametersProc scheduleParameters = nullptr;
    AudioUnitRenderProc render = nullptr;
    AudioUnitResetProc reset = nullptr;
};
