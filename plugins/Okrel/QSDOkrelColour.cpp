/*
 * Implements the two colour stages on a double work buffer. init sizes every buffer for maxFrames
 * and the channel count, sets up the 125 Hz first-order low-pass split and the saturator, and
 * cleanup releases them in reverse order. Per block, retarget follows Color and advance fills both
 * amount ramps; clip and saturate then read those ramp buffers, so advance must run before either
 * of them. Both stages use the two scratch channels as their work space.
 */
#include "QSDOkrelColour.h"

#include <Accelerate/Accelerate.h>
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDAnalogTables.h>
#include <QSDArmedRamp.h>
#include <QSDBiquadPair.h>

#include <algorithm>
#include <cstring>

void QSDOkrelColour::init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels) {
    mSampleRate = sampleRate;
    mClipMix = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    mSaturation = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    mScratch = QSDAudioBuffer<double>::makeOwning(2, maxFrames);
    mLow = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
    mSplit = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, sampleRate, true);
    mSplit->setCoefFromSpecs(125, 0, 0, 1, kQSDBiquadLowPass);
    mSaturator = std::make_unique<QSDAnalogSaturation>(maxFrames, sampleRate, channels);
}

void QSDOkrelColour::cleanup() {
    mSaturator.reset();
    mSplit.reset();
    mLow.reset();
    mScratch.reset();
    mSaturation.reset();
    mClipMix.reset();
}

void QSDOkrelColour::reset() { mSaturator->reset(); }

void QSDOkrelColour::retarget(const QSDParameterRecord& color) {
    if (!color.changed) return;
    // Example: Color 100 gives a = 0.5, so the clip mix heads for 0.125 and the saturation for
    // 0.5; Color 200 gives 0.5 and 2.
    const double a = color.value * 0.01 * 0.5;
    mClipMix->setDestWithMinPerc(0.5 * a * a, 0.25);
    mSaturation->setDestWithMinPerc(2 * a * a, 0.25);
}

void QSDOkrelColour::advance(std::uint32_t n) {
    mClipMix->vRamp(n);
    mSaturation->vRamp(n);
}

void QSDOkrelColour::clip(QSDAudioBuffer<double>& x, std::uint32_t n) {
    const double* m = mClipMix->rampBuffer();
    const bool off = mClipMix->isAtRest(0.0);
    const double scale = kQSDAnalogK2K4Scale, offset = kQSDAnalogK2K4Offset;
    // Bounded by both counts, so a buffer with more channels than init was given never indexes
    // past the split's biquads or mLow.
    const std::uint32_t channels = std::min(x.mNumCh, mSplit->mNumCh);
    // The split keeps its state even while the mix is 0; a stereo pair runs it side by side.
    if (channels == 2) {
        std::memcpy(mLow->mData[0], x.mData[0], sizeof(double) * n);
        std::memcpy(mLow->mData[1], x.mData[1], sizeof(double) * n);
        qsd::processBiquadPair(&mSplit->mBiquads[0], &mSplit->mBiquads[1], 1, mLow->mData[0], mLow->mData[1], n);
    } else {
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::memcpy(mLow->mData[c], x.mData[c], sizeof(double) * n);
            mSplit->mBiquads[c]->process(mLow->mData[c], n);
        }
    }
    // Returning only after the split has run keeps the filter following the input, so a mix rising
    // from 0 starts from a settled filter.
    if (off) return;  // wet * 0 + x * 1: the input exactly
    double* high = mScratch->mData[0];
    for (std::uint32_t c = 0; c < channels; ++c) {
        double* in = x.mData[c];
        const double* low = mLow->mData[c];
        // high = in - low, so low + high rebuilds the input exactly before clipping; with m = 1
        // the output is the clean low band plus the clipped high band.
        for (std::uint32_t i = 0; i < n; ++i) high[i] = in[i] - low[i];
        // Each high sample becomes a linearly interpolated table entry at index scale·high +
        // offset, written back in place.
        vDSP_vtabiD(high, 1, &scale, &offset, QSDAnalogK2K4Table, kQSDAnalogK2K4Used, high, 1, n);
        qsd::dispatchKernel(
            [](double* in, const double* low, const double* high, const double* m, std::uint32_t n) {
                for (std::uint32_t i = 0; i < n; ++i) in[i] = (low[i] + high[i]) * m[i] + in[i] * (1.0 - m[i]);
            },
            in, low, high, m, n);
    }
}

void QSDOkrelColour::saturate(QSDAudioBuffer<double>& x, std::uint32_t n) {
    const std::uint32_t channels = std::min(x.mNumCh, mSaturator->channels());
    const double* amount = mSaturation->rampBuffer();
    if (channels == 2) {
        mSaturator->saturatePair(x.mData[0], x.mData[1], mScratch->mData[0], mScratch->mData[1], amount,
                                 mSaturation->isMoving(), n);
        return;
    }
    for (std::uint32_t c = 0; c < channels; ++c)
        mSaturator->saturate(c, x.mData[c], mScratch->mData[0], amount, mSaturation->isMoving(), n);
}
