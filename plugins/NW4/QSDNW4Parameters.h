// NW4's parameter table and effect switches: the one place that names its parameters. The Audio
// Unit class publishes the rows, the processor coerces with them, tests and benchmarks take their
// defaults from here.
//
// The four frequency rows (2, 4, 7, 11) have a host value that is a linear slider position between
// the row's minimum and maximum; their display value (value text, saved state, processor) is a
// frequency in Hertz on an exponential scale over the same interval: both ends map onto themselves
// and the middle of the range is the geometric mean.
#pragma once
#include <QSDPluginDescription.h>

struct QSDNW4Parameters {
    enum ID : UInt32 {
        kMasterOnOff = 0,
        kLowCutOnOff = 1,
        kLowCutFreq = 2,
        kLowCutSlope = 3,
        kBassFreq = 4,
        kBassGain = 5,
        kBassSlope = 6,
        kTrebleFreq = 7,
        kTrebleGain = 8,
        kTrebleSlope = 9,
        kHighCutOnOff = 10,
        kHighCutFreq = 11,
        kHighCutSlope = 12,
        kMasterAir = 13,
        kMasterMix = 14,
        kMasterGain = 15,
        kParameterCount = 16,
    };

    static const QSDParameterTableRow kRows[kParameterCount];
    static const QSDPluginDescription kDescription;
};

// Host value to display value: row 0 to 0 or 1, rows 1 and 10 truncated toward zero, the frequency
// rows warped to Hertz, the others unchanged; 0 for an index past the table.
float QSDNW4CastParameterValue(int index, float value);
// Display value to host value: the frequency rows unwarped, the others unchanged; 0 past the table.
float QSDNW4ReverseCastParameterValue(int index, float value);
