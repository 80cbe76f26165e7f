#include "QSDPX9DSP.h"
#include "QSDPX9Mix.h"
#include <QSDArmedRamp.h>
#include <QSDRampGain.h>
#include <QSDWorkTransfer.h>
#include "QSDPX9Tables.h"

#include <Accelerate/Accelerate.h>
#include <Accelerate/QSDKernelDispatch.h>
#include <Accelerate/QSDTableLookup.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

void QSDPX9DSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mWork = QSDAudioBuffer<double>::makeOwning(outChannels, maxFrames);
    mScratch = QSDZeroedArray<double>(std::size_t(maxFrames) * outChannels);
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
        mPadLine.init(outChannels, maxFrames, mPad);
    }
    mFollow.reopen();
    mInitialised = true;
}

// Stage 1: input gain, taken with the input, and reference level (the reference block is reused by
// stages 2 and 9). One input channel feeds both channels of a stereo output. A non-finite input
// sample would stay in the filter and compressor states for good: it enters as silence instead.
void QSDPX9DSP::gains(QSDAudioBuffer<float>& in, QSDAudioBuffer<double>& x, UInt32 n) {
    qsd::takeInput(in, x, n, mInputGain.get());
    qsd::applyRampGain(x, *mRefLevel, n);
}

// Stage 5: the soft clip table, mixed in by Master Mix. The lookups of every channel are one kernel
// call (a block of a few frames pays more for a call than for its lookups), each the value
// vDSP_vtabiD gives: the same expression, dispatched to the same builds.
void QSDPX9DSP::softClip(QSDAudioBuffer<double>& x, UInt32 n) {
    double* scratch = mScratch.data();
    const UInt32 stride = mMaxFramesPerSlice;
    qsd::dispatchKernel(
        [](double* const* in, double* out, UInt32 stride, UInt32 channels, UInt32 n) {
            const double scale = 511.5, offset = 1023.0;
            for (UInt32 c = 0; c < channels; ++c) {
                const double* s = in[c];
                double* d = out + std::size_t(c) * stride;
                for (UInt32 k = 0; k < n; ++k)
                    d[k] = qsd::tableLookup(scale * s[k] + offset, QSDPX9Tables::softClipTable,
                                            QSDPX9Tables::kSoftClipSize);
            }
        },
        x.mData, scratch, stride, mOutChannels, n);
    for (UInt32 c = 0; c < mOutChannels; ++c)
        qsd::px9::mixInto(x.mData[c], scratch + std::size_t(c) * stride, mMasterMix->rampBuffer(), n);
}

// Stage 9: output gain, and the reference level taken out again; with `out`, in the same pass as
// the block is converted into it.
void QSDPX9DSP::outputGain(QSDAudioBuffer<double>& x, UInt32 n, QSDAudioBuffer<float>* out) {
    const QSDEasingFloat<double>& gain = *mOutputGain;
    // A reference gain of exactly 1 (0 dB) divides by 1.
    const double* divisor = mRefLevel->isAtRest(0.0) ? nullptr : mRefLevel->rampBuffer();
    if (!out || out->mNumCh != x.mNumCh) {
        qsd::applyRampGain(x, gain, n);
        if (divisor)
            for (UInt32 c = 0; c < mOutChannels; ++c) vDSP_vdivD(divisor, 1, x.mData[c], 1, x.mData[c], 1, n);
        if (out) out->fill(&x, n);
        return;
    }
    // The passes above, sample by sample: the same operations in the same order.
    const double* g = gain.rampBuffer();
    const bool moving = gain.isMoving();
    const double k = g[0];
    const auto convert = [&](auto gained, auto divided) {
        for (UInt32 c = 0; c < x.mNumCh; ++c) {
            const double* s = x.mData[c];
            float* d = out->mData[c];
            for (UInt32 i = 0; i < n; ++i) {
                double v = s[i];
                if constexpr (gained) v *= moving ? g[i] : k;
                if constexpr (divided) v = v / divisor[i];
                d[i] = float(v);
            }
        }
    };
    const bool gained = moving || k != 1.0;
    using Yes = std::true_type;
    using No = std::false_type;
    if (gained && divisor)
        convert(Yes{}, Yes{});
    else if (gained)
        convert(Yes{}, No{});
    else if (divisor)
        convert(No{}, Yes{});
    else
        convert(No{}, No{});
}

namespace {
// Every parameter the processor and its stages follow changed in this block.
bool followedChanged(const QSDParameterRecord* p) {
    using P = QSDPX9Parameters;
    return p[P::kInputGain].changed | p[P::kCompressionAmount].changed | p[P::kWowFlutterAmount].changed |
           p[P::kLoFiAmount].changed | p[P::kOutputGain].changed | p[P::kMasterMix].changed |
           p[P::kCompAttackTimeConstant].changed | p[P::kCompReleaseTimeConstant].changed |
           p[P::kCompStereoLink].changed | p[P::kWowFlutterMix].changed | p[P::kWowFlutterSpeed].changed |
           p[P::kWowFlutterPhase].changed | p[P::kLoFiNoiseGain].changed | p[P::kLoFiType].changed |
           p[P::kLoFiCrunch].changed | p[P::kDigitalRefLevel].changed;
}
}  // namespace

void QSDPX9DSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) {
    QSDAudioBuffer<double>& x = *mWork;
    const QSDParameterRecord* p = mParameters.data();
    // Nearly every block follows nothing: no parameter changed and every ramp rests (QSDPX9Stage.h).
    const bool follow = mFollow.due(frames, [p] { return followedChanged(p); });
    if (follow) {
        if (p[kMasterMix].changed) mMasterMix->setDestWithMinPerc(p[kMasterMix].value / 100.0, 0.25);
        if (p[kInputGain].changed || p[kOutputGain].changed || p[kDigitalRefLevel].changed) {
            mInputGain->setDestWithMinPerc(p[kInputGain].value, 0.25);
            mOutputGain->setDestWithMinPerc(p[kOutputGain].value, 0.25);
            mRefLevel->setDestWithMinPerc(-18.0 - p[kDigitalRefLevel].value, 0.25);
        }
        mMasterMix->vRamp(frames);  // every later stage reads this block
        mInputGain->vRamp(frames);
        mRefLevel->vRamp(frames);
        mOutputGain->vRamp(frames);
        mHumNoise.follow(p, frames);
        mConverterColour.follow(p, frames);
        mCompressor.follow(p, frames);
        mDecimation.follow(p, frames);
        mEqCurve.follow(p, frames);
        mWowFlutter.follow(p, frames);
        mFollow.followed(frames, resting());
    }

    gains(in, x, frames);
    mHumNoise.run(x, frames);
    mConverterColour.run(x, frames);
    mCompressor.run(x, frames);
    updateMeter(mCompressor.meter());
    softClip(x, frames);
    mDecimation.run(x, frames);
    mEqCurve.run(x, frames);
    mWowFlutter.run(x, frames);
    if (mOversampling < 2) {
        outputGain(x, frames, &out);
        return;
    }
    outputGain(x, frames, nullptr);
    mPadLine.write(x, frames);
    for (UInt32 c = 0; c < mOutChannels; ++c)
        std::memcpy(x.mData[c], mPadLine.delayed(c, mPad), frames * sizeof(double));
    out.fill(&x, frames);
}

bool QSDPX9DSP::resting() const {
    return !mMasterMix->isMoving() && !mInputGain->isMoving() && !mRefLevel->isMoving() && !mOutputGain->isMoving() &&
           mHumNoise.resting() && mConverterColour.resting() && mCompressor.resting() && mDecimation.resting() &&
           mEqCurve.resting() && mWowFlutter.resting();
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
        mPadLine.cleanup();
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
