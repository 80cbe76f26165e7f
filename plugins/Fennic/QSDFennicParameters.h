// Fennic's parameter table and effect switches: the one place that names its parameters. The Audio
// Unit class publishes the rows, the processor coerces with them, tests and benchmarks take their
// defaults from here.
//
// The two cut-off rows (4, 5) have a host value that is a linear slider position in 20..20000 and a
// display value (value text, saved state, processor) in Hertz on the exponential scale
// f = 20 x 1000^((v - 20) / 19980). "Gate Threshold" at -96 and "Auto Gain" at 0 read "Off".
#pragma once
#include <QSDPluginDescription.h>

struct QSDFennicParameters {
    enum ID : UInt32 {
        kMasterOnOff = 0,
        kLossAmount = 1,
        kLossSpeed = 2,
        kLossGain = 3,
        kLowCutFreq = 4,
        kHighCutFreq = 5,
        kFilterSlope = 6,
        kMasterMix = 7,
        kStereoMode = 8,
        kGateThreshold = 9,
        kWeighting = 10,
        kAutoGain = 11,
        kParameterCount = 12,
    };
    enum StereoMode : int { kStereo = 0, kJointStereo = 1, kMono = 2 };
    enum Weighting : int { kPerceptual = 0, kFlat = 1 };

    static const QSDParameterTableRow kRows[kParameterCount];
    static const QSDPluginDescription kDescription;
};
