// Umbrella header of the host side: finding and opening effect bundles and calling their units.
//
// The component and unit calls themselves are declared with the plug-in API
// (<AudioUnit/AudioComponent.h>, <AudioUnit/AUComponent.h>); this library implements them:
//
//   AudioComponentFindNext / AudioComponentCount   search the bundles of the search path
//                                                  (QSDAudioComponentSearch.h); 0 in a description
//                                                  field matches anything. A NULL description finds
//                                                  nothing.
//   AudioComponentInstanceNew    loads the bundle binary once (dlopen, RTLD_NOW | RTLD_LOCAL; it
//                                stays loaded), calls its factory and Open. Answers fnfErr (-43)
//                                when the binary is missing; kAudioUnitErr_FailedInitialization
//                                (-10875) when it cannot be loaded, lacks the factory symbol or
//                                the factory returns no record; Open's own status when Open fails.
//                                Each failure also writes one line on stderr.
//   AudioComponentInstanceDispose  Close, then frees the handle; kAudio_ParamError (-50) for NULL
//                                or for a handle already disposed.
//   AudioUnit... calls           the unit's method for the selector, looked up once at
//                                AudioComponentInstanceNew; kAudio_ParamError for a NULL unit,
//                                badComponentSelector when the unit lacks the method.
//
// Threads: the component calls run on host threads (they lock and touch the file system).
// AudioUnitRender and AudioUnitScheduleParameters add nothing to the unit's own cost: no lock, no
// allocation, no system call. The other unit calls follow the unit's own threading rules.
#pragma once
#include <AudioUnit/AudioUnit.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <AudioToolbox/QSDAudioComponentSearch.h>
