// The process-wide list of known components: search path, bundle scanning, lookup by description,
// binary loading, and the set of open instances.
#pragma once
#include "ComponentBundle.h"
#include "ComponentRecords.h"

#include <AudioToolbox/QSDAudioComponentSearch.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qsd::toolbox {

// A unit's codes within one bundle (empty path: across bundles), for lookups in constant time.
struct UnitKey {
    std::string bundlePath;
    OSType type, subtype, manufacturer;
    bool operator==(const UnitKey&) const = default;
};
struct UnitKeyHash {
    size_t operator()(const UnitKey& k) const noexcept;
};

class ComponentRegistry {
public:
    static ComponentRegistry& shared();

    void setSearchPath(const char* colonSeparated);
    void addSearchFolder(const char* folder);
    AudioComponent registerBundle(const char* bundlePath);

    AudioComponent findNext(AudioComponent after, const AudioComponentDescription& desc);
    UInt32 count(const AudioComponentDescription& desc);

    // Loads the component's binary and factory once. Answers 0, fnfErr when the binary is missing,
    // or kAudioUnitErr_FailedInitialization when it cannot be loaded or lacks the factory symbol.
    OSStatus loadFactory(OpaqueAudioComponent* component, AudioComponentFactoryFunction& factory);

    void addInstance(ComponentInstanceRecord* instance);
    bool removeInstance(ComponentInstanceRecord* instance);  // false when not open

private:
    ComponentRegistry() = default;
    void rescanIfNeeded();
    void rebuildVisible();
    void scanFolder(const std::string& folder, std::vector<OpaqueAudioComponent*>& found);
    bool addBundleComponents(const std::string& bundlePath, std::vector<OpaqueAudioComponent*>& found);
    OpaqueAudioComponent* recordFor(const std::string& bundlePath, const std::string& executablePath,
                                    const ComponentEntry& entry);
    static std::vector<std::string> defaultSearchPath();

    std::mutex mMutex;
    std::vector<std::string> mSearchPath = defaultSearchPath();
    bool mNeedsScan = true;
    std::vector<std::unique_ptr<OpaqueAudioComponent>> mRecords;                   // every record ever made
    std::unordered_map<UnitKey, OpaqueAudioComponent*, UnitKeyHash> mRecordIndex;  // the newest record of each unit
    std::vector<OpaqueAudioComponent*> mRegistered;                                // by QSDAudioComponentRegisterBundle
    std::vector<OpaqueAudioComponent*> mScanned;                                   // from the search path, in order
    std::vector<OpaqueAudioComponent*> mVisible;                                   // what FindNext walks
    std::unordered_set<ComponentInstanceRecord*> mInstances;
};

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setLogHandler(QSDAudioComponentLogHandler handler, void* context);

}  // namespace qsd::toolbox
