// Umbrella header of the Audio Unit plug-in API.
#pragma once
#include <AudioUnit/AUComponent.h>
#include <AudioUnit/AudioComponent.h>
#include <AudioUnit/AudioUnitProperties.h>
#include <AudioUnit/AUPlugInMethods.h>
