#include "QSDPX9HumNoise.h"

#include <Accelerate/Accelerate.h>

#include <cmath>
#include <cstdlib>

#include "QSDPX9HumTable.h"
#include "QSDPX9Parameters.h"
#include <QSDArmedRamp.h>

namespace {
using P = QSDPX9Parameters;
}  // namespace

void QSDPX9HumNoise::init(const QSDPX9StageSetup& setup) {
    mNumCh = setup.channels;
    mFs = setup.sampleRate;
    mMix = setup.masterMix;
    mReference = setup.referenceLevel;
    const double fs = mFs;
    mNoiseGain = QSDMakeArmedRamp<double>(setup.maxFrames, &mFs, 150, 1);
    mNoiseGain->addRampFunction(kQSDRampFunctionMultiply, setup.masterMix);
    mNoiseGain->addRampFunction(kQSDRampFunctionMultiply, setup.referenceLevel);

    // The common rates' tables are built into the library; another rate computes its own.
    mHumPeriod = QSDPX9HumTable::period(fs);
    mHum = QSDPX9HumTable::built(fs);
    if (!mHum) {
        mOwnHum.resize(mHumPeriod);
        QSDPX9HumTable::compute(fs, mOwnHum.data());
        mHum = mOwnHum.data();
    }
    mHumPosition = 0;

    // The square root keeps the density per hertz the same at every rate.
    mNoiseScale = std::sqrt(fs / 44100.0) * std::pow(10.0, -90.0 / 20.0) / 2147483647.0;
    mNoiseStates = QSDZeroedArray<std::uint32_t>(2 * size_t(setup.maxFrames));  // state 0 stays 0
    for (size_t i = 1; i < mNoiseStates.size(); ++i) mNoiseStates[i] = std::uint32_t(std::rand());
    mScratch = QSDZeroedArray<double>(setup.maxFrames);
}

void QSDPX9HumNoise::cleanup() {
    mNoiseGain.reset();
    mHum = nullptr;
    mOwnHum = {};
    mNoiseStates = {};
    mScratch = {};
}

void QSDPX9HumNoise::follow(const QSDParameterRecord* p, std::uint32_t) {
    if (p[P::kLoFiAmount].changed || p[P::kLoFiNoiseGain].changed || p[P::kDigitalRefLevel].changed)
        mNoiseGain->setDestWithMinPerc(
            std::pow(10.0, (p[P::kLoFiNoiseGain].value + 0.12 * p[P::kLoFiAmount].value - 12.0) / 20.0), 0.25);
}

void QSDPX9HumNoise::run(QSDAudioBuffer<double>& x, std::uint32_t n) {
    // With the three ramps at rest g is one number, the product the ramp's chain would fill its block
    // with: no block to make.
    if (!mNoiseGain->isMoving() && !mMix->isMoving() && !mReference->isMoving()) {
        const double g = mNoiseGain->value() * mMix->rampBuffer()[0] * mReference->rampBuffer()[0];
        addHumAndNoise(x, n, [g](std::uint32_t) { return g; });
    } else {
        mNoiseGain->vRamp(n);
        const double* g = mNoiseGain->rampBuffer();
        addHumAndNoise(x, n, [g](std::uint32_t k) { return g[k]; });
    }
}

template <typename Gain>
void QSDPX9HumNoise::addHumAndNoise(QSDAudioBuffer<double>& x, std::uint32_t n, Gain g) {
    // The hum loops its one-period table; the position carries across blocks.
    const std::uint32_t period = mHumPeriod;
    std::uint32_t position = mHumPosition;
    for (std::uint32_t k = 0; k < n; ++k) {
        mScratch[k] = mHum[position] * g(k);
        if (++position == period) position = 0;
    }
    mHumPosition = position;

    // Noise: the first 2n states step; channel 0 reads them in pairs, channel 1 from both ends.
    std::uint32_t* s = mNoiseStates.data();
    for (std::uint32_t i = 0; i < 2 * n; ++i) s[i] = s[i] * 69069u + 0x800587C6u;
    const double* __restrict hum = mScratch.data();
    const double noiseScale = mNoiseScale;
    for (std::uint32_t c = 0; c < mNumCh; ++c) {
        double* __restrict out = x.mData[c];
        if (c >= 2) {
            for (std::uint32_t k = 0; k < n; ++k) out[k] += hum[k];
            continue;
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::int32_t a = std::int32_t(c == 0 ? s[2 * k] : s[k]);
            const std::int32_t b = std::int32_t(c == 0 ? s[2 * k + 1] : s[2 * n - 1 - k]);
            // Summed in 64 bits: two 32-bit values can overflow a 32-bit sum.
            out[k] = (out[k] + hum[k]) + double(std::int64_t(a) + std::int64_t(b)) * noiseScale * g(k);
        }
    }
}
