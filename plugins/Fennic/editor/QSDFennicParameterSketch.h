// QSDFennicParameterSketch: Fennic's band-limiting curve (the low and high cut with their shared
// slope) as 128 points from 10 Hz to 20 kHz on a ±7.5 dB scale, and the loss made visible: the
// power box's logo is rasterised at a lower resolution the more loss is dialled in, so it looks
// pixelated. The curve shows the filters at full mix.
//
// A power box without a logo stamp (a configuration without a logo) only loses the pixelation.
//
// Threads: main thread only.
#pragma once
#include "sketches/QSDCurveSketch.h"

class QSDFennicParameterSketch final : public QSDCurveSketch {
public:
    static constexpr int kPointCount = 128;
    static constexpr float kRange = 7.5f;  // dB from the middle to the top
    enum Id : int {
        kMasterOnOff = 0,
        kLossAmount,
        kLossSpeed,
        kLossGain,
        kLowCutFreq,
        kHighCutFreq,
        kFilterSlope,
        kMasterMix,
        kStereoMode,
        kGateThreshold
    };

    // The band-limiting curve in dB at `frequency`.
    static float decibelsAt(float lowCut, float highCut, float slope, float frequency);
    static float heightForDecibels(float decibels) { return (decibels + kRange) / (2 * kRange); }
    // The logo's share of full resolution: 1 without loss, 0.15 at full loss and full mix.
    static float logoResolution(float mix, float amount);

    QSDFennicParameterSketch() : QSDCurveSketch(kPointCount) {}
    // The base's setter, then the logo stamp's layer is rasterised.
    void setPowerbox(QSDPowerBox* powerbox) override;
    // The logo when Loss Amount or Master Mix changed, the curve when a cut or the slope did.
    void getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                     uint8_t* changes) override;
    // The logo stamp's layer, or null (no power box, or no logo stamp in it).
    CALayer* logoLayer() const;
};
