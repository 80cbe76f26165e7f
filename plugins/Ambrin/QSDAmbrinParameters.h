// Ambrin's parameter table and effect switches: the one place that names its parameters. The Audio
// Unit class publishes the rows, the processor coerces with them, and the bench and tests take their
// defaults and engine configuration from here. Bass Freq and Treble Freq hold a slider position;
// the processor, the value text and the saved state work with the frequency in Hz.
#pragma once
#include <QSDFrequencyMapping.h>
#include <QSDPluginDescription.h>

struct QSDAmbrinParameters {
    enum ID : UInt32 {
        kMasterOnOff = 0,
        kAmount = 1,
        kAngle = 2,
        kBassGain = 3,
        kTrebleGain = 4,
        kMono = 5,
        kFlipLR = 6,
        kPolarity = 7,
        kDim = 8,
        kLRBalance = 9,
        kOutputGain = 10,
        kAmbrinRealism = 11,
        kBassFreq = 12,
        kTrebleFreq = 13,
        kSoftStartTime = 14,
        kParameterCount = 15,
    };

    static const QSDParameterTableRow kRows[kParameterCount];
    // The effect's description: the rows above, clump names, stereo only, plain engine, transport.
    static const QSDPluginDescription kDescription;

    // Slider position <-> Hz on an exponential scale. Bass: 20..1000 <-> 20..1000 Hz; treble:
    // 1000..20000 <-> 1000..20000 Hz.
    using BassFreqMapping = QSDFrequencyMapping<20, 1000>;
    using TrebleFreqMapping = QSDFrequencyMapping<1000, 20000>;
};
