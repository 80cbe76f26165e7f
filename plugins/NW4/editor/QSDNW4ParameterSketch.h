// QSDNW4ParameterSketch: NW4's magnitude curve. Bass and treble shelves, the air curve and the mix,
// softly limited beyond ±15 dB, then the high and low cuts, as 64 points from 10 Hz to 20 kHz on a
// ±9 dB scale. The curve follows the glide, so a cut switched on grows its slope in smoothly.
// Master On/Off and Master Gain do not change the curve: a change of only those draws nothing.
//
// The values are the editor's (frequencies in hertz), indexed by NW4's parameter ids.
//
// Threads: main thread only.
#pragma once
#include <cstdint>

#include "sketches/QSDCurveSketch.h"

class QSDNW4ParameterSketch final : public QSDCurveSketch {
public:
    static constexpr int kPointCount = 64;
    static constexpr float kRange = 9;  // dB from the middle to the top
    enum Id : int {
        kMasterOnOff = 0,
        kLowCutOnOff,
        kLowCutFreq,
        kLowCutSlope,
        kBassFreq,
        kBassGain,
        kBassSlope,
        kTrebleFreq,
        kTrebleGain,
        kTrebleSlope,
        kHighCutOnOff,
        kHighCutFreq,
        kHighCutSlope,
        kMasterAir,
        kMasterMix,
        kMasterGain,
        kParameterCount
    };

    QSDNW4ParameterSketch() : QSDCurveSketch(kPointCount) {}

    // The curve in dB at `frequency` for the values (one per id).
    static float decibelsAt(const float* values, float frequency);
    // The air curve's level in dB at `frequency` (the table, interpolated, held at its ends).
    static float airDecibels(float frequency);
    // Height in the drawing area: -9 dB at the bottom (0), +9 dB at the top (1).
    static float heightForDecibels(float decibels) { return (decibels + kRange) / (2 * kRange); }

    // Clears the flags of Master On/Off and Master Gain; YES when any other flag is set.
    static bool sketchParamsChanged(uint8_t* changes);
    void getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                     uint8_t* changes) override;
};
