// Okrel's parameter table and effect switches: the one place that names its parameters. The Audio
// Unit class publishes the rows, the processor coerces with them, and the bench and tests take
// their defaults and engine configuration from here. Host values are used as they are: no row maps.
#pragma once
#include <QSDPluginDescription.h>

struct QSDOkrelParameters {
    enum ID : UInt32 {
        kMasterOnOff = 0,
        kThreshold = 1,
        kRatio = 2,
        kColor = 3,
        kWarmth = 4,
        kAttackTimeConstant = 5,
        kReleaseTimeConstant = 6,
        kOutputGain = 7,
        kLinkMode = 8,
        kLinkSideGain = 9,
        kLinkAmount = 10,
        kConstantGain = 11,
        kHQMode = 12,
        kParameterCount = 13,
    };

    static const QSDParameterTableRow kRows[kParameterCount];
    // The effect's description: the rows above, clump names, channel pairs, HQ row, meter.
    static const QSDPluginDescription kDescription;
};
