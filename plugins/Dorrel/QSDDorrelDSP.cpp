#include "QSDDorrelDSP.h"

#include <QSDRampGain.h>

#include <algorithm>

void QSDDorrelDSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                        UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mHostRate = mBaseSampleRate;
    mWork = QSDAudioBuffer<double>::makeOwning(inChannels, maxFrames);
    mDetectorCopy = QSDAudioBuffer<double>::makeOwning(inChannels, maxFrames);
    mFilter.init(maxFrames, sampleRate, inChannels, mOversampling);
    mDrive = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);
    mLimiter.init(maxFrames, sampleRate, inChannels);
    mColour.init(maxFrames, sampleRate, inChannels, mOversampling);
    mOutput = qsd::makeDecibelRamp(std::max(mBaseMaxFrames, 1u), &mHostRate, 150, 12);
    mLatency = 2 * mLimiter.lookAhead();
    mInitialised = true;
}

void QSDDorrelDSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                           const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    QSDAudioBuffer<double>& x = *mWork;
    mFilter.retarget(p);
    if (p[kOkrelThreshold].changed || p[kOkrelOnOff].changed)
        mDrive->setDestWithMinPerc(-double(p[kOkrelThreshold].value * p[kOkrelOnOff].value), 0.25);
    x.fill(&in, frames);
    x.zeroNonFinite(frames);
    mFilter.advance(frames);
    mDrive->vRamp(frames);
    mColour.retarget(p, frames);
    qsd::applyRampGain(x, *mDrive, frames);
    mColour.clip(x, frames);
    mDetectorCopy->fill(x, frames);
    mFilter.processSidechain(*mDetectorCopy, frames);
    mLimiter.retarget(p, frames);
    mLimiter.processA(x, *mDetectorCopy, *mDrive, frames);
    mFilter.processMain(x, frames);
    mColour.saturate(x, mLimiter.sectionOn(), frames);
    mLimiter.processB(x, *mDrive, frames);
    mColour.digitalClip(x, p, frames);
    out.fill(&x, frames);
}

void QSDDorrelDSP::postProcess(QSDAudioBuffer<float>& buffer, UInt32 frames, const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    if (p[kOutputGain].changed || p[kOkrelThreshold].changed || p[kOkrelOnOff].changed ||
        p[kOkrelConstantGain].changed) {
        const bool giveBack = p[kOkrelOnOff].value == 1 && p[kOkrelConstantGain].value == 1;
        mOutput->setDestWithMinPerc(p[kOutputGain].value + (giveBack ? p[kOkrelThreshold].value : 0.0f), 0.25);
    }
    QSDAudioBuffer<double>& x = *mWork;
    x.fill(&buffer, frames);
    if (mOversampling >= 2) mColour.digitalClipPost(x, p, frames);
    mOutput->vRamp(frames);
    qsd::applyRampGain(x, *mOutput, frames);
    buffer.fill(&x, frames);
}

void QSDDorrelDSP::reset() {
    if (!mInitialised) return;
    mFilter.reset();
    mLimiter.reset();
    mColour.reset();
}

void QSDDorrelDSP::cleanup() {
    if (mInitialised) {
        mOutput.reset();
        mColour.cleanup();
        mLimiter.cleanup();
        mDrive.reset();
        mFilter.cleanup();
        mDetectorCopy.reset();
        mWork.reset();
        mInitialised = false;
    }
    QSDAbstractDSP::cleanup();
}
