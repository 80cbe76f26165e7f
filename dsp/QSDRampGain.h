// Gain ramps of the processors: a decibel control ramp (armed to snap, with the decibel-to-linear
// function chained, so its block values are linear gains) and the multiplication of a buffer by a
// ramp's block values.
//
// Threads: makeDecibelRamp allocates (the owner's init); applyRampGain runs on the render thread.
#pragma once
#include <QSDArmedRamp.h>
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>

namespace qsd {

// `milliseconds` to cover `rangeDB` (at least one sample).
inline std::unique_ptr<QSDEasingFloat<double>> makeDecibelRamp(std::uint32_t maxFrames, const double* sampleRate,
                                                               double milliseconds, double rangeDB) {
    auto ramp = QSDMakeArmedRamp<double>(maxFrames, sampleRate, milliseconds, rangeDB);
    ramp->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    return ramp;
}

// Multiplies every channel of x by the ramp's block values: sample by sample while it moves, by its
// one value at rest (nothing at all at rest at 1).
inline void applyRampGain(QSDAudioBuffer<double>& x, const QSDEasingFloat<double>& ramp, std::uint32_t n) {
    const double* g = ramp.rampBuffer();
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        double* s = x.mData[c];
        if (ramp.isMoving()) {
            for (std::uint32_t i = 0; i < n; ++i) s[i] *= g[i];
        } else if (g[0] != 1.0) {
            const double k = g[0];
            for (std::uint32_t i = 0; i < n; ++i) s[i] *= k;
        }
    }
}

}  // namespace qsd
