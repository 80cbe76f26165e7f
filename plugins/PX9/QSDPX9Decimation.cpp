#include "QSDPX9Decimation.h"

#include <Accelerate/Accelerate.h>

#include <algorithm>
#include <cstring>

#include "QSDPX9Parameters.h"
#include <QSDArmedRamp.h>

namespace {
using P = QSDPX9Parameters;
}  // namespace

void QSDPX9Decimation::init(const QSDPX9StageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames, channels = setup.channels;
    mNumCh = channels;
    mFs = setup.sampleRate;
    mLoFiAmount = QSDMakeArmedRamp<double>(maxFrames, &mFs, 150, 1);
    mLoFiAmount->addRampFunction(kQSDRampFunctionMultiply, setup.masterMix);
    // Box filters for about 22 kHz and 11 kHz, then sample and hold.
    mBox1Length = std::max<std::uint32_t>(1, std::uint32_t(mFs / 22050.0));
    mBox2Length = std::max<std::uint32_t>(1, std::uint32_t(mFs / 11025.0));
    mBox1 = std::make_unique<QSDFIRFilter<float>>(channels, maxFrames, mBox1Length);
    mBox2 = std::make_unique<QSDFIRFilter<float>>(channels, maxFrames, mBox2Length);
    for (std::uint32_t i = 0; i < mBox1Length; ++i) mBox1->mCoef.mCoefs[i] = 1.0f / float(mBox1Length);
    for (std::uint32_t i = 0; i < mBox2Length; ++i) mBox2->mCoef.mCoefs[i] = 1.0f / float(mBox2Length);
    mBox1->coefsChanged();
    mBox2->coefsChanged();
    mPath1 = QSDZeroedArray<float>(maxFrames);
    mPath2 = QSDZeroedArray<float>(maxFrames);
    mW22 = QSDZeroedArray<double>(maxFrames);
    mWet = QSDZeroedArray<double>(maxFrames);
    mHeld1.assign(channels, 0.0f);
    mHeld2.assign(channels, 0.0f);
    mHoldPhase1 = mHoldPhase2 = 0;
}

void QSDPX9Decimation::cleanup() {
    mLoFiAmount.reset();
    mBox1.reset();
    mBox2.reset();
    mPath1 = {};
    mPath2 = {};
    mW22 = {};
    mWet = {};
    mHeld1 = {};
    mHeld2 = {};
}

void QSDPX9Decimation::reset() {
    mBox1->clear();
    mBox2->clear();
    std::fill(mHeld1.begin(), mHeld1.end(), 0.0f);
    std::fill(mHeld2.begin(), mHeld2.end(), 0.0f);
    mHoldPhase1 = mHoldPhase2 = 0;
}

// Sample and hold in groups of `length` counted from the start of the stream, not of the block, so
// the sound does not depend on the host's block size: `phase` is the position in the current group
// at the start of the block and `held` the value the group holds. Returns the phase after the block.
std::uint32_t QSDPX9Decimation::holdGroups(float* samples, std::uint32_t n, std::uint32_t length, std::uint32_t phase,
                                           float& held) {
    if (length < 2) return 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (phase == 0) held = samples[k];
        samples[k] = held;
        if (++phase == length) phase = 0;
    }
    return phase;
}

void QSDPX9Decimation::follow(const QSDParameterRecord* p, std::uint32_t n) {
    if (p[P::kLoFiAmount].changed || p[P::kLoFiType].changed)
        mLoFiAmount->setDestWithMinPerc(p[P::kLoFiAmount].value / 100.0, 0.25);
    mLoFiType = p[P::kLoFiType].value;
    // "Analog" decimates nothing: a gliding amount glides on meanwhile; one at rest has no block to make.
    if (!(mLoFiType <= 0) || mLoFiAmount->isMoving()) mLoFiAmount->vRamp(n);
}

void QSDPX9Decimation::decimate(QSDAudioBuffer<double>& x, std::uint32_t n) {
    const float loFiType = mLoFiType;
    const double* a = mLoFiAmount->rampBuffer();
    const double typeScale = loFiType / 2.0;
    for (std::uint32_t k = 0; k < n; ++k) {
        mW22[k] = std::clamp(2.0 - 2.0 * a[k], 0.0, 1.0);
        mWet[k] = std::clamp(2.0 * a[k], 0.0, 1.0) * typeScale;
    }
    std::uint32_t phase1 = mHoldPhase1, phase2 = mHoldPhase2;
    for (std::uint32_t ch = 0; ch < mNumCh; ++ch) {
        double* channel = x.mData[ch];
        vDSP_vdpsp(channel, 1, mPath1.data(), 1, n);
        std::memcpy(mPath2.data(), mPath1.data(), n * sizeof(float));
        mBox1->filter(ch, mPath1.data(), mPath1.data(), n);
        mBox2->filter(ch, mPath2.data(), mPath2.data(), n);
        // Every channel starts from the same phases; the new ones are stored after the last channel.
        phase1 = holdGroups(mPath1.data(), n, mBox1Length, mHoldPhase1, mHeld1[ch]);
        phase2 = holdGroups(mPath2.data(), n, mBox2Length, mHoldPhase2, mHeld2[ch]);
        for (std::uint32_t k = 0; k < n; ++k) {
            const double dec = mPath1[k] * mW22[k] + mPath2[k] * (1.0 - mW22[k]);
            channel[k] = dec * mWet[k] + channel[k] * (1.0 - mWet[k]);
        }
    }
    mHoldPhase1 = phase1;
    mHoldPhase2 = phase2;
}
