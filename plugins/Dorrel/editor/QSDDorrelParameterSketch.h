// QSDDorrelParameterSketch: Dorrel's filter curve. The low-pass, high-pass or band-pass response
// with its continuously variable slope, blended toward flat by the filter mix, plus the resonance
// peak at the cut-off, as 128 points from 10 Hz to 20 kHz on a ±12 dB scale. The filter type is
// taken from its target, so a type change shows at once; "Off" hides the curve.
//
// The peak is drawn as a peaking section of a 48 kHz filter, whatever rate the effect runs at.
//
// Threads: main thread only.
#pragma once
#include <vector>

#include "sketches/QSDCurveSketch.h"

class QSDDorrelParameterSketch final : public QSDCurveSketch {
public:
    static constexpr int kPointCount = 128;
    static constexpr float kRange = 12;  // dB from the middle to the top
    static constexpr float kTypeOff = 3;
    enum Id : int { kMasterOnOff = 0, kFilterType, kFilterFreq, kFilterSlope, kFilterResonance, kFilterMix };

    // What the curve of one set of values is made of.
    struct Shape {
        int type;                       // 0 low-pass, 1 high-pass, 2 band-pass
        float cutoff;                   // Hz
        float order;                    // effective order n: slope/6 at full mix, 0 at none
        double b0, b1, b2, a0, a1, a2;  // the resonance's peaking section
    };
    static Shape shapeFor(const float* current, float type);
    // sin²(π f / 48000), the frequency term of a 48 kHz section's magnitude.
    static double phiAt(float frequency);
    // The curve in dB at a frequency whose phiAt is `phi`.
    static float decibelsAt(const Shape& shape, float frequency, double phi);
    // Height in the drawing area: -12 dB at the bottom (0), +12 dB at the top (1).
    static float heightForDecibels(float decibels) { return (decibels + kRange) / (2 * kRange); }

    QSDDorrelParameterSketch() : QSDCurveSketch(kPointCount) {}
    void addPaths() override;
    void getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                     uint8_t* changes) override;
    // The heights from the current values and the curve's visibility from the target type.
    void calcCurveForParameterValuesDestValues(const float* current, const float* dest);

private:
    std::vector<double> _phi;  // phiAt of each point's frequency
};
