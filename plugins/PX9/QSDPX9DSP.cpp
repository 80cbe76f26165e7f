#include "QSDPX9DSP.h"
#include "QSDPX9Mix.h"
#include <QSDArmedRamp.h>
#include <QSDRampGain.h>
#include <QSDWorkTransfer.h>
#include "QSDPX9Tables.h"

#include <Accelerate/Accelerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

void QSDPX9DSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mWork = QSDAudioBuffer<double>::makeOwning(outChannels, maxFrames);
    mScratch = QSDZeroedArray<double>(maxFrames);
    mMasterMix = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    mInputGain = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);
    mRefLevel = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);
    mOutputGain = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);

    const QSDPX9StageSetup setup{QSDStageSetup::make(maxFrames, sampleRate, inChannels, outChannels, mOversampling),
                                 mMasterMix.get(), mRefLevel.get()};
    mHumNoise.init(setup);
    mConverterColour.init(setup);
    mCompressor.init(setup);
    mDecimation.init(setup);
    mEqCurve.init(setup);
    mWowFlutter.init(setup);

    // The wow-and-flutter read point adds 4 samples (2 in HQ instances). An HQ instance rounds its
    // latency up to a whole number of host-rate samples with a short pad line.
    const UInt32 lookAhead = mCompressor.lookAhead();
    const UInt32 f = mOversampling;
    if (f < 2) {
        mLatency = lookAhead + 4;
        mPad = 0;
    } else {
        mLatency = f * ((lookAhead + 2 + f - 1) / f);
        mPad = mLatency - (lookAhead + 2);
        mPadLine = std::make_unique<QSDCircularBuffer<double>>(outChannels, maxFrames + mPad, true);
        if (!mPadLine->init()) throw std::bad_alloc();
    }
    mInitialised = true;
}

// Stage 1: input gain and reference level (the reference block is reused by stages 2 and 9).
void QSDPX9DSP::gains(QSDAudioBuffer<double>& x, UInt32 n) {
    mInputGain->vRamp(n);
    mRefLevel->vRamp(n);
    qsd::applyRampGain(x, *mInputGain, n);
    qsd::applyRampGain(x, *mRefLevel, n);
}

// Stage 5: the soft clip table, mixed in by Master Mix.
void QSDPX9DSP::softClip(QSDAudioBuffer<double>& x, UInt32 n) {
    const double scale = 511.5, offset = 1023.0;
    for (UInt32 c = 0; c < mOutChannels; ++c) {
        vDSP_vtabiD(x.mData[c], 1, &scale, &offset, QSDPX9Tables::softClipTable, QSDPX9Tables::kSoftClipSize,
                    mScratch.data(), 1, n);
        qsd::px9::mixInto(x.mData[c], mScratch.data(), mMasterMix->rampBuffer(), n);
    }
}

// Stage 9: output gain, and the reference level taken out again.
void QSDPX9DSP::outputGain(QSDAudioBuffer<double>& x, UInt32 n) {
    mOutputGain->vRamp(n);
    qsd::applyRampGain(x, *mOutputGain, n);
    if (mRefLevel->isAtRest(0.0)) return;  // a reference gain of exactly 1 (0 dB) divides by 1
    for (UInt32 c = 0; c < mOutChannels; ++c) vDSP_vdivD(mRefLevel->rampBuffer(), 1, x.mData[c], 1, x.mData[c], 1, n);
}

void QSDPX9DSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) {
    QSDAudioBuffer<double>& x = *mWork;
    const QSDParameterRecord* p = mParameters.data();
    // One input channel feeds both channels of a stereo output. A non-finite input sample would stay
    // in the filter and compressor states for good: it enters as silence instead.
    qsd::takeInput(in, x, frames, nullptr);

    if (p[kMasterMix].changed) mMasterMix->setDestWithMinPerc(p[kMasterMix].value / 100.0, 0.25);
    if (p[kInputGain].changed || p[kOutputGain].changed || p[kDigitalRefLevel].changed) {
        mInputGain->setDestWithMinPerc(p[kInputGain].value, 0.25);
        mOutputGain->setDestWithMinPerc(p[kOutputGain].value, 0.25);
        mRefLevel->setDestWithMinPerc(-18.0 - p[kDigitalRefLevel].value, 0.25);
    }
    mMasterMix->vRamp(frames);  // every later stage reads this block

    gains(x, frames);
    mHumNoise.process(x, frames, p);
    mConverterColour.process(x, frames, p);
    mCompressor.process(x, frames, p);
    updateMeter(mCompressor.meter());
    softClip(x, frames);
    mDecimation.process(x, frames, p);
    mEqCurve.process(x, frames, p);
    mWowFlutter.process(x, frames, p);
    outputGain(x, frames);

    if (mPadLine) {
        mPadLine->fillAndTap(&x, frames, true);
        for (UInt32 c = 0; c < mOutChannels; ++c)
            std::memcpy(x.mData[c], mPadLine->delayed(c, mPad), frames * sizeof(double));
    }
    out.fill(&x, frames);
}

void QSDPX9DSP::reset() {
    if (!mInitialised) return;
    mHumNoise.reset();
    mConverterColour.reset();
    mCompressor.reset();
    mDecimation.reset();
    mEqCurve.reset();
    mWowFlutter.reset();
}

void QSDPX9DSP::cleanup() {
    if (mInitialised) {
        mHumNoise.cleanup();
        mConverterColour.cleanup();
        mCompressor.cleanup();
        mDecimation.cleanup();
        mEqCurve.cleanup();
        mWowFlutter.cleanup();
        mPadLine.reset();
        mInputGain.reset();
        mRefLevel.reset();
        mOutputGain.reset();
        mMasterMix.reset();
        mWork.reset();
        mScratch = {};
        mInitialised = false;
    }
    QSDAbstractDSP::cleanup();
}
