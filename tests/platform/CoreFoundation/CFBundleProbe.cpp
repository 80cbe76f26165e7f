// Bundle executable used by CFBundleTest: finds its own bundle the way an effect does.
#include <CoreFoundation/CoreFoundation.h>

extern "C" __attribute__((visibility("default"))) CFBundleRef QSDCFProbeFindBundle(const char* identifier) {
    CFStringRef id = CFStringCreateWithCString(kCFAllocatorDefault, identifier, kCFStringEncodingUTF8);
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(id);
    CFRelease(id);
    return bundle;
}

// A constant string made inside the bundle: the same object as the host's CFSTR of the same text.
extern "C" __attribute__((visibility("default"))) CFStringRef QSDCFProbeConstant(void) {
    return CFSTR("qsd.probe.constant");
}
