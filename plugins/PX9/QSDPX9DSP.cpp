#include "QSDPX9DSP.h"
#include "QSDPX9Ramps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

float QSDPX9DSP::coerceParameterValue(UInt32 id, float value) const {
    return qsd::coerceParameter(QSDPX9Parameters::kRows, id, value);
}

void QSDPX9DSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mWork = QSDAudioBuffer<double>::makeOwning(outChannels, maxFrames);
    mMasterMix = makeArmedRamp(maxFrames, &mSampleRate, 150, 1);
    mColour.init(maxFrames, sampleRate, outChannels, mMasterMix.get());
    mCompressor.init(maxFrames, sampleRate, inChannels, outChannels);
    mEqCurve.init(maxFrames, sampleRate, outChannels);
    mWowFlutter.init(maxFrames, sampleRate, outChannels, mOversampling);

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

void QSDPX9DSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) {
    QSDAudioBuffer<double>& x = *mWork;
    const QSDParameterRecord* p = mParameters.data();
    x.fill(&in, frames);  // one input channel feeds both channels of a stereo output
    // A non-finite input sample would stay in the filter and compressor states for good: it enters
    // as silence instead.
    for (UInt32 c = 0; c < mOutChannels; ++c)
        for (UInt32 k = 0; k < frames; ++k)
            if (!std::isfinite(x.mData[c][k])) x.mData[c][k] = 0.0;

    if (p[kMasterMix].changed) mMasterMix->setDestWithMinPerc(p[kMasterMix].value / 100.0, 0.25);
    mColour.retarget(p);
    mMasterMix->vRamp(frames);  // every later stage reads this block

    mColour.inputGain(x, frames);
    mColour.humAndNoise(x, frames);
    mColour.converter(x, frames);
    updateMeter(mCompressor.process(x, frames, p, *mMasterMix));
    mColour.softClip(x, frames);
    mColour.decimate(x, frames, p[kLoFiType].value);
    mEqCurve.process(x, frames, p);
    mWowFlutter.process(x, frames, p);
    mColour.outputGain(x, frames);

    if (mPadLine) {
        mPadLine->fillAndTap(&x, frames, true);
        for (UInt32 c = 0; c < mOutChannels; ++c)
            std::memcpy(x.mData[c], mPadLine->mTaps[c] + mPadLine->mTapOffsets[c] - mPad, frames * sizeof(double));
    }
    out.fill(&x, frames);
}

void QSDPX9DSP::reset() {
    if (!mInitialised) return;
    mWowFlutter.reset();
    mEqCurve.reset();
    mColour.reset();
    mCompressor.reset();
}

void QSDPX9DSP::cleanup() {
    if (mInitialised) {
        mColour.cleanup();
        mCompressor.cleanup();
        mEqCurve.cleanup();
        mWowFlutter.cleanup();
        mPadLine.reset();
        mMasterMix.reset();
        mWork.reset();
        mInitialised = false;
    }
    QSDAbstractDSP::cleanup();
}
