// The Orvathel bundle of the build tree, opened through the host library for Okrel's tests.
#pragma once
#include <QSDMeteringResult.h>
#include <QSDProperties.h>

#include "QSDTestUnit.h"

struct OkrelUnit : qsd::test::Unit {
    OkrelUnit() : Unit(QSD_COMPONENTS_DIR, "Okrl", "QSDe") {}

    float meter() {
        QSDMeteringResult m{};
        UInt32 size = sizeof m;
        AudioUnitGetProperty(au, kQSDProperty_MeteringResult, kAudioUnitScope_Global, 0, &m, &size);
        return m.value ? *m.value : 0.0f;
    }
};
