/*
 * Wraps a CoreFoundation bundle. bundleWithPath turns a path into a file URL, and bundleWithURL
 * creates the CFBundle, giving null when either step fails. bundlePath, loadAndReturnError and
 * classNamed all work on the held _bundle; classNamed first loads the executable, then searches
 * the registered classes of that name.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>
#include <Foundation/NSBundle.h>

namespace {
// Converts to UTF-8 through a fixed 1,024-byte buffer. A null string, or one whose UTF-8 form and
// terminator do not fit, gives an empty string.
std::string stringOf(CFStringRef string) {
    if (!string) return {};
    char buffer[1024];
    return CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "";
}
}  // namespace

Ref<NSBundle> NSBundle::bundleWithURL(CFURLRef url) {
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    return bundle ? make<NSBundle>(bundle) : nullptr;
}

Ref<NSBundle> NSBundle::bundleWithPath(const std::string& path) {
    CFOwned<CFURLRef> url(
        CFURLCreateFromFileSystemRepresentation(nullptr, (const UInt8*)path.c_str(), (CFIndex)path.size(), true));
    return bundleWithURL(url.get());
}

std::string NSBundle::bundlePath() const {
    CFOwned<CFURLRef> url(CFBundleCopyBundleURL(_bundle));
    UInt8 buffer[4096];
    return url && CFURLGetFileSystemRepresentation(url.get(), true, buffer, sizeof buffer) ? (const char*)buffer : "";
}

bool NSBundle::loadAndReturnError(std::string* error) {
    CFErrorRef cfError = nullptr;
    // The CFError is requested only when the caller wants a message, and it is released below once
    // its description is copied.
    if (CFBundleLoadExecutableAndReturnError(_bundle, error ? &cfError : nullptr)) return true;
    if (error) {
        CFOwned<CFStringRef> text(cfError ? CFErrorCopyDescription(cfError) : nullptr);
        *error = text ? stringOf(text.get()) : "the bundle's executable cannot be loaded";
        if (cfError) CFRelease(cfError);
    }
    return false;
}

const QSDClass* NSBundle::classNamed(const std::string& name) {
    if (!load()) return nullptr;
    for (const QSDClass* cls : QSDClassRegistry::classesNamed(name))
        if (QSDCFBundleGetBundleContainingAddress(cls->codeAddress()) == _bundle) return cls;
    return nullptr;
}
