// The view bundle an effect names through its Cocoa-view property, opened as a host opens it.
#pragma once
#include <AudioToolbox/AUCocoaUIView.h>
#include <Foundation/NSBundle.h>

namespace qsd::test {

// Null when the effect answers no view or its bundle cannot be opened.
inline Ref<NSBundle> viewBundleOf(AudioUnit unit) {
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr)
        return nullptr;
    Ref<NSBundle> bundle = NSBundle::bundleWithURL(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    return bundle;
}

}  // namespace qsd::test
