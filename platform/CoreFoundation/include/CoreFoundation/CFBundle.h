// Bundles on Linux: a folder "X.component" (or "Y.bundle", "Z.app") holding
//   Contents/Info.plist, Contents/x86_64-linux/<CFBundleExecutable>.so, Contents/Resources/...
// Bundle objects are unique per folder (the same object for every URL of one folder) and live
// until the process ends: CFRetain and CFRelease do nothing to them. Lookups are thread-safe. A bundle whose Info.plist
// is missing or malformed still opens, with an empty information dictionary.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

CF_EXPORT const CFStringRef kCFBundleInfoDictionaryVersionKey;
CF_EXPORT const CFStringRef kCFBundleExecutableKey;
CF_EXPORT const CFStringRef kCFBundleIdentifierKey;
CF_EXPORT const CFStringRef kCFBundleVersionKey;
CF_EXPORT const CFStringRef kCFBundleNameKey;

// Folder of the bundle executables of this platform, inside Contents.
#define kQSDCFBundleExecutableFolder "x86_64-linux"

CF_EXPORT CFTypeID CFBundleGetTypeID(void);
// NULL when bundleURL is not an existing folder.
CF_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// A bundle whose executable is loaded in this process and whose CFBundleIdentifier equals
// bundleID (Get rule), else NULL. This is how a plug-in finds its own bundle.
CF_EXPORT CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
// The bundle of the main executable when it sits in a bundle layout, else a bundle of the folder
// that holds the executable (Get rule).
CF_EXPORT CFBundleRef CFBundleGetMainBundle(void);
// The bundle whose loaded executable holds the code or data at `address` (Get rule): how code
// finds the bundle that ships it, as the platform's bundle-of-a-class lookup does. The main bundle
// for the main program's own code; NULL for an address of a library outside any bundle.
CF_EXPORT CFBundleRef QSDCFBundleGetBundleContainingAddress(const void* address);

CF_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CF_EXPORT CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CF_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);

CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// Contents/x86_64-linux/<CFBundleExecutable>.so; NULL when the Info.plist names no executable.
CF_EXPORT CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// Contents/PlugIns.
CF_EXPORT CFURLRef CFBundleCopyBuiltInPlugInsURL(CFBundleRef bundle);
// Contents/Resources/[subDirName/]resourceName[.resourceType] when it exists, else NULL. Names
// that could leave the Resources folder (containing "/" in name or type, ".." anywhere, an absolute
// subDirName) answer NULL.
CF_EXPORT CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                           CFStringRef subDirName);

// Executable loading (dlopen with RTLD_NOW | RTLD_LOCAL).
CF_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
CF_EXPORT Boolean CFBundleLoadExecutableAndReturnError(CFBundleRef bundle, CFErrorRef* error);
CF_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
// Loads the executable when needed; NULL when it cannot be loaded or has no such symbol.
CF_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
CF_EXPORT void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);
// Drops this bundle's dlopen reference (the code stays mapped while other references exist).
CF_EXPORT void CFBundleUnloadExecutable(CFBundleRef bundle);

CF_EXTERN_C_END
