/*
 * Draws the Filter section's response curve in the editor. At each graph frequency it adds a
 * smooth low-, high- or band-pass magnitude of a mix-dependent order to the decibel response of a
 * peaking biquad at the cutoff that stands for the resonance. shapeFor turns the parameter values
 * into that order and biquad, addPaths caches the per-frequency phi once, and decibelsAt combines
 * them point by point. The curve is hidden when the destination Filter Type is Off.
 */
#include "QSDDorrelParameterSketch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr float kCeiling = 3.9810716e9f;  // 1/√ of it is -96 dB
constexpr double kSampleRate = 48000;

double power(double b0, double b1, double b2, double phi, double phi2) {
    const double sum = b0 + b1 + b2;
    // Gives |b0 + b1 z⁻¹ + b2 z⁻²|² on the unit circle, written in phi = sin²(w/2), so evaluating
    // a point needs no cosine.
    return sum * sum - 4 * (b0 * b1 + 4 * b0 * b2 + b1 * b2) * phi + 16 * b0 * b2 * phi2;
}
}  // namespace

double QSDDorrelParameterSketch::phiAt(float frequency) {
    const double s = std::sin(frequency * 6.544984694978735e-05);  // π/48000
    return s * s;
}

QSDDorrelParameterSketch::Shape QSDDorrelParameterSketch::shapeFor(const float* v, float type) {
    Shape shape{};
    shape.type = (int)type;
    shape.cutoff = v[kFilterFreq];
    const float mix = v[kFilterMix] / 100;
    const float slope = v[kFilterSlope];
    // Order in 6 dB/oct steps, bent by the mix. Slope 24 at mix 100 % gives 2 · (13 − 1) / 6 = 4,
    // at 50 % about 0.87, and mix 0 gives 0.
    shape.order = float(2 * (std::exp(std::log(slope / 2.0 + 1) * mix) - 1)) / 6;
    // The resonance: a band-pass rises 3 dB more, with a wider peak; the steeper a low- or
    // high-pass, the narrower its peak.
    double gain, q;
    if (shape.type == 2) {
        gain = (v[kFilterResonance] + 3) * mix;
        // Example: resonance 6 at full mix gives gain 9, an exponent of (9 − 6) / 2 − 3 = −1.5
        // times the constant, and q about 0.84.
        q = std::exp(float(((gain - 6) / 2 - 3) * 0.11512925464970228));
    } else {
        gain = v[kFilterResonance] * mix;
        // q is 1.5 at order 4 and 2 at any order up to 2.
        q = 2 / std::max(shape.order, 2.0f) + 1;
    }
    const double a = std::pow(10.0, gain / 40);
    const double w0 = 2 * std::numbers::pi * shape.cutoff / kSampleRate;
    const double alpha = std::sin(w0) / (2 * q);
    shape.b0 = 1 + alpha * a;
    shape.b1 = -2 * std::cos(w0);
    shape.b2 = 1 - alpha * a;
    shape.a0 = 1 + alpha / a;
    shape.a1 = -2 * std::cos(w0);
    shape.a2 = 1 - alpha / a;
    return shape;
}

float QSDDorrelParameterSketch::decibelsAt(const Shape& s, float f, double phi) {
    const float m = std::max(s.order, 1.0f);
    // At the cutoff, up and down are both 2, so a low- or high-pass passes 1/√2, which is −3 dB.
    const float up = std::pow(f / s.cutoff, 2 * m) + 1, down = std::pow(s.cutoff / f, 2 * m) + 1;
    float g = 1;
    switch (s.type) {
        case 0:
            g = std::min(up, kCeiling);
            break;
        case 1:
            g = std::min(down, kCeiling);
            break;
        case 2:
            g = std::min(up * down, kCeiling);
            break;
        default:
            break;
    }
    g = 1 / std::sqrt(g);
    // Below first order the magnitude blends toward flat: order 0.5 at the cutoff gives 0.707 ·
    // 0.5 + 0.5 ≈ 0.85, and order 0 is flat.
    if (s.order < 1) g = g * s.order + (1 - s.order);
    const double phi2 = phi * phi;
    const double peak =
        10 * std::log10(power(s.b0, s.b1, s.b2, phi, phi2)) - 10 * std::log10(power(s.a0, s.a1, s.a2, phi, phi2));
    return float(20 * std::log10(g) + peak);
}

void QSDDorrelParameterSketch::addPaths() {
    QSDCurveSketch::addPaths();
    _phi.resize(kPointCount);
    for (int i = 0; i < kPointCount; ++i) _phi[i] = phiAt(_graphFreqs[i]);
}

void QSDDorrelParameterSketch::calcCurveForParameterValuesDestValues(const float* current, const float* dest) {
    const float type = dest[kFilterType];
    // Visibility follows the destination type, while the curve's shape uses the current values.
    const bool off = type == kTypeOff;
    if (_curve->isHidden() != off) withoutAnimation([&] { _curve->setHidden(off); });
    if (off) return;
    const Shape shape = shapeFor(current, type);
    for (int i = 0; i < kPointCount; ++i)
        _graphPointsY[i] = heightForDecibels(decibelsAt(shape, _graphFreqs[i], _phi[i]));
}

void QSDDorrelParameterSketch::getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                                           uint8_t*) {
    // The shape reads parameter values up to index kFilterMix, so fewer parameters, or no curve
    // yet, draws nothing.
    if (numParams() <= kFilterMix || !_curve) return;
    calcCurveForParameterValuesDestValues(current, dest);
    if (!_curve->isHidden()) drawCurve();
}
