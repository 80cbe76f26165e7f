#include "QSDDorrelDSP.h"

#include <QSDArmedRamp.h>
#include <QSDRampGain.h>
#include <QSDWorkTransfer.h>

#include <algorithm>

void QSDDorrelDSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                        UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mHostRate = mBaseSampleRate;
    mWork = QSDAudioBuffer<double>::makeOwning(inChannels, maxFrames);
    mDetectorCopy = QSDAudioBuffer<double>::makeOwning(inChannels, maxFrames);
    mDrive = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);
    mSectionOn = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    mOutput = qsd::makeDecibelRamp(std::max(mBaseMaxFrames, 1u), &mHostRate, 150, 12);

    QSDDorrelStageSetup setup{QSDStageSetup::make(maxFrames, sampleRate, inChannels, inChannels, mOversampling)};
    setup.drive = mDrive.get();
    setup.sectionOn = mSectionOn.get();
    setup.detectorCopy = mDetectorCopy.get();
    mAnalogClip.init(setup);
    mDetectorFilter.init(setup);
    mLimiterA.init(setup);
    mFilter.init(setup);
    mAnalogSat.init(setup);
    mLimiterB.init(setup);
    mDigitalClip.init(setup);
    mDigitalClipPost.init(QSDStageSetup::make(setup.hostMaxFrames(), setup.hostRate(), inChannels, inChannels, 1));
    mLatency = mLimiterA.lookAhead() + mLimiterB.lookAhead();
    mInitialised = true;
}

void QSDDorrelDSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                           const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    QSDAudioBuffer<double>& x = *mWork;
    if (p[kOkrelThreshold].changed || p[kOkrelOnOff].changed)
        mDrive->setDestWithMinPerc(-double(p[kOkrelThreshold].value * p[kOkrelOnOff].value), 0.25);
    if (p[kOkrelOnOff].changed) mSectionOn->setDestWithMinPerc(p[kOkrelOnOff].value, 0.25);
    mDrive->vRamp(frames);
    mSectionOn->vRamp(frames);
    // Each limiter's input (and limiter A's key) is written straight into its delay lines where
    // it can be: limiter A's output and the stages after it run in limiter B's line.
    QSDAudioBuffer<double>& a = mLimiterA.signalBlock(x, frames);
    qsd::takeInput(in, a, frames, mDrive.get());
    mAnalogClip.process(a, frames, p);
    QSDAudioBuffer<double>& key = mLimiterA.keyBlock(frames);
    key.fill(a, frames);
    mDetectorFilter.process(key, frames, p);
    QSDAudioBuffer<double>& b = mLimiterB.signalBlock(x, frames);
    mLimiterA.process(a, b, frames, p);
    mFilter.process(b, frames, p);
    mAnalogSat.process(b, frames, p);
    mLimiterB.process(b, x, frames, p);
    mDigitalClip.process(x, frames, p);
    qsd::giveOutput(x, out, frames, nullptr);
}

void QSDDorrelDSP::postProcess(QSDAudioBuffer<float>& buffer, UInt32 frames, const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    if (p[kOutputGain].changed || p[kOkrelThreshold].changed || p[kOkrelOnOff].changed ||
        p[kOkrelConstantGain].changed) {
        const bool giveBack = p[kOkrelOnOff].value == 1 && p[kOkrelConstantGain].value == 1;
        mOutput->setDestWithMinPerc(p[kOutputGain].value + (giveBack ? p[kOkrelThreshold].value : 0.0f), 0.25);
    }
    mOutput->vRamp(frames);
    if (mOversampling < 2) {
        qsd::applyGainInDouble(buffer, frames, *mOutput);
        return;
    }
    QSDAudioBuffer<double>& x = *mWork;
    x.fill(&buffer, frames);
    mDigitalClipPost.process(x, frames, p);
    qsd::giveOutput(x, buffer, frames, mOutput.get());
}

void QSDDorrelDSP::reset() {
    if (!mInitialised) return;
    mAnalogClip.reset();
    mDetectorFilter.reset();
    mLimiterA.reset();
    mFilter.reset();
    mAnalogSat.reset();
    mLimiterB.reset();
    mDigitalClip.reset();
    mDigitalClipPost.reset();
}

void QSDDorrelDSP::cleanup() {
    if (mInitialised) {
        mDigitalClipPost.cleanup();
        mDigitalClip.cleanup();
        mLimiterB.cleanup();
        mAnalogSat.cleanup();
        mFilter.cleanup();
        mLimiterA.cleanup();
        mDetectorFilter.cleanup();
        mAnalogClip.cleanup();
        mOutput.reset();
        mSectionOn.reset();
        mDrive.reset();
        mDetectorCopy.reset();
        mWork.reset();
        mInitialised = false;
    }
    QSDAbstractDSP::cleanup();
}
