/*
 * Draws Fennic's band-limiting curve and pixelates the power box's logo by lowering its
 * rasterisation scale. Both update only from the change flags passed in, and each step towards the
 * logo tolerates a missing power box or stamp.
 */
#include "QSDFennicParameterSketch.h"

#include <AppKit/NSScreen.h>

#include <algorithm>
#include <cmath>

namespace {
// Caps 1 + ratio^2n so each filter's floor is -96 dB; without the cap, steep slopes far past a
// cut-off overflow pow to infinity and the log gives -infinity.
constexpr float kCeiling = 3.9810716e9f;  // 1/√ of it is -96 dB
}

float QSDFennicParameterSketch::decibelsAt(float lowCut, float highCut, float slope, float f) {
    const float n = std::max(slope / 6, 1.0f);
    const float low = 1 / std::sqrt(std::min(std::pow(lowCut / f, 2 * n) + 1, kCeiling));
    const float high = 1 / std::sqrt(std::min(std::pow(f / highCut, 2 * n) + 1, kCeiling));
    return 20 * std::log10(low * high);
}

float QSDFennicParameterSketch::logoResolution(float mix, float amount) {
    // Both arguments are percentages: mix 100 and amount 50 give a loss of 0.5, whose fourth root
    // of about 0.84 yields a resolution near 0.29, so even small losses pixelate clearly.
    const float loss = std::clamp(mix * (amount / 100) / 100, 0.0f, 1.0f);
    return (1 - std::pow(loss, 0.25f)) * 0.85f + 0.15f;
}

CALayer* QSDFennicParameterSketch::logoLayer() const {
    QSDPowerBox* box = powerbox();
    QSDLogoStamp* stamp = box ? box->logoStamp() : nullptr;
    return stamp ? stamp->logoLayer() : nullptr;
}

void QSDFennicParameterSketch::setPowerbox(QSDPowerBox* powerbox) {
    QSDCurveSketch::setPowerbox(powerbox);
    if (CALayer* logo = logoLayer()) logo->setShouldRasterize(true);
}

void QSDFennicParameterSketch::getFrameForParameterValuesDestValuesChanges(const float* current, const float*,
                                                                           uint8_t* changes) {
    // Returns before indexing past a short parameter array.
    if (numParams() <= kMasterMix) return;
    if (changes[kLossAmount] || changes[kMasterMix]) {
        // The stamp may have come after the power box was handed over.
        if (CALayer* logo = logoLayer()) {
            const float scale = (float)NSScreen::mainScreen()->backingScaleFactor() *
                                logoResolution(current[kMasterMix], current[kLossAmount]);
            withoutAnimation([&] {
                logo->setShouldRasterize(true);
                logo->setRasterizationScale(scale);
            });
        }
    }
    if (_curve && (changes[kLowCutFreq] || changes[kHighCutFreq] || changes[kFilterSlope])) {
        for (int i = 0; i < kPointCount; ++i)
            _graphPointsY[i] = heightForDecibels(
                decibelsAt(current[kLowCutFreq], current[kHighCutFreq], current[kFilterSlope], _graphFreqs[i]));
        drawCurve();
    }
}
