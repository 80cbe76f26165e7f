// Every PX9 control glides through a ramp armed to snap, so that the first parameter push of a
// fresh instance sets it exactly instead of gliding from zero.
#pragma once
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>

inline std::unique_ptr<QSDEasingFloat<double>> makeArmedRamp(std::uint32_t maxFrames, const double* sampleRate,
                                                             double milliseconds, double range) {
    auto ramp = std::make_unique<QSDEasingFloat<double>>(maxFrames, sampleRate);
    ramp->setRampTime(milliseconds);
    ramp->setRange(range);
    ramp->armSnap();
    return ramp;
}
