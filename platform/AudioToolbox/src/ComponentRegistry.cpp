#include "ComponentRegistry.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace qsd::toolbox {
namespace {

constexpr const char* kBundleExtension = ".component";

bool matches(const AudioComponentDescription& have, const AudioComponentDescription& want) {
    if (want.componentType != 0 && want.componentType != have.componentType) return false;
    if (want.componentSubType != 0 && want.componentSubType != have.componentSubType) return false;
    if (want.componentManufacturer != 0 && want.componentManufacturer != have.componentManufacturer) return false;
    return ((have.componentFlags ^ want.componentFlags) & want.componentFlagsMask) == 0;
}

}  // namespace

size_t UnitKeyHash::operator()(const UnitKey& k) const noexcept {
    const uint64_t codes = (uint64_t{k.type} << 32) ^ (uint64_t{k.subtype} * 0x9E3779B97F4A7C15ull) ^ k.manufacturer;
    return std::hash<uint64_t>{}(codes) ^ std::hash<std::string>{}(k.bundlePath);
}

namespace {

UnitKey keyOf(const std::string& bundlePath, const AudioComponentDescription& d) {
    return {bundlePath, d.componentType, d.componentSubType, d.componentManufacturer};
}

// "/a/b/" and "/a/b" are one folder; "/" stays itself.
std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::vector<std::string> splitPath(const char* colonSeparated) {
    std::vector<std::string> folders;
    std::string current;
    for (const char* c = colonSeparated;; ++c) {
        if (*c == ':' || *c == '\0') {
            current = withoutTrailingSlashes(current);
            if (!current.empty() && std::find(folders.begin(), folders.end(), current) == folders.end())
                folders.push_back(current);
            current.clear();
            if (*c == '\0') break;
        } else {
            current += *c;
        }
    }
    return folders;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace {
std::mutex gLogMutex;
QSDAudioComponentLogHandler gLogHandler = nullptr;
void* gLogContext = nullptr;
}  // namespace

void setLogHandler(QSDAudioComponentLogHandler handler, void* context) {
    std::lock_guard lock(gLogMutex);
    gLogHandler = handler;
    gLogContext = context;
}

void logLine(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(gLogMutex);
    if (gLogHandler)
        gLogHandler(gLogContext, text);
    else
        std::fprintf(stderr, "AudioToolbox: %s\n", text);
}

ComponentRegistry& ComponentRegistry::shared() {
    // Never destroyed: components and instances may be used by other static destructors at exit.
    static ComponentRegistry* registry = new ComponentRegistry;
    return *registry;
}

std::vector<std::string> ComponentRegistry::defaultSearchPath() {
    std::vector<std::string> folders;
    if (const char* env = std::getenv("QSD_COMPONENTS_PATH")) folders = splitPath(env);
    auto add = [&folders](const std::string& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    if (const char* home = std::getenv("HOME"); home && *home) add(std::string(home) + "/.local/lib/qsd/Components");
    add("/usr/local/lib/qsd/Components");
    return folders;
}

void ComponentRegistry::setSearchPath(const char* colonSeparated) {
    std::lock_guard lock(mMutex);
    mSearchPath = colonSeparated ? splitPath(colonSeparated) : defaultSearchPath();
    mNeedsScan = true;
}

void ComponentRegistry::addSearchFolder(const char* folder) {
    if (!folder || !*folder) return;
    std::string cleaned = withoutTrailingSlashes(folder);
    std::lock_guard lock(mMutex);
    if (std::find(mSearchPath.begin(), mSearchPath.end(), cleaned) != mSearchPath.end()) return;
    mSearchPath.push_back(std::move(cleaned));
    mNeedsScan = true;
}

AudioComponent ComponentRegistry::registerBundle(const char* bundlePath) {
    if (!bundlePath || !*bundlePath) return nullptr;
    char resolved[PATH_MAX];
    if (!realpath(bundlePath, resolved) || !isDirectory(resolved)) {
        logLine("skipping bundle %s: no such folder", bundlePath);
        return nullptr;
    }
    std::lock_guard lock(mMutex);
    for (OpaqueAudioComponent* component : mRegistered)
        if (component->bundlePath == resolved) return component;
    std::vector<OpaqueAudioComponent*> found;
    if (!addBundleComponents(resolved, found)) return nullptr;
    mRegistered.insert(mRegistered.end(), found.begin(), found.end());
    rebuildVisible();
    return found.front();
}

AudioComponent ComponentRegistry::findNext(AudioComponent after, const AudioComponentDescription& desc) {
    std::lock_guard lock(mMutex);
    rescanIfNeeded();
    auto it = mVisible.begin();
    if (after) {
        it = std::find(mVisible.begin(), mVisible.end(), after);
        if (it == mVisible.end()) return nullptr;
        ++it;
    }
    for (; it != mVisible.end(); ++it)
        if (matches((*it)->description, desc)) return *it;
    return nullptr;
}

UInt32 ComponentRegistry::count(const AudioComponentDescription& desc) {
    std::lock_guard lock(mMutex);
    rescanIfNeeded();
    return static_cast<UInt32>(std::count_if(mVisible.begin(), mVisible.end(), [&desc](const OpaqueAudioComponent* c) {
        return matches(c->description, desc);
    }));
}

void ComponentRegistry::rescanIfNeeded() {
    if (!mNeedsScan) return;
    mScanned.clear();
    for (const std::string& folder : mSearchPath) scanFolder(folder, mScanned);
    rebuildVisible();
    mNeedsScan = false;  // only once the scan is complete: a scan cut short is tried again
}

void ComponentRegistry::rebuildVisible() {
    mVisible.clear();
    std::unordered_set<UnitKey, UnitKeyHash> seen;
    auto add = [this, &seen](OpaqueAudioComponent* component) {
        if (!seen.insert(keyOf({}, component->description)).second) return;  // the first one wins
        mVisible.push_back(component);
    };
    for (OpaqueAudioComponent* component : mRegistered) add(component);
    for (OpaqueAudioComponent* component : mScanned) add(component);
}

void ComponentRegistry::scanFolder(const std::string& folder, std::vector<OpaqueAudioComponent*>& found) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;  // folders of the default path often do not exist
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t extension = std::char_traits<char>::length(kBundleExtension);
        if (name.size() > extension && name.compare(name.size() - extension, extension, kBundleExtension) == 0)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // One bad bundle costs only itself: whatever it throws, the scan goes on with the others.
        try {
            if (isDirectory(path)) addBundleComponents(path, found);
        } catch (const std::exception& e) {
            logLine("skipping bundle %s: %s", path.c_str(), e.what());
        }
    }
}

bool ComponentRegistry::addBundleComponents(const std::string& bundlePath, std::vector<OpaqueAudioComponent*>& found) {
    BundleInfo info;
    const std::string error = readComponentBundle(bundlePath, info);
    if (!error.empty()) {
        logLine("skipping bundle %s: %s", bundlePath.c_str(), error.c_str());
        return false;
    }
    for (const ComponentEntry& entry : info.components)
        found.push_back(recordFor(bundlePath, info.executablePath, entry));
    return true;
}

// Reuses the record of an earlier scan when nothing about the unit changed, so handles the host
// holds stay equal to what a new search finds.
OpaqueAudioComponent* ComponentRegistry::recordFor(const std::string& bundlePath, const std::string& executablePath,
                                                   const ComponentEntry& entry) {
    const UnitKey key = keyOf(bundlePath, entry.description);
    if (const auto it = mRecordIndex.find(key); it != mRecordIndex.end()) {
        OpaqueAudioComponent* record = it->second;
        if (record->executablePath == executablePath && record->name == entry.name &&
            record->factoryFunction == entry.factoryFunction && record->version == entry.version)
            return record;
    }
    auto record = std::make_unique<OpaqueAudioComponent>();
    record->description = entry.description;
    record->name = entry.name;
    record->factoryFunction = entry.factoryFunction;
    record->version = entry.version;
    record->bundlePath = bundlePath;
    record->executablePath = executablePath;
    mRecords.push_back(std::move(record));
    mRecordIndex[key] = mRecords.back().get();  // the older record stays valid for handles already given out
    return mRecords.back().get();
}

OSStatus ComponentRegistry::loadFactory(OpaqueAudioComponent* component, AudioComponentFactoryFunction& factory) {
    std::lock_guard lock(mMutex);
    if (!component->factory) {
        struct stat st {};
        if (stat(component->executablePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            logLine("cannot open \"%s\": binary %s is missing", component->name.c_str(),
                    component->executablePath.c_str());
            return fnfErr;
        }
        // RTLD_LOCAL keeps every bundle's symbols to itself, so several bundles built on the same SDK
        // classes coexist in one process.
        void* library = dlopen(component->executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            logLine("cannot open \"%s\": %s", component->name.c_str(), dlerror());
            return kAudioUnitErr_FailedInitialization;
        }
        void* symbol = dlsym(library, component->factoryFunction.c_str());
        if (!symbol) {
            logLine("cannot open \"%s\": %s does not export %s", component->name.c_str(),
                    component->executablePath.c_str(), component->factoryFunction.c_str());
            dlclose(library);
            return kAudioUnitErr_FailedInitialization;
        }
        component->library = library;
        component->factory = reinterpret_cast<AudioComponentFactoryFunction>(symbol);
    }
    factory = component->factory;
    return noErr;
}

void ComponentRegistry::addInstance(ComponentInstanceRecord* instance) {
    std::lock_guard lock(mMutex);
    mInstances.insert(instance);
}

bool ComponentRegistry::removeInstance(ComponentInstanceRecord* instance) {
    std::lock_guard lock(mMutex);
    return mInstances.erase(instance) == 1;
}

}  // namespace qsd::toolbox
