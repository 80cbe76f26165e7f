#include "ComponentBase.h"

#include <AudioUnit/AUComponent.h>

OSStatus AUStatusFromCurrentException() noexcept {
    try {
        throw;
    } catch (OSStatus status) {
        return status;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (...) {
        return kAUUnexpectedExceptionErr;
    }
}

OSStatus ComponentBase::AP_Open(void* self, AudioComponentInstance compInstance) {
    if (!self) return kAudio_ParamError;
    auto* record = static_cast<AudioComponentPlugInInstance*>(self);
    if (record->mObject) return kAudio_ParamError;  // opened twice
    ComponentBase* object = nullptr;
    try {
        object = record->mConstruct(record->mStorage, compInstance);
        object->SetComponentDescription(record->mDescription);
        object->PostConstructor();
    } catch (...) {
        const OSStatus status = AUStatusFromCurrentException();
        if (object) record->mDestruct(object);
        return status;
    }
    record->mObject = object;
    return noErr;
}

OSStatus ComponentBase::AP_Close(void* self) {
    if (!self) return kAudio_ParamError;
    auto* record = static_cast<AudioComponentPlugInInstance*>(self);
    OSStatus status = noErr;
    if (ComponentBase* object = record->mObject) {
        status = AUCallCatching([object] {
            object->PreDestructor();
            return OSStatus{noErr};
        });
        record->mObject = nullptr;
        record->mDestruct(object);
    }
    record->mFreeRecord(record);
    return status;
}
