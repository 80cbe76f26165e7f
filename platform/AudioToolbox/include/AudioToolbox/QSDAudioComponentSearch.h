// Where the host looks for component bundles (our own calls; the original platform has a fixed
// system registry instead).
//
// A component bundle is a folder "<Name>.component" holding Contents/Info.plist, whose
// "AudioComponents" array lists the units (type, subtype and manufacturer as four-character strings
// or numbers, name, factoryFunction, optional version), and the binary
// Contents/x86_64-linux/<CFBundleExecutable>.so that exports each factoryFunction.
//
// The search path is a list of folders read in order:
//   $QSD_COMPONENTS_PATH (colon-separated), $HOME/.local/lib/qsd/Components, /usr/local/lib/qsd/Components.
// Folders are scanned on the first lookup after the path changed. When two bundles describe the same
// type, subtype and manufacturer, the first one wins: bundles registered by path first, then the
// folders in search-path order, bundles of one folder in name order. A bundle whose Info.plist
// cannot be read or lacks a required entry is skipped with one line on stderr, and the scan goes on
// with the others. Info.plist is read through the CoreFoundation property-list reader (its size,
// nesting and expansion limits apply): a regular file of at most 64 KiB, never a FIFO or device,
// listing at most 128 units. A scan takes time linear in the number of units.
//
// Threads: any host thread; these calls lock a registry mutex and do file-system work, never call
// them on a render thread. AudioComponent handles stay valid until the process ends.
#pragma once
#include <AudioUnit/AudioComponent.h>

CF_EXTERN_C_BEGIN

// Replaces the whole search path with the colon-separated folders given (empty entries ignored);
// NULL restores the default path above, reading the environment again.
CF_EXPORT void QSDAudioComponentSetSearchPath(const char* colonSeparated);

// Appends one folder at the end of the search path (after the default folders unless the path was
// replaced). Adding a folder that is already in the path does nothing.
CF_EXPORT void QSDAudioComponentAddSearchFolder(const char* folder);

// Makes the units of one bundle given by its path findable ahead of the search path, and answers
// the bundle's first unit; NULL when the bundle cannot be parsed (one line on stderr says why).
// Registering the same bundle again answers the same component.
CF_EXPORT AudioComponent QSDAudioComponentRegisterBundle(const char* bundlePath);

// Copies the path of the bundle that holds the component, NUL-terminated, into buf.
// Answers 0, or -50 (kAudio_ParamError) for a NULL component or buffer or a buffer too small (buf
// then holds the empty string).
CF_EXPORT OSStatus QSDAudioComponentCopyBundlePath(AudioComponent inComponent, char* buf, size_t bufSize);

// Where the toolbox's own lines go (a bundle skipped, a unit that cannot be opened): by default to
// stderr, "AudioToolbox: " and the text. A host that reports errors in its own words installs a
// handler, which then receives each text without the prefix; NULL restores stderr. The handler is
// called on the thread of the call that logs, possibly while the toolbox holds its registry lock:
// it must not call the toolbox.
typedef void (*QSDAudioComponentLogHandler)(void* context, const char* text);
CF_EXPORT void QSDAudioComponentSetLogHandler(QSDAudioComponentLogHandler handler, void* context);

CF_EXTERN_C_END
