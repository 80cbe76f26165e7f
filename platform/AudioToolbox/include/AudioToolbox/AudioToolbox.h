// Umbrella header of the host side: finding and opening effect bundles and calling their units.
//
// The component and unit calls themselves are declared with the plug-in API
// (<AudioUnit/AudioComponent.h>, <AudioUnit/AUComponent.h>); this library implements them.
#pragma once
#include <AudioUnit/AudioUnit.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <AudioToolbox/QSDAudioComponentSearch.h>
