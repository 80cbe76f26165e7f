// The Ambrinhall bundle of the build tree, opened through the host library for Ambrin's tests, with
// a host transport that the effect asks through the host callbacks.
#pragma once
#include <QSDAmbrinParameters.h>

#include "QSDTestUnit.h"

namespace ambrin::test {

// The host side of the transport-state callback: what it answers, and how often it was asked.
struct HostTransport {
    bool playing = true;
    OSStatus status = noErr;  // a failing host answers an error
    int calls = 0;

    static OSStatus state(void* data, Boolean* isPlaying, Boolean* changed, Float64* sample, Boolean* cycling,
                          Float64* cycleStart, Float64* cycleEnd) {
        auto* self = static_cast<HostTransport*>(data);
        ++self->calls;
        if (self->status != noErr) return self->status;
        if (isPlaying) *isPlaying = self->playing;
        if (changed) *changed = false;
        if (sample) *sample = 0;
        if (cycling) *cycling = false;
        if (cycleStart) *cycleStart = 0;
        if (cycleEnd) *cycleEnd = 0;
        return noErr;
    }
};

struct AmbrinUnit : qsd::test::Unit {
    AmbrinUnit() : Unit(QSD_COMPONENTS_DIR, "Ambr", "QSDe") {}

    // Hands the effect the host callbacks with this transport (property 27).
    OSStatus connect(HostTransport& transport) {
        HostCallbackInfo info{};
        info.hostUserData = &transport;
        info.transportStateProc = &HostTransport::state;
        return AudioUnitSetProperty(au, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &info,
                                    sizeof info);
    }
};

}  // namespace ambrin::test
