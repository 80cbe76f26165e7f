/*
 * Turns a bundle's resource locations into file-system paths: each function asks Core Foundation
 * for a URL, holds it in an owning wrapper, and passes it to pathOf. A missing URL or a failed
 * conversion gives the empty string.
 */
#include "drawing/QSDBundleResources.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>

namespace {

std::string pathOf(CFURLRef url) {
    char path[4096];
    // A path longer than the 4096-byte buffer fails the conversion, so it comes back empty as
    // well.
    if (!url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path)) return {};
    return path;
}

}  // namespace

std::string QSDBundleResourcePath(CFBundleRef bundle, const std::string& name, const std::string& type) {
    if (!bundle) return {};
    CFOwned<CFStringRef> cfName(CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
    CFOwned<CFStringRef> cfType(CFStringCreateWithCString(nullptr, type.c_str(), kCFStringEncodingUTF8));
    if (!cfName || !cfType) return {};
    CFOwned<CFURLRef> url(CFBundleCopyResourceURL(bundle, cfName.get(), cfType.get(), nullptr));
    return pathOf(url.get());
}

std::string QSDBundleResourcesFolderPath(CFBundleRef bundle) {
    if (!bundle) return {};
    CFOwned<CFURLRef> url(CFBundleCopyResourcesDirectoryURL(bundle));
    return pathOf(url.get());
}
