// The Cocoa view of an Audio Unit, host side and plug-in side.
//
// An effect answers its Cocoa-view property (kAudioUnitProperty_CocoaUI) with the URL of its view
// bundle and the name of the factory class in it. The factory adopts AUCocoaUIBase; a host loads the
// bundle (NSBundle: the bundle's library, whose classes register themselves by name), makes the
// factory from its class object and asks it for a view. `QSDAudioUnitCopyCocoaView` does that.
//
// Header only: code that includes it links AppKit and Foundation as well as AudioToolbox.
// Threads: main thread.
#pragma once
#include <AppKit/NSView.h>
#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSBundle.h>

#include <string>

// The factory protocol. Exported with default visibility so the host's and the bundle's view of the
// interface are one type.
class __attribute__((visibility("default"))) AUCocoaUIBase {
public:
    virtual ~AUCocoaUIBase() = default;
    virtual unsigned interfaceVersion() = 0;
    // A view bound to `unit`; `preferredSize` is a hint the factory may ignore.
    virtual Ref<NSView> uiViewForAudioUnitWithSize(AudioUnit unit, NSSize preferredSize) = 0;
};

// The unit's Cocoa view: reads the property, loads the bundle, makes the factory and asks it. Null
// with one line in `error` (when given) on any failure.
inline Ref<NSView> QSDAudioUnitCopyCocoaView(AudioUnit unit, NSSize preferredSize, std::string* error = nullptr) {
    auto fail = [&](const std::string& message) -> Ref<NSView> {
        if (error) *error = message;
        return nullptr;
    };
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    const OSStatus status =
        AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size);
    if (status != noErr || size < sizeof info || !info.mCocoaAUViewBundleLocation || !info.mCocoaAUViewClass[0])
        return fail("the effect has no Cocoa view (status " + std::to_string(status) + ")");
    Ref<NSBundle> bundle = NSBundle::bundleWithURL(info.mCocoaAUViewBundleLocation);
    char name[256] = "";
    CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    if (!bundle) return fail("the effect's view bundle is missing");
    std::string loadError;
    if (!bundle->loadAndReturnError(&loadError))
        return fail("the view bundle " + bundle->bundlePath() + " cannot be loaded: " + loadError);
    const QSDClass* factoryClass = bundle->classNamed(name);
    if (!factoryClass) return fail(std::string("the view bundle has no class ") + name);
    Ref<NSObject> factory = factoryClass->make();
    auto* base = dynamic_cast<AUCocoaUIBase*>(factory.get());
    if (!base) return fail(std::string(name) + " is not a Cocoa view factory");
    Ref<NSView> view = base->uiViewForAudioUnitWithSize(unit, preferredSize);
    if (!view) return fail(std::string(name) + " made no view");
    return view;
}
