// Every Okrel control glides through a ramp that takes its first destination at once, so the first
// parameter push of a fresh instance lands on its values instead of gliding from zero.
#pragma once
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>

namespace qsd::okrel {
// milliseconds to cover `range` (at least one sample); dB ramps chain the decibel-to-linear function.
inline std::unique_ptr<QSDEasingFloat<double>> makeRamp(std::uint32_t maxFrames, const double* sampleRate,
                                                        double milliseconds, double range, bool decibels = false) {
    auto ramp = std::make_unique<QSDEasingFloat<double>>(maxFrames, sampleRate);
    ramp->setRampTime(milliseconds);
    ramp->setRange(range);
    if (decibels) ramp->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    ramp->armSnap();
    return ramp;
}
}  // namespace qsd::okrel
