#include "QSDOkrelColour.h"

#include <Accelerate/Accelerate.h>
#include <QSDAnalogTables.h>

#include <cstring>

#include "QSDOkrelRamps.h"

void QSDOkrelColour::init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels) {
    mSampleRate = sampleRate;
    mClipMix = qsd::okrel::makeRamp(maxFrames, &mSampleRate, 150, 1);
    mSaturation = qsd::okrel::makeRamp(maxFrames, &mSampleRate, 150, 1);
    mScratch = QSDAudioBuffer<double>::makeOwning(2, maxFrames);
    mSplit = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, sampleRate, true);
    mSplit->setCoefFromSpecs(125, 0, 0, 1, kQSDBiquadLowPass);
    mLowPass = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, sampleRate, false);
    mLowPass->setCoefFromSpecs(2000, 0, 0, 1, kQSDBiquadLowPass);
    mShelf = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, sampleRate, true);
    mShelf->setCoefFromSpecs(200, 12, 0.25, 0, kQSDBiquadLowShelf);
    mHighPass = std::make_unique<QSDBiquadM<double>>(channels, 2, maxFrames, sampleRate, false);
    mHighPass->setCoefFromSpecs(6, 0, 0, 4, kQSDBiquadHighPass);
}

void QSDOkrelColour::cleanup() {
    mHighPass.reset();
    mShelf.reset();
    mLowPass.reset();
    mSplit.reset();
    mScratch.reset();
    mSaturation.reset();
    mClipMix.reset();
}

void QSDOkrelColour::reset() {
    mLowPass->clear();
    mShelf->clear();
    mHighPass->clear();
}

void QSDOkrelColour::retarget(const QSDParameterRecord& color) {
    if (!color.changed) return;
    const double a = color.value * 0.01 * 0.5;
    mClipMix->setDestWithMinPerc(0.5 * a * a, 0.25);
    mSaturation->setDestWithMinPerc(2 * a * a, 0.25);
}

void QSDOkrelColour::advance(std::uint32_t n) {
    mClipMix->vRamp(n);
    mSaturation->vRamp(n);
}

void QSDOkrelColour::clip(QSDAudioBuffer<double>& x, std::uint32_t n) {
    const double* m = mClipMix->mRampBuf;
    const bool off = mClipMix->isAtRest(0.0);
    const double scale = kQSDAnalogK2K4Scale, offset = kQSDAnalogK2K4Offset;
    for (std::uint32_t c = 0; c < x.mNumCh && c < mSplit->mNumCh; ++c) {
        double* in = x.mData[c];
        double* low = mScratch->mData[0];
        double* high = mScratch->mData[1];
        std::memcpy(low, in, sizeof(double) * n);
        mSplit->mBiquads[c]->process(low, n);  // the split keeps its state even while the mix is 0
        if (off) continue;                     // wet * 0 + x * 1: the input exactly
        for (std::uint32_t i = 0; i < n; ++i) high[i] = in[i] - low[i];
        vDSP_vtabiD(high, 1, &scale, &offset, QSDAnalogK2K4Table, kQSDAnalogK2K4Used, high, 1, n);
        for (std::uint32_t i = 0; i < n; ++i) in[i] = (low[i] + high[i]) * m[i] + in[i] * (1.0 - m[i]);
    }
}

void QSDOkrelColour::saturate(QSDAudioBuffer<double>& x, std::uint32_t n) {
    const double* amount = mSaturation->mRampBuf;
    const bool moving = mSaturation->isMoving();
    const double scale = kQSDAnalogSat24Scale, offset = kQSDAnalogSat24Offset;
    for (std::uint32_t c = 0; c < x.mNumCh && c < mHighPass->mNumCh; ++c) {
        double* in = x.mData[c];
        double* s = mScratch->mData[0];
        std::memcpy(s, in, sizeof(double) * n);
        mLowPass->mBiquads[c]->process(s, n);
        mShelf->mBiquads[c]->process(s, n);
        if (moving || amount[0] != 0.0) {
            vDSP_vtabiD(s, 1, &scale, &offset, QSDAnalogSat24Table, kQSDAnalogSat24Used, s, 1, n);
            if (moving)
                for (std::uint32_t i = 0; i < n; ++i) in[i] += s[i] * amount[i];
            else
                for (std::uint32_t i = 0; i < n; ++i) in[i] += s[i] * amount[0];
        }
        mHighPass->mBiquads[c]->process(in, n);
    }
}
