// The bundle of a folder, for tests that point the editor at a view bundle of the build or at a
// fixture bundle they made.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>

#include <string>

namespace qsd::test {

// Null when the folder does not exist. Bundles live as long as the process: nothing to release.
inline CFBundleRef bundleAtPath(const std::string& path) {
    CFOwned<CFURLRef> url(
        CFURLCreateFromFileSystemRepresentation(nullptr, (const UInt8*)path.c_str(), (CFIndex)path.size(), true));
    return url ? CFBundleCreate(nullptr, url.get()) : nullptr;
}

}  // namespace qsd::test
