/*
 * Runs the Dorrel chain on a double work buffer at the instance rate, then applies the output gain
 * at the host rate. init builds the work buffers and ramps, and hands the drive ramp, the Okrel
 * On/Off ramp and the detector copy to the stages through one setup. process asks the follow gate
 * once per block; when the block is not due, every follow call and ramp advance is skipped and the
 * stages only run. With oversampling of 2 or more, postProcess clips once more after
 * down-conversion. reset and cleanup touch the stages only between init and cleanup.
 */
#include "QSDDorrelDSP.h"

#include <QSDArmedRamp.h>
#include <QSDRampGain.h>
#include <QSDWorkTransfer.h>

#include <algorithm>

namespace {
using P = QSDDorrelParameters;

// Whether a parameter process follows changed in this block (the output gain, constant gain and
// HQ mode are followed at the host rate, master on/off by the engine).
bool followedChanged(const QSDParameterRecord* p) {
    // Bitwise | reads all nine flags without short-circuit branches; any one set makes the block
    // due for following.
    return p[P::kFilterType].changed | p[P::kFilterFreq].changed | p[P::kFilterSlope].changed |
           p[P::kFilterResonance].changed | p[P::kFilterMix].changed | p[P::kOkrelOnOff].changed |
           p[P::kOkrelThreshold].changed | p[P::kOkrelColor].changed | p[P::kOkrelStereoLink].changed;
}
}  // namespace

void QSDDorrelDSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                        UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    // mOutput keeps a pointer to mHostRate, so its 150 ms ramp is timed at the base rate that
    // postProcess runs at, while mDrive and mSectionOn are timed on mSampleRate.
    mHostRate = mBaseSampleRate;
    mWork = QSDAudioBuffer<double>::makeOwning(inChannels, maxFrames);
    mDetectorCopy = QSDAudioBuffer<double>::makeOwning(inChannels, maxFrames);
    mDrive = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);
    mSectionOn = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 150, 1);
    // Sized to at least one frame, never zero.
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
    // A plain setup at the host block size and rate with oversampling 1, because this clipper runs
    // in postProcess after down-conversion.
    mDigitalClipPost.init(QSDStageSetup::make(setup.hostMaxFrames(), setup.hostRate(), inChannels, inChannels, 1));
    // The limiters are in series, so their delays add: look-aheads of L each give 2 L.
    mLatency = mLimiterA.lookAhead() + mLimiterB.lookAhead();
    mFollow.reopen();
    mInitialised = true;
}

void QSDDorrelDSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                           const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    QSDAudioBuffer<double>& x = *mWork;
    // Nearly every block follows nothing: no parameter changed and every ramp rests.
    const bool follow = mFollow.due(frames, [p] { return followedChanged(p); });
    if (follow) {
        // The drive depends on both Threshold and On/Off, so a change to either retargets it.
        if (p[kOkrelThreshold].changed || p[kOkrelOnOff].changed)
            mDrive->setDestWithMinPerc(-double(p[kOkrelThreshold].value * p[kOkrelOnOff].value), 0.25);
        if (p[kOkrelOnOff].changed) mSectionOn->setDestWithMinPerc(p[kOkrelOnOff].value, 0.25);
        // Both ramps advance before takeInput and the stages read their buffers for this block.
        mDrive->vRamp(frames);
        mSectionOn->vRamp(frames);
    }
    // Each limiter's input (and limiter A's key) is written straight into its delay lines where
    // it can be: limiter A's output and the stages after it run in limiter B's line.
    QSDAudioBuffer<double>& a = mLimiterA.signalBlock(x, frames);
    // The driven input lands directly in limiter A's delay line.
    qsd::takeInput(in, a, frames, mDrive.get());
    if (follow) mAnalogClip.follow(p, frames);
    mAnalogClip.run(a, frames);
    QSDAudioBuffer<double>& key = mLimiterA.keyBlock(frames);
    // The key is a copy of the clipped signal, so the detector filter shapes only what limiter A
    // listens to, not what it delays.
    key.fill(a, frames);
    if (follow) mDetectorFilter.follow(p, frames);
    mDetectorFilter.run(key, frames);
    // B's block is fetched before A runs because A writes its output straight into B's line.
    QSDAudioBuffer<double>& b = mLimiterB.signalBlock(x, frames);
    if (follow) mLimiterA.follow(p, frames);
    mLimiterA.run(a, b, frames);
    if (follow) mFilter.follow(p, frames);
    if (follow) mAnalogSat.follow(p, frames);
    mFilter.runThen(b, frames, mAnalogSat);  // the saturation on the filter's output, in one pass at rest
    if (follow) mLimiterB.follow(p, frames);
    // y is either x or B's delayed block; the clipper and giveOutput then work on whichever one
    // comes back.
    QSDAudioBuffer<double>& y = mLimiterB.runToView(b, x, frames);  // x, or its delayed input as it is
    if (follow) mDigitalClip.follow(p, frames);
    mDigitalClip.run(y, frames);
    // There is no gain here: the output gain is applied later, in postProcess at the host rate.
    qsd::giveOutput(y, out, frames, nullptr);
    // This is reported only after every stage has followed, so resting() sees this block's ramp
    // positions.
    if (follow) mFollow.followed(frames, resting());
}

bool QSDDorrelDSP::resting() const {
    // The block rests only if both shared ramps and all seven stages rest.
    return !mDrive->isMoving() && !mSectionOn->isMoving() && mAnalogClip.resting() && mDetectorFilter.resting() &&
           mLimiterA.resting() && mFilter.resting() && mAnalogSat.resting() && mLimiterB.resting() &&
           mDigitalClip.resting();
}

void QSDDorrelDSP::postProcess(QSDAudioBuffer<float>& buffer, UInt32 frames, const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    if (p[kOutputGain].changed || p[kOkrelThreshold].changed || p[kOkrelOnOff].changed ||
        p[kOkrelConstantGain].changed) {
        // Constant gain adds Threshold back to the output. For example, output 0 dB, Threshold -6,
        // section on and constant gain on gives -6 dB, cancelling the +6 dB drive.
        const bool giveBack = p[kOkrelOnOff].value == 1 && p[kOkrelConstantGain].value == 1;
        mOutput->setDestWithMinPerc(p[kOutputGain].value + (giveBack ? p[kOkrelThreshold].value : 0.0f), 0.25);
    }
    // mOutput advances every block, unlike the process ramps, which advance only when the gate
    // says the block is due.
    mOutput->vRamp(frames);
    // Without oversampling, the instance-rate clipper already ran at the host rate, so only the
    // gain is left.
    if (mOversampling < 2) {
        qsd::applyGainInDouble(buffer, frames, *mOutput);
        return;
    }
    // The work buffer is reused as scratch for the host-rate clip.
    QSDAudioBuffer<double>& x = *mWork;
    x.fill(&buffer, frames);
    mDigitalClipPost.process(x, frames, p);
    qsd::giveOutput(x, buffer, frames, mOutput.get());
}

void QSDDorrelDSP::reset() {
    // Before init the stages have no buffers to clear.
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
        // Stages are released in the reverse of init order, and before the ramps and buffers they
        // were handed pointers to in the setup.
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
    // The base cleanup runs whether or not init ran.
    QSDAbstractDSP::cleanup();
}
