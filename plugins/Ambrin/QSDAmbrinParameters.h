// Ambrin's parameters: ids, ranges and the frequency warps of the two equaliser corners, whose
// rows hold a slider position while the processor and the displayed text work in Hz.
#pragma once
#include <CoreAudioTypes/CoreAudioTypes.h>

struct QSDAmbrinParameters {
    enum : UInt32 {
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

    // Ranges of the stored values; the two frequency rows in Hz (their slider positions span the
    // same numbers).
    static const float kMin[kParameterCount];
    static const float kMax[kParameterCount];
    // Table defaults; the two frequency rows hold the slider positions of 250 Hz and 2000 Hz.
    static const float kDefault[kParameterCount];

    // Slider position <-> Hz, in single precision. Bass: 20..1000 <-> 20..1000 Hz on a log scale;
    // treble: 1000..20000 <-> 1000..20000 Hz.
    static float bassHz(float position);
    static float bassPosition(float hz);
    static float trebleHz(float position);
    static float treblePosition(float hz);

    // The value the processor stores: switches 0/1, Realism truncated, frequencies warped to Hz,
    // everything clamped to its range (a NaN becomes the minimum).
    static float coerce(UInt32 id, float value);
};
