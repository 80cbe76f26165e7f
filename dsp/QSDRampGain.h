// Gain ramps of the processors: a decibel control ramp (armed to snap, with the decibel-to-linear
// function chained, so its block values are linear gains) and the multiplication of a buffer by a
// ramp's block values.
//
// Threads: makeDecibelRamp allocates (the owner's init); applyRampGain runs on the render thread.
// Both serve either sample precision (T float or double).
#pragma once
#include <QSDArmedRamp.h>
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>

namespace qsd {

// `milliseconds` to cover `rangeDB` (at least one sample).
template <typename T = double>
std::unique_ptr<QSDEasingFloat<T>> makeDecibelRamp(std::uint32_t maxFrames, const double* sampleRate,
                                                   double milliseconds, double rangeDB) {
    auto ramp = QSDMakeArmedRamp<T>(maxFrames, sampleRate, milliseconds, rangeDB);
    ramp->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    return ramp;
}

// Multiplies every channel of x by the ramp's block values: sample by sample while it moves, by its
// one value at rest (nothing at all at rest at 1).
template <typename T>
void applyRampGain(QSDAudioBuffer<T>& x, const QSDEasingFloat<T>& ramp, std::uint32_t n) {
    const T* g = ramp.rampBuffer();
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        T* s = x.mData[c];
        if (ramp.isMoving()) {
            for (std::uint32_t i = 0; i < n; ++i) s[i] *= g[i];
        } else if (g[0] != T(1)) {
            const T k = g[0];
            for (std::uint32_t i = 0; i < n; ++i) s[i] *= k;
        }
    }
}

}  // namespace qsd
