/*
 * Runs one Okrel instance per block. Float input is driven into the double work buffer and passes
 * through the clip colour, saturation and limiter stages in that order. It is then metered and
 * returned through the output gain. init allocates the ramps and stages and reports the limiter's
 * look-ahead as latency. mInitialised makes reset and cleanup leave the stages alone before init.
 */
#include "QSDOkrelDSP.h"

#include <QSDRampGain.h>
#include <QSDWorkTransfer.h>

namespace {
// A finite input near the float maximum would overflow the tilt filter's single-precision FFT sums
// into infinity: the input is bounded first, far above any real level (400 dB over full scale).
constexpr double kInputBound = 1e20;
}  // namespace

void QSDOkrelDSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                       UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mWork = QSDAudioBuffer<double>::makeOwning(inChannels, maxFrames);
    mDrive = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);
    mOutput = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);
    const auto setup = QSDStageSetup::make(maxFrames, sampleRate, inChannels, inChannels, oversampling);
    mAnalogClip.init(setup);
    mAnalogSat.init(setup);
    mLimiter.init(setup);
    mLatency = UInt32(mLimiter.lookAhead());
    mInitialised = true;
}

void QSDOkrelDSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    QSDAudioBuffer<double>& x = *mWork;
    // Threshold enters as positive drive: a Threshold of -6 dB raises the input by 6 dB.
    if (p[kThreshold].changed) mDrive->setDestWithMinPerc(-p[kThreshold].value, 0.25);
    mDrive->vRamp(frames);
    qsd::takeInput(in, x, frames, mDrive.get(), kInputBound);
    mAnalogClip.process(x, frames, p);
    mAnalogSat.process(x, frames, p);
    mLimiter.process(x, frames, p);
    updateMeter(mLimiter.meter());
    // Runs after the limiter, so ratioSlope already reflects this block's Ratio. With
    // kConstantGain 1 the full drive is undone; otherwise only 1 - slope of it is. Ratio 0 gives
    // slope 0.5, so Threshold -6 with Output 0 targets -3 dB.
    if (p[kOutputGain].changed || p[kThreshold].changed || p[kConstantGain].changed || p[kRatio].changed) {
        const double g = p[kConstantGain].value == 1 ? 1.0 : 1.0 - mLimiter.ratioSlope();
        mOutput->setDestWithMinPerc(p[kOutputGain].value + p[kThreshold].value * g, 0.25);
    }
    mOutput->vRamp(frames);
    qsd::giveOutput(x, out, frames, mOutput.get());
}

void QSDOkrelDSP::reset() {
    if (!mInitialised) return;
    mAnalogClip.reset();
    mAnalogSat.reset();
    mLimiter.reset();
}

void QSDOkrelDSP::cleanup() {
    if (mInitialised) {
        mLimiter.cleanup();
        mAnalogSat.cleanup();
        mAnalogClip.cleanup();
        mOutput.reset();
        mDrive.reset();
        mWork.reset();
        mInitialised = false;
    }
    QSDAbstractDSP::cleanup();
}
