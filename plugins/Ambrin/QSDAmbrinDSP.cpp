#include "QSDAmbrinDSP.h"

#include <QSDArmedRamp.h>
#include <QSDRampGain.h>
#include <QSDWorkTransfer.h>

#include <algorithm>
#include <cmath>

namespace {
// A finite input near the float maximum would overflow the equaliser's single-precision FFT sums
// into infinity: the input is bounded first, far above any real level (400 dB over full scale).
constexpr double kInputBound = 1e20;
std::unique_ptr<QSDEasingFloat<double>> makeRamp(UInt32 maxFrames, const double* fs, double ms, double range) {
    auto ramp = std::make_unique<QSDEasingFloat<double>>(maxFrames, fs);
    ramp->setRampTime(ms);
    ramp->setRange(range);
    return ramp;
}

void multiply(double* x, const double* gains, UInt32 n) { vDSP_vmulD(x, 1, gains, 1, x, 1, n); }
void multiply(double* x, double gain, UInt32 n) { vDSP_vsmulD(x, 1, &gain, x, 1, n); }
}  // namespace

void QSDAmbrinDSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                        UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mWork = QSDAudioBuffer<double>::makeOwning(2, maxFrames);
    const auto setup = QSDStageSetup::make(maxFrames, sampleRate, inChannels, 2, oversampling);
    mMonitoring.init(setup);
    mBalanceRamp = QSDMakeArmedRamp<double>(maxFrames, &mSampleRate, 250, 1);
    mBalanceGains = QSDAudioBuffer<double>::makeOwning(2, maxFrames);
    mCrossFeed.init(setup);
    mEqualiser.init(setup);
    // At rest at 1: nothing is faded until the transport starts.
    mSoftStartRamp = makeRamp(maxFrames, &mSampleRate, 250, 1);
    mSoftStartRamp->jumpTo(1);
    mSoftStartEnabled = mWasPlaying = false;
    // Output gain glides like the other effects' output gains: 150 ms per 12 dB, first value exact.
    mOutputGain = qsd::makeDecibelRamp(maxFrames, &mSampleRate, 150, 12);
    mInitialised = true;
}

void QSDAmbrinDSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                           const AudioTimeStamp*) {
    if (frames == 0) return;
    QSDAudioBuffer<double>& x = *mWork;
    // A non-finite sample would stay in the filter states for good: it enters as silence instead.
    qsd::takeInput(in, x, frames, nullptr, kInputBound);

    const QSDParameterRecord* p = mParameters.data();
    mCrossFeed.process(x, frames, p);
    mEqualiser.process(x, frames, p);
    mMonitoring.process(x, frames, p);
    process_stereoBalance(frames);
    process_softStart(frames);
    process_outputGain(frames);
    out.fill(&x, frames);
}

void QSDAmbrinDSP::process_stereoBalance(UInt32 n) {
    const QSDParameterRecord& balance = mParameters[kLRBalance];
    if (balance.changed) mBalanceRamp->setDestWithMin(balance.value * 0.01, n);
    double* left = mWork->mData[0];
    double* right = mWork->mData[1];
    if (mBalanceRamp->isMoving()) {
        mBalanceRamp->vRamp(n);
        const double* b = mBalanceRamp->rampBuffer();
        double* gl = mBalanceGains->mData[0];
        double* gr = mBalanceGains->mData[1];
        for (UInt32 i = 0; i < n; ++i) {
            const double l = 1.0 - std::max(b[i], 0.0), r = 1.0 + std::min(b[i], 0.0);
            gl[i] = l * l;
            gr[i] = r * r;
        }
        multiply(left, gl, n);
        multiply(right, gr, n);
        return;
    }
    // Quadratic law: full right (+100) silences the left and leaves the right untouched.
    const double b = mBalanceRamp->value();
    if (b > 0)
        multiply(left, (1.0 - b) * (1.0 - b), n);
    else if (b < 0)
        multiply(right, (1.0 + b) * (1.0 + b), n);
}

void QSDAmbrinDSP::process_softStart(UInt32 n) {
    const QSDParameterRecord& time = mParameters[kSoftStartTime];
    if (time.changed) {
        mSoftStartRamp->setRampTime(std::max(double(time.value), 1000.0 / mSampleRate));
        mSoftStartEnabled = time.value > 0;
    }
    if (!mIsPlaying || !mSoftStartEnabled) {
        mWasPlaying = false;
    } else if (!mWasPlaying) {  // the transport started: silence, then climb over the whole time
        mWasPlaying = true;
        mSoftStartRamp->jumpTo(0);
        mSoftStartRamp->setDestWithMinPerc(1, 0.25);
    }
    if (!mSoftStartRamp->isMoving() || !mSoftStartEnabled) return;
    mSoftStartRamp->vRamp(n);
    multiply(mWork->mData[0], mSoftStartRamp->rampBuffer(), n);
    multiply(mWork->mData[1], mSoftStartRamp->rampBuffer(), n);
}

void QSDAmbrinDSP::process_outputGain(UInt32 n) {
    const QSDParameterRecord& gain = mParameters[kOutputGain];
    if (gain.changed) mOutputGain->setDestWithMinPerc(gain.value, 0.25);
    mOutputGain->vRamp(n);
    qsd::applyRampGain(*mWork, *mOutputGain, n);
}

void QSDAmbrinDSP::reset() {
    if (!mInitialised) return;
    mCrossFeed.reset();
    mEqualiser.reset();
    mMonitoring.reset();
}

void QSDAmbrinDSP::cleanup() {
    if (mInitialised) {
        mCrossFeed.cleanup();
        mEqualiser.cleanup();
        mMonitoring.cleanup();
        mBalanceRamp.reset();
        mBalanceGains.reset();
        mSoftStartRamp.reset();
        mOutputGain.reset();
        mWork.reset();
        mInitialised = false;
    }
    QSDAbstractDSP::cleanup();
}
