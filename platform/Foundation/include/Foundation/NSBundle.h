// A bundle as Foundation sees it: a CFBundle (one per folder) with its code and classes.
// `load` brings in the bundle's library (dlopen RTLD_LOCAL); its classes register themselves as it
// loads (QSDClass.h), and `classNamed` finds a class whose code is in this bundle's library.
//
// Threads: main thread.
#pragma once
#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSObject.h>
#include <Foundation/QSDClass.h>

#include <string>

class NSBundle : public NSObject {
public:
    // Null when the folder does not exist.
    static Ref<NSBundle> bundleWithPath(const std::string& path);
    static Ref<NSBundle> bundleWithURL(CFURLRef url);
    explicit NSBundle(CFBundleRef bundle) : _bundle(bundle) {}

    CFBundleRef CFBundle() const { return _bundle; }
    std::string bundlePath() const;
    // Loads the executable; false (with the loader's message in `error`) when it cannot be loaded.
    bool load() { return loadAndReturnError(nullptr); }
    bool loadAndReturnError(std::string* error);
    bool isLoaded() const { return CFBundleIsExecutableLoaded(_bundle); }
    // Loads the executable when needed; the class of that name whose code lies in it, or null.
    const QSDClass* classNamed(const std::string& name);

private:
    CFBundleRef _bundle;  // bundles live as long as the process
};
