// The custom Audio Unit properties through which the editor and the effect exchange the interface
// flag, the preset name, the channel counts and the gain-reduction meter (global scope, element 0).
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#include "QSDMeteringResult.h"

enum {
    kQSDProperty_UserInterfaceSettings = 64003,  // QSDUserInterfaceSettings
    kQSDProperty_LastPreset = 64004,             // QSDLastPreset
    kQSDProperty_ChannelsIn = 64005,             // UInt32
    kQSDProperty_ChannelsOut = 64006,            // UInt32
    kQSDProperty_MeteringResult = 64007,         // QSDMeteringResult (metered effects only)
};

struct QSDUserInterfaceSettings {
    UInt8 mDark;  // non-zero: dark interface
};
static_assert(sizeof(QSDUserInterfaceSettings) == 1, "kQSDProperty_UserInterfaceSettings carries one byte");

struct QSDLastPreset {
    CFStringRef mPresetName;  // the effect keeps its own reference
};
static_assert(sizeof(QSDLastPreset) == 8, "kQSDProperty_LastPreset carries one reference");
