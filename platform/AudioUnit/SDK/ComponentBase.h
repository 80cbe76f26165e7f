// Base of every component object, and the plug-in record a factory hands to the host.
//
// Life of an instance made through a factory (see APFactory in AUPlugInDispatch.h):
//   factory(desc)  -> a new record: the plug-in interface, the construct/destruct entries, the
//                     description and room for one object;
//   Open           -> constructs the object in that room (placement new), tells it its description,
//                     then PostConstructor;
//   Close          -> PreDestructor on the still fully derived object (AUBase runs Cleanup there when
//                     the unit is initialised), the destructor, then frees the record. Close also
//                     frees a record whose Open failed or never ran.
// Threads: host threads.
#pragma once
#include <AudioUnit/AudioComponent.h>

#include <exception>
#include <new>
#include <utility>

class ComponentBase;

// The record behind the AudioComponentPlugInInterface pointer a factory returns. The interface is
// the first member, so the pointer the host holds (`self` of every method) is the record's address.
struct AudioComponentPlugInInstance {
    AudioComponentPlugInInterface mPlugInInterface;
    ComponentBase* (*mConstruct)(void* storage, AudioComponentInstance instance);
    void (*mDestruct)(ComponentBase* object);
    void (*mFreeRecord)(AudioComponentPlugInInstance* record);
    void* mStorage;          // room for one object of the factory's class
    ComponentBase* mObject;  // the object once Open succeeded, else NULL
    AudioComponentDescription mDescription;
    void* mReserved[2];
};

class ComponentBase {
public:
    explicit ComponentBase(AudioComponentInstance inInstance) noexcept : mComponentInstance(inInstance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Called once after construction, and once before destruction while the object is whole.
    virtual void PostConstructor() {}
    virtual void PreDestructor() {}

    // The component's version (0xMMMMmmbb: major, minor, bug fix).
    virtual OSStatus Version() { return 0; }

    AudioComponentInstance GetComponentInstance() const noexcept { return mComponentInstance; }
    const AudioComponentDescription& GetComponentDescription() const noexcept { return mDescription; }
    void SetComponentDescription(const AudioComponentDescription& desc) noexcept { mDescription = desc; }

    // The Open and Close entries of every factory record.
    static OSStatus AP_Open(void* self, AudioComponentInstance compInstance);
    static OSStatus AP_Close(void* self);

    // The object behind a record, or NULL before a successful Open.
    static ComponentBase* ObjectOfRecord(void* self) noexcept {
        return self ? static_cast<AudioComponentPlugInInstance*>(self)->mObject : nullptr;
    }

private:
    AudioComponentInstance mComponentInstance;
    AudioComponentDescription mDescription = {};
};

// Turns the exception being handled into a status: an OSStatus thrown as such is answered as it
// is, std::bad_alloc as memFullErr, anything else as kAUUnexpectedExceptionErr. Call only inside
// a catch block.
enum { kAUUnexpectedExceptionErr = -1 };
OSStatus AUStatusFromCurrentException() noexcept;

// Runs `body` (answering an OSStatus) so that no exception leaves: host entry points use it.
template <class Body>
OSStatus AUCallCatching(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return AUStatusFromCurrentException();
    }
}
