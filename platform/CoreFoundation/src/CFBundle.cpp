// Bundles: folders with Contents/Info.plist, Contents/x86_64-linux/<executable>.so, Contents/Resources.
#include "CFRuntime.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

extern "C" {
const CFStringRef kCFBundleInfoDictionaryVersionKey = CFSTR("CFBundleInfoDictionaryVersion");
const CFStringRef kCFBundleExecutableKey = CFSTR("CFBundleExecutable");
const CFStringRef kCFBundleIdentifierKey = CFSTR("CFBundleIdentifier");
const CFStringRef kCFBundleVersionKey = CFSTR("CFBundleVersion");
const CFStringRef kCFBundleNameKey = CFSTR("CFBundleName");
}

struct __CFBundle final : qsdcf::CFObject {
    __CFBundle(std::string path, CFDictionaryRef info) : CFObject(true), path(std::move(path)), info(info) {}
    CFTypeID typeID() const override { return qsdcf::kTypeBundle; }
    std::string description() const override { return "CFBundle <" + path + ">"; }

    CFStringRef identifier() const {
        CFTypeRef id = CFDictionaryGetValue(info, kCFBundleIdentifierKey);
        return qsdcf::isType(id, qsdcf::kTypeString) ? static_cast<CFStringRef>(id) : nullptr;
    }

    const std::string path;      // canonical folder path
    const CFDictionaryRef info;  // never NULL; empty when Info.plist is missing or malformed
    std::mutex loadMutex;
    void* handle = nullptr;
};

namespace {

using namespace qsdcf;

constexpr std::string_view kExecutableFolder = "/Contents/" kQSDCFBundleExecutableFolder "/";

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, __CFBundle*> byPath;
    std::unordered_map<std::string, __CFBundle*> byIdentifier;  // found through loaded executables
};

Registry& registry() {
    static auto* r = new Registry;  // bundles live until the process ends
    return *r;
}

__CFBundle* bundle(CFTypeRef b, const char* operation) { return as<__CFBundle>(b, kTypeBundle, operation); }

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

CFDictionaryRef readInfo(const std::string& folder) {
    const std::string plistPath = folder + "/Contents/Info.plist";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(plistPath.c_str()),
                                                           static_cast<CFIndex>(plistPath.size()), false);
    CFPropertyListRef plist =
        url ? QSDCFPropertyListCreateWithContentsOfURL(nullptr, url, kCFPropertyListImmutable, nullptr, nullptr)
            : nullptr;
    if (url) CFRelease(url);
    if (isType(plist, kTypeDictionary)) return static_cast<CFDictionaryRef>(plist);
    if (plist) CFRelease(plist);
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

// The bundle of a canonical folder path, created on first use.
__CFBundle* bundleForFolder(const std::string& folder) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (auto it = r.byPath.find(folder); it != r.byPath.end()) return it->second;
    }
    CFDictionaryRef info = readInfo(folder);  // outside the lock: file access
    std::lock_guard<std::mutex> lock(r.mutex);
    auto [it, inserted] = r.byPath.emplace(folder, nullptr);
    if (inserted) {
        it->second = new __CFBundle(folder, info);
    } else {
        CFRelease(info);  // another thread made it meanwhile
    }
    return it->second;
}

CFURLRef urlForPath(const std::string& path, bool isDirectory) {
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                   static_cast<CFIndex>(path.size()), isDirectory);
}

std::string pathOf(CFURLRef url) {
    std::string path(PATH_MAX + 1, '\0');
    if (!isType(url, kTypeURL) || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path.data()),
                                                                    static_cast<CFIndex>(path.size())))
        return {};
    path.resize(std::strlen(path.c_str()));
    return path;
}

// The bundle folder of an executable at .../X.component/Contents/x86_64-linux/X.so, else empty.
std::string bundleFolderOfExecutable(const std::string& executable) {
    const size_t at = executable.rfind(kExecutableFolder);
    if (at == std::string::npos || at == 0) return {};
    const std::string_view file = std::string_view(executable).substr(at + kExecutableFolder.size());
    if (file.empty() || file.find('/') != std::string_view::npos) return {};
    return executable.substr(0, at);
}

int collectObject(dl_phdr_info* info, size_t, void* context) {
    // Runs under the loader's lock: only copy the name.
    if (info->dlpi_name && info->dlpi_name[0])
        static_cast<std::vector<std::string>*>(context)->emplace_back(info->dlpi_name);
    return 0;
}

// A bundle's executable is loaded by a path inside its bundle, so the name the loader keeps for it
// holds the executable folder; only such names (and the program's own) are resolved: resolving
// reads every folder of a path, a system call each, and a host has dozens of libraries loaded.
std::vector<std::string> loadedBundleFolders() {
    std::vector<std::string> objects;
    dl_iterate_phdr(collectObject, &objects);
    objects.push_back("/proc/self/exe");
    std::vector<std::string> folders;
    for (const std::string& object : objects) {
        if (object.find(kExecutableFolder.substr(1)) == std::string::npos && object != "/proc/self/exe") continue;
        const std::string folder = bundleFolderOfExecutable(canonical(object));
        if (!folder.empty()) folders.push_back(folder);
    }
    return folders;
}

// A name or type of a resource: one path component that cannot step out of its folder.
bool isSafeName(std::string_view name) {
    return name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool isSafeSubdirectory(std::string_view dir) {
    if (dir.starts_with('/') || dir.find('\0') != std::string_view::npos) return false;
    size_t begin = 0;
    while (begin <= dir.size()) {
        const size_t end = std::min(dir.find('/', begin), dir.size());
        if (dir.substr(begin, end - begin) == "..") return false;
        begin = end + 1;
    }
    return true;
}

bool load(__CFBundle* b, std::string& error) {
    std::lock_guard<std::mutex> lock(b->loadMutex);
    if (b->handle) return true;
    CFURLRef url = CFBundleCopyExecutableURL(b);
    if (!url) {
        error = "The bundle \u201c" + b->path + "\u201d has no executable for this platform.";
        return false;
    }
    const std::string path = pathOf(url);
    CFRelease(url);
    b->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!b->handle) {
        const char* why = dlerror();
        error = "The bundle \u201c" + b->path + "\u201d couldn\u2019t be loaded: " + (why ? why : "unknown error");
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

CFTypeID CFBundleGetTypeID(void) { return kTypeBundle; }

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    const std::string path = pathOf(bundleURL);
    if (path.empty() || !isDirectory(path)) return nullptr;
    const std::string folder = canonical(path);
    return folder.empty() ? nullptr : bundleForFolder(folder);
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    if (!isType(bundleID, kTypeString)) return nullptr;
    const std::string id(stringText(bundleID));
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (auto it = r.byIdentifier.find(id); it != r.byIdentifier.end()) return it->second;
    }
    // Bundles whose executable is loaded come first: a host may have opened other copies.
    for (const std::string& folder : loadedBundleFolders()) {
        __CFBundle* b = bundleForFolder(folder);
        CFStringRef identifier = b->identifier();
        if (identifier && stringText(identifier) == id) {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.byIdentifier.emplace(id, b);
            return b;
        }
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [path, b] : r.byPath) {
        CFStringRef identifier = b->identifier();
        if (identifier && stringText(identifier) == id) return b;
    }
    return nullptr;
}

CFBundleRef CFBundleGetMainBundle(void) {
    static __CFBundle* const main = [] {
        const std::string executable = canonical("/proc/self/exe");
        std::string folder = bundleFolderOfExecutable(executable);
        if (folder.empty()) folder = executable.substr(0, std::max<size_t>(executable.rfind('/'), 1));
        return bundleForFolder(folder.empty() ? std::string("/") : folder);
    }();
    return main;
}

CFBundleRef QSDCFBundleGetBundleContainingAddress(const void* address) {
    Dl_info where{};
    if (!address || !dladdr(address, &where) || !where.dli_fname) return nullptr;
    const std::string object = canonical(where.dli_fname);
    if (object.empty()) return nullptr;
    if (object == canonical("/proc/self/exe")) return CFBundleGetMainBundle();
    const std::string folder = bundleFolderOfExecutable(object);
    return folder.empty() ? nullptr : bundleForFolder(folder);
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef b) { return bundle(b, "CFBundleGetInfoDictionary")->info; }

CFStringRef CFBundleGetIdentifier(CFBundleRef b) { return bundle(b, "CFBundleGetIdentifier")->identifier(); }

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef b, CFStringRef key) {
    return key ? CFDictionaryGetValue(bundle(b, "CFBundleGetValueForInfoDictionaryKey")->info, key) : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef b) { return urlForPath(bundle(b, "CFBundleCopyBundleURL")->path, true); }

CFURLRef CFBundleCopyExecutableURL(CFBundleRef b) {
    const __CFBundle* object = bundle(b, "CFBundleCopyExecutableURL");
    CFTypeRef name = CFDictionaryGetValue(object->info, kCFBundleExecutableKey);
    if (!isType(name, kTypeString) || !isSafeName(stringText(static_cast<CFStringRef>(name)))) return nullptr;
    const std::string path =
        object->path + std::string(kExecutableFolder) + std::string(stringText(static_cast<CFStringRef>(name))) + ".so";
    return exists(path) ? urlForPath(path, false) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef b) {
    return urlForPath(bundle(b, "CFBundleCopyResourcesDirectoryURL")->path + "/Contents/Resources", true);
}

CFURLRef CFBundleCopyBuiltInPlugInsURL(CFBundleRef b) {
    return urlForPath(bundle(b, "CFBundleCopyBuiltInPlugInsURL")->path + "/Contents/PlugIns", true);
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef b, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
    const __CFBundle* object = bundle(b, "CFBundleCopyResourceURL");
    if (!isType(resourceName, kTypeString)) return nullptr;
    const std::string_view name = stringText(resourceName);
    std::string_view type = isType(resourceType, kTypeString) ? stringText(resourceType) : std::string_view();
    if (type.starts_with('.')) type.remove_prefix(1);
    const std::string_view sub = isType(subDirName, kTypeString) ? stringText(subDirName) : std::string_view();
    if (name.empty() || !isSafeName(name) || !isSafeName(type) || !isSafeSubdirectory(sub)) return nullptr;
    std::string path = object->path + "/Contents/Resources/";
    if (!sub.empty()) {
        path += sub;
        if (path.back() != '/') path += '/';
    }
    path += name;
    if (!type.empty()) {
        path += '.';
        path += type;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return nullptr;
    return urlForPath(path, S_ISDIR(info.st_mode));
}

Boolean CFBundleLoadExecutableAndReturnError(CFBundleRef b, CFErrorRef* error) {
    if (error) *error = nullptr;
    std::string why;
    if (load(bundle(b, "CFBundleLoadExecutable"), why)) return true;
    setError(error, kCFErrorDomainCocoa, 3587 /* executable load error */, why);
    return false;
}

Boolean CFBundleLoadExecutable(CFBundleRef b) { return CFBundleLoadExecutableAndReturnError(b, nullptr); }

Boolean CFBundleIsExecutableLoaded(CFBundleRef b) {
    __CFBundle* object = bundle(b, "CFBundleIsExecutableLoaded");
    std::lock_guard<std::mutex> lock(object->loadMutex);
    return object->handle != nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef b, CFStringRef functionName) {
    __CFBundle* object = bundle(b, "CFBundleGetFunctionPointerForName");
    std::string why;
    if (!isType(functionName, kTypeString) || !load(object, why)) return nullptr;
    std::lock_guard<std::mutex> lock(object->loadMutex);
    return object->handle ? dlsym(object->handle, std::string(stringText(functionName)).c_str()) : nullptr;
}

void* CFBundleGetDataPointerForName(CFBundleRef b, CFStringRef symbolName) {
    return CFBundleGetFunctionPointerForName(b, symbolName);
}

void CFBundleUnloadExecutable(CFBundleRef b) {
    __CFBundle* object = bundle(b, "CFBundleUnloadExecutable");
    std::lock_guard<std::mutex> lock(object->loadMutex);
    if (object->handle) dlclose(object->handle);
    object->handle = nullptr;
}

}  // extern "C"
