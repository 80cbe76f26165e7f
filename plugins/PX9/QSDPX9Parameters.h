// PX9's parameter table and effect switches: the one place that names its parameters. The Audio
// Unit class publishes the rows, the processor coerces with them, and the bench and tests take
// their defaults and engine configuration from here.
#pragma once
#include <QSDPluginDescription.h>

struct QSDPX9Parameters {
    enum ID : UInt32 {
        kMasterOnOff = 0,
        kInputGain = 1,
        kCompressionAmount = 2,
        kWowFlutterAmount = 3,
        kLoFiAmount = 4,
        kOutputGain = 5,
        kMasterMix = 6,
        kCompAttackTimeConstant = 7,
        kCompReleaseTimeConstant = 8,
        kCompStereoLink = 9,
        kWowFlutterMix = 10,
        kWowFlutterSpeed = 11,
        kWowFlutterPhase = 12,
        kLoFiNoiseGain = 13,
        kLoFiType = 14,
        kLoFiCrunch = 15,
        kHQMode = 16,
        kDigitalRefLevel = 17,
        kParameterCount = 18,
    };

    static const QSDParameterTableRow kRows[kParameterCount];
    // The effect's description: the rows above, clump names, channel pairs, HQ row, meter.
    static const QSDPluginDescription kDescription;
};
