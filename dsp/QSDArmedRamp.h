// The usual way a processor makes a control ramp in its init: ramp time per range, armed to snap,
// so that the first parameter push of a fresh instance sets it exactly instead of gliding from 0.
#pragma once
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>

template <typename T>
std::unique_ptr<QSDEasingFloat<T>> QSDMakeArmedRamp(std::uint32_t maxFrames, const double* sampleRate,
                                                    double milliseconds, double range) {
    auto ramp = std::make_unique<QSDEasingFloat<T>>(maxFrames, sampleRate);
    ramp->setRampTime(milliseconds);
    ramp->setRange(range);
    ramp->armSnap();
    return ramp;
}
