// Dorrel's parameter table and effect switches: the one place that names its parameters. The Audio
// Unit class publishes the rows, the processor coerces with them, and the bench and tests take
// their defaults and engine configuration from here.
//
// Filter Freq is a slider position on the host side (20 .. 20000, logarithmic: 20 Hz at 20, 2 kHz
// at 13340, 20 kHz at 20000) and a frequency in hertz in the processor, the value text and the
// saved state.
#pragma once
#include <QSDFrequencyMapping.h>
#include <QSDPluginDescription.h>

struct QSDDorrelParameters {
    enum ID : UInt32 {
        kMasterOnOff = 0,
        kFilterType = 1,
        kFilterFreq = 2,
        kFilterSlope = 3,
        kFilterResonance = 4,
        kFilterMix = 5,
        kOkrelOnOff = 6,
        kOkrelThreshold = 7,
        kOkrelColor = 8,
        kOutputGain = 9,
        kOkrelConstantGain = 10,
        kOkrelStereoLink = 11,
        kHQMode = 12,
        kParameterCount = 13,
    };
    // Filter Type values.
    enum FilterType : int { kLowPass = 0, kHighPass = 1, kBandPass = 2, kNoFilter = 3 };

    // Filter Freq: slider position (20..20000) to hertz and back.
    using FilterFreqMapping = QSDFrequencyMapping<20, 20000>;

    static const QSDParameterTableRow kRows[kParameterCount];
    // The effect's description: the rows above, clump names, channel pairs, HQ row.
    static const QSDPluginDescription kDescription;
};
