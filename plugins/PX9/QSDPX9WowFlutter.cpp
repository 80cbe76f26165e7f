#include "QSDPX9WowFlutter.h"

#include "QSDPX9Parameters.h"
#include <QSDArmedRamp.h>

#include <Accelerate/Accelerate.h>
#include <Accelerate/QSDKernelDispatch.h>
#include <QSD_vInterpolate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Wow/Flutter Speed 33 1/3, 45 and 78 revolutions per minute as revolutions per second. The first is
// the decimal the speed was tuned with, not 5/9.
constexpr double kSpeedHz[3] = {0.555555555555, 0.75, 1.3};
// Below this the excursion (depth / speed) would grow without bound.
constexpr double kMinSpeedHz = 0.001;

using enum QSDPX9Parameters::ID;

// ph - floor(ph), kept strictly below 1 (rounding can give exactly 1 for a tiny negative ph). Phases
// stay within a few cycles of 0, so the whole part fits an int32 exactly.
inline double wrapCycle(double ph) {
    double whole = double(std::int32_t(ph));  // toward zero
    whole -= whole > ph ? 1.0 : 0.0;          // floor below zero
    const double fraction = ph - whole;
    return fraction < 1.0 ? fraction : 0.0;
}

// A triangle 0..0.5 of the phase, shaped into a smooth piecewise-quadratic rise and fall between 0 and 1.
inline double shape(double ph) {
    const double t = 0.5 - std::fabs(ph - 0.5);
    const double u = 0.5 - t;
    return t < 0.25 ? 8.0 * t * t : 1.0 - 8.0 * u * u;
}

}  // namespace

std::uint32_t QSDPX9WowFlutter::wfCalcMaxDelayInSamps(double depthMs, double multiplier, double fs) {
    return std::uint32_t(std::ceil(fs * depthMs / (multiplier * 1000.0) * 2.0));
}

void QSDPX9WowFlutter::init(const QSDPX9StageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames, outChannels = setup.channels, oversampling = setup.oversampling;
    const double fs = setup.sampleRate;
    mFs = fs;
    mNumCh = outChannels;
    mMaxFrames = maxFrames;
    mHQ = oversampling >= 2;
    mFixedDelay = mHQ ? 2 : 4;
    mTriggers = std::make_unique<QSDParameterList>(5, kWowFlutterPhase, kWowFlutterSpeed, kWowFlutterAmount,
                                                   kWowFlutterMix, kMasterMix);
    mSpeed = QSDMakeArmedRamp<double>(maxFrames, &mFs, 1000, 1);
    mPhase = QSDMakeArmedRamp<double>(maxFrames, &mFs, 1000, 1);
    mAmount = QSDMakeArmedRamp<double>(maxFrames, &mFs, 1000, 1);
    mMix = QSDMakeArmedRamp<double>(maxFrames, &mFs, 150, 1);

    mLineLength = maxFrames + wfCalcMaxDelayInSamps(mWow.depth, mWow.multiplier, fs) +
                  wfCalcMaxDelayInSamps(mFlutter.depth, mFlutter.multiplier, fs) + 4;
    // The oldest read of a block of maxFrames: position base - delay must keep the interpolator's two
    // samples of left reach inside the line.
    mMaxModDelay = double(mLineLength - maxFrames - mFixedDelay - 2);
    mLine.init(outChannels, maxFrames, mLineLength - maxFrames);

    mWet = QSDAudioBuffer<double>::makeOwning(outChannels, maxFrames);
    mDelay = QSDAudioBuffer<double>::makeOwning(outChannels, maxFrames);
    mLfoPhase = QSDAudioBuffer<double>::makeOwning(1, maxFrames);
    mScratch = QSDAudioBuffer<double>::makeOwning(1, maxFrames);
    mBypassed = true;
}

void QSDPX9WowFlutter::cleanup() {
    mLine.cleanup();
    mWet.reset();
    mDelay.reset();
    mLfoPhase.reset();
    mScratch.reset();
    mSpeed.reset();
    mPhase.reset();
    mAmount.reset();
    mMix.reset();
    mTriggers.reset();
}

void QSDPX9WowFlutter::reset() { mLine.clear(); }

void QSDPX9WowFlutter::retarget(const QSDParameterRecord* p) {
    if (p[kWowFlutterSpeed].changed) {
        const float v = p[kWowFlutterSpeed].value;
        const int index = v >= 1.5f ? 2 : v >= 0.5f ? 1 : 0;
        mSpeed->setDestWithMinPerc(kSpeedHz[index], 0.25);
    }
    // Master Mix scales the modulation depth too.
    if (p[kWowFlutterAmount].changed || p[kMasterMix].changed)
        mAmount->setDestWithMinPerc(double(p[kMasterMix].value) * double(p[kWowFlutterAmount].value) / 10000.0, 0.25);
    if (p[kWowFlutterPhase].changed) mPhase->setDestWithMinPerc(double(p[kWowFlutterPhase].value) / 360.0, 0.25);
    if (p[kWowFlutterMix].changed) mMix->setDestWithMinPerc(double(p[kWowFlutterMix].value) / 100.0, 0.25);
}

// Adds one LFO's delay in samples to every channel's delay buffer (the first LFO writes it: a sum
// started from 0 differs from its first term at most in the sign of a zero, which the clamp and the
// subtraction from the read position make alike) and advances its phase.
void QSDPX9WowFlutter::wfModulate(LFO& lfo, std::uint32_t n, bool first) {
    const double* sp = mSpeed->rampBuffer();
    const double* po = mPhase->rampBuffer();
    const double* amountOverSpeed = mScratch->mData[0];

    // Channel 0's phase: the stored phase plus the running sum of the per-sample increments, scaled
    // as vDSP_vsmsaD scales (the same expression, dispatched to the same builds) in the same kernel
    // call as the sum: a block of a few frames pays more for a call than for its work.
    double* ph0 = mLfoPhase->mData[0];
    qsd::dispatchKernel(
        [](const double* speed, double* phase, double increment, double start, std::uint32_t n) {
            double sum = 0.0;
            for (std::uint32_t k = 0; k < n; ++k) {
                sum += speed[k];
                phase[k] = sum;
            }
            for (std::uint32_t k = 0; k < n; ++k) phase[k] = phase[k] * increment + start;
        },
        sp, ph0, lfo.multiplier / mFs, lfo.phase, n);
    lfo.phase = wrapCycle(ph0[n - 1]);

    // Delay at full shape: amount / speed (in the scratch, shared by both LFOs) times the depth. The
    // other channels run the same LFO offset by Wow/Flutter Phase. One pass per block: wrap, offset,
    // shape and add, sample by sample.
    const double depthSamples = lfo.depth * mFs / (lfo.multiplier * 1000.0);
    double* d0 = mDelay->mData[0];
    const auto add = [&](auto start, auto stereo) {
        double* d1 = stereo ? mDelay->mData[1] : nullptr;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double p0 = wrapCycle(ph0[k]);
            const double w0 = shape(p0) * depthSamples * amountOverSpeed[k];
            d0[k] = start ? w0 : d0[k] + w0;
            if constexpr (stereo) {
                const double w1 = shape(wrapCycle(p0 + po[k])) * depthSamples * amountOverSpeed[k];
                d1[k] = start ? w1 : d1[k] + w1;
            }
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (mNumCh >= 2)
        first ? add(Yes{}, Yes{}) : add(No{}, Yes{});
    else
        first ? add(Yes{}, No{}) : add(No{}, No{});
    // Channels past the second follow the second.
    for (std::uint32_t c = 2; c < mNumCh; ++c) std::copy_n(mDelay->mData[1], n, mDelay->mData[c]);
}

void QSDPX9WowFlutter::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params) {
    if (n == 0 || !mWet) return;
    mLine.write(x, n);
    if (mTriggers->anyChanged(params)) retarget(params);
    mSpeed->vRamp(n);
    mPhase->vRamp(n);
    mAmount->vRamp(n);
    mMix->vRamp(n);

    // At rest at no depth or no mix the stage is the fixed delay and the LFOs stand still.
    mBypassed = mAmount->isAtRest(0.0) || mMix->isAtRest(0.0);
    if (mBypassed) {
        for (std::uint32_t c = 0; c < mNumCh; ++c) {
            const double* dry = mLine.delayed(c, mFixedDelay);
            std::memcpy(x.mData[c], dry, n * sizeof(double));
        }
        return;
    }

    const double* sp = mSpeed->rampBuffer();
    const double* am = mAmount->rampBuffer();
    double* amountOverSpeed = mScratch->mData[0];
    for (std::uint32_t k = 0; k < n; ++k) amountOverSpeed[k] = am[k] / std::max(sp[k], kMinSpeedHz);
    wfModulate(mWow, n, true);
    wfModulate(mFlutter, n, false);

    const double* mix = mMix->rampBuffer();
    for (std::uint32_t c = 0; c < mNumCh; ++c) {
        // Positions count from the oldest frame the line holds (mLineLength - n before the block).
        const double* tap = mLine.delayed(c, mLineLength - n);
        const double base = double(mLineLength - n - mFixedDelay);
        const double* dry = mLine.delayed(c, mFixedDelay);
        double* d = mDelay->mData[c];
        double* wet = mWet->mData[c];
        // A ramp that overshoots (a new destination taken with the old slope) must not read before
        // the start of the line.
        if (!mHQ) {
            // position[k] = base - delay[k]; the interpolator adds k itself.
            for (std::uint32_t k = 0; k < n; ++k) d[k] = base - std::clamp(d[k], 0.0, mMaxModDelay);
            QSD_vInterpolate(tap, wet, d, n);
        } else {
            for (std::uint32_t k = 0; k < n; ++k) d[k] = std::clamp(d[k], 0.0, mMaxModDelay);
            // position[k] = base + k - delay[k], read from the tap with the three-point kernel. Its
            // length argument is all the line holds from the tap, so no position is cut short.
            const double one = 1.0;
            vDSP_vrampD(&base, &one, wet, 1, n);
            vDSP_vsubD(d, 1, wet, 1, d, 1, n);
            vDSP_vqintD(tap, d, 1, wet, 1, n, mLineLength);
        }
        // x = dry + mix * (wet - dry)
        qsd::dispatchKernel(
            [](const double* wet, const double* dry, const double* mix, double* out, std::uint32_t n) {
                for (std::uint32_t k = 0; k < n; ++k) out[k] = (wet[k] - dry[k]) * mix[k] + dry[k];
            },
            wet, dry, mix, x.mData[c], n);
    }
}
