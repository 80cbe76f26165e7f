#include "QSDNW4DSP.h"

#include <QSDRampGain.h>
#include <QSDWorkTransfer.h>

namespace {
// A finite input near the float maximum would overflow the FIR's single-precision FFT sums into
// infinity: the input is bounded first, far above any real level (400 dB over full scale).
constexpr float kInputBound = 1e20f;
}  // namespace

void QSDNW4DSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mGain = qsd::makeDecibelRamp<float>(maxFrames, &mSampleRate, 150, 12);
    mGain->jumpTo(1);  // 1 dB until the first push, which is taken at once
    const auto setup = QSDStageSetup::make(maxFrames, sampleRate, inChannels, inChannels, oversampling);
    mToneCurve.init(setup);
    mHighCut.init(setup);
    mLowCut.init(setup);
    mInitialised = true;
}

void QSDNW4DSP::cleanup() {
    if (mInitialised) {
        mLowCut.cleanup();
        mHighCut.cleanup();
        mToneCurve.cleanup();
        mGain.reset();
        mInitialised = false;
    }
    QSDAbstractDSP::cleanup();
}

void QSDNW4DSP::reset() {
    if (!mInitialised) return;
    mToneCurve.reset();
    mHighCut.reset();
    mLowCut.reset();
}

void QSDNW4DSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    // The block is worked on in the output when the layouts match, so nothing is copied at the end;
    // a one-channel input feeding two outputs is worked on in place and then goes to both.
    QSDAudioBuffer<float>& x = in.mNumCh == out.mNumCh ? out : in;
    // A non-finite sample would ride the FIR's history and the cuts' states: it enters as silence.
    qsd::takeInput(in, x, frames, nullptr, kInputBound);

    if (p[kMasterGain].changed) mGain->setDestWithMinPerc(p[kMasterGain].value, 0.25);
    mToneCurve.process(x, frames, p);
    mHighCut.process(x, frames, p);
    mLowCut.process(x, frames, p);

    mGain->vRamp(frames);
    qsd::applyRampGain(x, *mGain, frames);
    if (&x != &out) out.fill(in, frames);
}
