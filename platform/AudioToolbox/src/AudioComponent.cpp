// The component calls of <AudioUnit/AudioComponent.h> and our search-path calls. Host threads only.
#include "ComponentRegistry.h"

#include <AudioToolbox/QSDAudioComponentSearch.h>
#include <CoreFoundation/CFString.h>

#include <cstring>
#include <new>

using qsd::toolbox::ComponentRegistry;

namespace {

// Casts the generic pointer from the plug-in's Lookup to the typed proc. A selector the unit lacks
// yields null, which the unit calls turn into badComponentSelector.
template <typename Proc>
Proc lookup(AudioComponentPlugInInterface* plugin, SInt16 selector) {
    return reinterpret_cast<Proc>(plugin->Lookup(selector));
}

// Resolves every selector once at open, so each later unit call is a field read and an indirect
// call, with no lookup on the render thread.
void cacheMethods(ComponentInstanceRecord& instance) {
    AudioComponentPlugInInterface* plugin = instance.plugin;
    instance.initialize = lookup<AudioUnitInitializeProc>(plugin, kAudioUnitInitializeSelect);
    instance.uninitialize = lookup<AudioUnitUninitializeProc>(plugin, kAudioUnitUninitializeSelect);
    instance.getPropertyInfo = lookup<AudioUnitGetPropertyInfoProc>(plugin, kAudioUnitGetPropertyInfoSelect);
    instance.getProperty = lookup<AudioUnitGetPropertyProc>(plugin, kAudioUnitGetPropertySelect);
    instance.setProperty = lookup<AudioUnitSetPropertyProc>(plugin, kAudioUnitSetPropertySelect);
    instance.addPropertyListener =
        lookup<AudioUnitAddPropertyListenerProc>(plugin, kAudioUnitAddPropertyListenerSelect);
    instance.removePropertyListenerWithUserData = lookup<AudioUnitRemovePropertyListenerWithUserDataProc>(
        plugin, kAudioUnitRemovePropertyListenerWithUserDataSelect);
    instance.getParameter = lookup<AudioUnitGetParameterProc>(plugin, kAudioUnitGetParameterSelect);
    instance.setParameter = lookup<AudioUnitSetParameterProc>(plugin, kAudioUnitSetParameterSelect);
    instance.scheduleParameters = lookup<AudioUnitScheduleParametersProc>(plugin, kAudioUnitScheduleParametersSelect);
    instance.render = lookup<AudioUnitRenderProc>(plugin, kAudioUnitRenderSelect);
    instance.reset = lookup<AudioUnitResetProc>(plugin, kAudioUnitResetSelect);
}

}  // namespace

extern "C" {

// Any exception from the registry becomes null, so no exception leaves a C entry point; a null
// description also answers null.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    if (!inDesc) return nullptr;
    try {
        return ComponentRegistry::shared().findNext(inComponent, *inDesc);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Failure answers 0, which callers cannot tell apart from no match.
UInt32 AudioComponentCount(const AudioComponentDescription* inDesc) {
    if (!inDesc) return 0;
    try {
        return ComponentRegistry::shared().count(*inDesc);
    } catch (const std::exception&) {
        return 0;
    }
}

// The caller owns the created string and must release it. On failure *outName is null.
OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName) {
    if (!inComponent || !outName) return kAudio_ParamError;
    *outName = CFStringCreateWithCString(kCFAllocatorDefault, inComponent->name.c_str(), kCFStringEncodingUTF8);
    return *outName ? OSStatus{noErr} : OSStatus{kAudio_ParamError};  // a name that is not UTF-8
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc) {
    if (!inComponent || !outDesc) return kAudio_ParamError;
    *outDesc = inComponent->description;
    return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion) {
    if (!inComponent || !outVersion) return kAudio_ParamError;
    *outVersion = inComponent->version;
    return noErr;
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
    if (!inComponent || !outInstance) return kAudio_ParamError;
    *outInstance = nullptr;
    ComponentRegistry& registry = ComponentRegistry::shared();
    AudioComponentFactoryFunction factory = nullptr;
    try {
        // A nonzero status from loadFactory is returned as is, and factory is only used after a
        // zero status; any exception becomes memFullErr.
        if (OSStatus status = registry.loadFactory(inComponent, factory)) return status;
    } catch (const std::exception&) {
        return memFullErr;
    }

    AudioComponentPlugInInterface* plugin = factory(&inComponent->description);
    // Open, Close and Lookup are all called later without checks, so a record missing any of them
    // is refused before use.
    if (!plugin || !plugin->Open || !plugin->Close || !plugin->Lookup) {
        qsd::toolbox::logLine("cannot open \"%s\": its factory returned no usable plug-in record",
                              inComponent->name.c_str());
        return kAudioUnitErr_FailedInitialization;
    }
    // nothrow turns allocation failure into a status, and the record the factory made is closed
    // rather than left behind.
    auto* instance = new (std::nothrow) ComponentInstanceRecord;
    if (!instance) {
        plugin->Close(plugin);
        return memFullErr;
    }
    instance->plugin = plugin;
    instance->component = inComponent;
    if (OSStatus status = plugin->Open(plugin, instance)) {
        // Close also frees the record the factory allocated; the SDK's Close copes with a unit whose
        // construction failed.
        plugin->Close(plugin);
        delete instance;
        qsd::toolbox::logLine("cannot open \"%s\": its Open answered %d", inComponent->name.c_str(), (int)status);
        return status;
    }
    // Filled before the handle is published, so every method field is set by the time any unit
    // call can read it.
    cacheMethods(*instance);
    try {
        // If registering fails, the instance is torn down here, because Dispose accepts only
        // registered instances and could never close it.
        registry.addInstance(instance);
    } catch (const std::exception&) {
        plugin->Close(plugin);
        delete instance;
        return memFullErr;
    }
    *outInstance = instance;
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
    // Only instances that are open are closed, so a second Dispose of the same handle answers an
    // error instead of closing freed memory.
    if (!inInstance || !ComponentRegistry::shared().removeInstance(inInstance)) return kAudio_ParamError;
    // The record is freed whatever Close answers; Close's status is the result.
    OSStatus status = inInstance->plugin->Close(inInstance->plugin);
    delete inInstance;
    return status;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
    // No registry check is made: any non-null handle is read.
    return inInstance ? inInstance->component : nullptr;
}

// Failures are only logged, and the caller gets no status.
void QSDAudioComponentSetSearchPath(const char* colonSeparated) {
    try {
        ComponentRegistry::shared().setSearchPath(colonSeparated);
    } catch (const std::exception&) {
        qsd::toolbox::logLine("out of memory setting the search path");
    }
}

void QSDAudioComponentAddSearchFolder(const char* folder) {
    try {
        ComponentRegistry::shared().addSearchFolder(folder);
    } catch (const std::exception&) {
        qsd::toolbox::logLine("out of memory adding a search folder");
    }
}

AudioComponent QSDAudioComponentRegisterBundle(const char* bundlePath) {
    try {
        return ComponentRegistry::shared().registerBundle(bundlePath);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void QSDAudioComponentSetLogHandler(QSDAudioComponentLogHandler handler, void* context) {
    qsd::toolbox::setLogHandler(handler, context);
}

OSStatus QSDAudioComponentCopyBundlePath(AudioComponent inComponent, char* buf, size_t bufSize) {
    // buf is emptied before the remaining checks, so every later error leaves an empty string.
    if (!buf || bufSize == 0) return kAudio_ParamError;
    buf[0] = '\0';
    // The path must fit with its terminator. For a 9-byte path, bufSize 9 is refused and bufSize
    // 10 copies all 10 bytes.
    if (!inComponent || inComponent->bundlePath.size() >= bufSize) return kAudio_ParamError;
    std::memcpy(buf, inComponent->bundlePath.c_str(), inComponent->bundlePath.size() + 1);
    return noErr;
}

}  // extern "C"
