/*
 * Draws the editor's curve from the current parameter values. The frame callback filters the
 * change flags, evaluates decibelsAt at each of the 64 graph frequencies, maps each level to a
 * height and redraws. decibelsAt multiplies the two shelves as linear gains, scales their dB by
 * the mix, adds the air level and soft-limits; only then does it add the two cuts, so the cuts can
 * reach below the ±15 dB limit.
 */
#include "QSDNW4ParameterSketch.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
// The air curve in dB, one entry per 22050/64 Hz.
constexpr float kAirTable[64] = {
    -0.822f,  -1.248f,  -1.352f,  -1.374f,  -1.386f,  -1.407f,  -1.440f,  -1.476f,  -1.506f, -1.539f,  -1.563f,
    -1.559f,  -1.526f,  -1.501f,  -1.494f,  -1.495f,  -1.504f,  -1.534f,  -1.592f,  -1.659f, -1.702f,  -1.722f,
    -1.744f,  -1.771f,  -1.786f,  -1.802f,  -1.846f,  -1.928f,  -2.030f,  -2.138f,  -2.256f, -2.380f,  -2.510f,
    -2.618f,  -2.722f,  -2.846f,  -3.001f,  -3.182f,  -3.395f,  -3.648f,  -3.936f,  -4.242f, -4.561f,  -4.878f,
    -5.216f,  -5.580f,  -5.987f,  -6.455f,  -6.988f,  -7.584f,  -8.249f,  -8.989f,  -9.783f, -10.617f, -11.533f,
    -12.606f, -13.905f, -15.464f, -17.453f, -20.237f, -24.395f, -30.624f, -38.887f, -45.000f};
constexpr float kDecibelsPerSixth = 8.656170245333781f;  // 6/ln 2: e^(g/this) = 2^(g/6)
constexpr float kShelfFloor = 1.584893e-5f;              // -96 dB
// Caps the power in cut() so that a frequency far past a cut cannot overflow to infinity; the gain
// then bottoms out near -96 dB.
constexpr float kCutCeiling = 3.9810716e9f;              // 1/√ of it is -96 dB

// A first-order-like cut of `slope` dB/Oct: `ratio` is f0/f for a low cut, f/f0 for a high cut.
float cut(float ratio, float slope, float on) {
    // The exponent is slope/3, so a 24 dB/Oct cut one octave past its corner gives 1/√257, about
    // -24.1 dB, and -3 dB at the corner itself.
    const float g = 1 / std::sqrt(std::min(std::pow(ratio, 2 * slope / 6) + 1, kCutCeiling));
    // on blends the cut with no cut, so a gliding switch at 0.5 moves the cut halfway in linear
    // gain.
    return g * on + (1 - on);
}
}  // namespace

float QSDNW4ParameterSketch::airDecibels(float frequency) {
    const float position = frequency * 64 / 22050;
    // The negated test also sends NaN to the first entry.
    if (!(position > 0)) return kAirTable[0];
    if (position >= 63) return kAirTable[63];
    const int i = (int)position;
    const float frac = position - i;
    return kAirTable[i] + (kAirTable[i + 1] - kAirTable[i]) * frac;
}

float QSDNW4ParameterSketch::decibelsAt(const float* v, float f) {
    // Treble and bass shelves: the slope sets the transition's order, the gain its height.
    const float kT = std::pow(2.0f, 3 * v[kTrebleSlope] / 100);
    const float aT = std::exp(std::fabs(v[kTrebleGain]) / kDecibelsPerSixth);
    float t = std::max((1 - 1 / std::sqrt(std::pow(f / v[kTrebleFreq], kT) + 1)) * (aT - 1) + 1, kShelfFloor);
    // A cut uses the reciprocal: the boost mirrored in dB.
    if (v[kTrebleGain] < 0) t = 1 / t;
    const float kB = std::pow(2.0f, 3 * v[kBassSlope] / 100);
    const float aB = std::exp(std::fabs(v[kBassGain]) / kDecibelsPerSixth);
    float b = std::max(1 / std::sqrt(std::pow(f / v[kBassFreq], kB) + 1) * (aB - 1) + 1, kShelfFloor);
    if (v[kBassGain] < 0) b = 1 / b;
    const float mix = v[kMasterMix];
    float y = 20 * std::log10(t * b) * mix / 100;
    const float m = mix * (-v[kMasterAir] / 100) / 100;
    float air = airDecibels(f) * m;
    if (m > 0) air += 1.32f * m;
    y += air;
    // Soft limit beyond ±15 dB.
    const float over = std::fabs(y) - 15;
    // Example: 18 dB is 3 over, giving 15 + 9/6 = 16.5 dB; the magnitude stays below 18 dB.
    if (over > 0) y = std::copysign(15 + 3 * over / (over + 3), y);
    const float low = cut(v[kLowCutFreq] / f, v[kLowCutSlope], v[kLowCutOnOff]);
    const float high = cut(f / v[kHighCutFreq], v[kHighCutSlope], v[kHighCutOnOff]);
    return y + 20 * std::log10(low * high);
}

bool QSDNW4ParameterSketch::sketchParamsChanged(uint8_t* changes) {
    changes[kMasterOnOff] = 0;
    changes[kMasterGain] = 0;
    // The flags are cleared in the caller's array; the range covers ids 1 to 14 inclusive.
    return std::any_of(changes + kLowCutOnOff, changes + kMasterMix + 1, [](uint8_t c) { return c != 0; });
}

void QSDNW4ParameterSketch::getFrameForParameterValuesDestValuesChanges(const float* current, const float*,
                                                                        uint8_t* changes) {
    // sketchParamsChanged runs last, so the flags are cleared only when the sketch has all 16
    // values and a curve.
    if (numParams() < kParameterCount || !_curve || !sketchParamsChanged(changes)) return;
    for (int i = 0; i < kPointCount; ++i) _graphPointsY[i] = heightForDecibels(decibelsAt(current, _graphFreqs[i]));
    drawCurve();
}
