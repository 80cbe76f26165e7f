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
#include <limits>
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
    mLfoPhase = QSDAudioBuffer<double>::makeOwning(2, maxFrames);
    mSpeedSums = QSDAudioBuffer<double>::makeOwning(1, maxFrames);
    mSumsFrames = 0;
    mSumsSpeed = std::numeric_limits<double>::quiet_NaN();
    mDry = std::make_unique<const double*[]>(std::max<std::uint32_t>(outChannels, 1));
    mTaps = std::make_unique<const double*[]>(std::max<std::uint32_t>(outChannels, 1));
    mBypassed = true;
}

void QSDPX9WowFlutter::cleanup() {
    mLine.cleanup();
    mWet.reset();
    mDelay.reset();
    mLfoPhase.reset();
    mSpeedSums.reset();
    mDry.reset();
    mTaps.reset();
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

// The running sum of the speed ramp's block, which both LFOs' phases scale: made once per block,
// and not at all while the speed rests at the value the sums were made for (they are the same
// numbers, as far as the earlier blocks reached).
const double* QSDPX9WowFlutter::speedSums(std::uint32_t n) {
    double* sums = mSpeedSums->mData[0];
    const double* sp = mSpeed->rampBuffer();
    const bool resting = !mSpeed->isMoving();
    if (resting && mSumsSpeed == sp[0] && n <= mSumsFrames) return sums;
    std::uint32_t k = 0;
    double sum = 0.0;
    if (resting && mSumsSpeed == sp[0] && mSumsFrames > 0) {
        k = mSumsFrames;
        sum = sums[k - 1];
    }
    for (; k < n; ++k) {
        sum += sp[k];
        sums[k] = sum;
    }
    mSumsFrames = resting ? n : 0;
    mSumsSpeed = resting ? sp[0] : std::numeric_limits<double>::quiet_NaN();
    return sums;
}

// Both LFOs' delays in samples, summed, for every channel, and their phases advanced. Channel 0's
// phase is the stored phase plus the running sum of the per-sample increments, scaled as
// vDSP_vsmsaD scales (the same expression, dispatched to the same builds); the other channels run
// the same LFOs offset by Wow/Flutter Phase. A delay is the shape of the phase times the depth and
// amount / speed; with `positions`, the delay is clamped to the line's reach and turned into the
// read position base - delay. One pass per block: a block of a few frames pays more for a pass than
// for its work.
void QSDPX9WowFlutter::modulate(std::uint32_t n, bool positions, double base) {
    const double* sums = speedSums(n);
    double* phW = mLfoPhase->mData[0];
    double* phF = mLfoPhase->mData[1];
    qsd::dispatchKernel(
        [](const double* __restrict sum, double* __restrict wow, double* __restrict flutter, double wowIncrement,
           double wowStart, double flutterIncrement, double flutterStart, std::uint32_t n) {
            for (std::uint32_t k = 0; k < n; ++k) wow[k] = sum[k] * wowIncrement + wowStart;
            for (std::uint32_t k = 0; k < n; ++k) flutter[k] = sum[k] * flutterIncrement + flutterStart;
        },
        sums, phW, phF, mWow.multiplier / mFs, mWow.phase, mFlutter.multiplier / mFs, mFlutter.phase, n);
    mWow.phase = wrapCycle(phW[n - 1]);
    mFlutter.phase = wrapCycle(phF[n - 1]);

    const double* sp = mSpeed->rampBuffer();
    const double* am = mAmount->rampBuffer();
    const double* po = mPhase->rampBuffer();
    const double wowDepth = mWow.depth * mFs / (mWow.multiplier * 1000.0);
    const double flutterDepth = mFlutter.depth * mFs / (mFlutter.multiplier * 1000.0);
    const double maxDelay = mMaxModDelay;
    double* d0 = mDelay->mData[0];
    const auto run = [&](auto resting, auto stereo) {
        double* d1 = stereo ? mDelay->mData[1] : nullptr;
        // Amount / speed, one number while both rest.
        const double restingRatio = am[0] / std::max(sp[0], kMinSpeedHz);
        const auto out = [&](double delay) { return positions ? base - std::clamp(delay, 0.0, maxDelay) : delay; };
        for (std::uint32_t k = 0; k < n; ++k) {
            const double ratio = resting ? restingRatio : am[k] / std::max(sp[k], kMinSpeedHz);
            const double w = wrapCycle(phW[k]), f = wrapCycle(phF[k]);
            d0[k] = out(shape(w) * wowDepth * ratio + shape(f) * flutterDepth * ratio);
            if constexpr (stereo)
                d1[k] = out(shape(wrapCycle(w + po[k])) * wowDepth * ratio +
                            shape(wrapCycle(f + po[k])) * flutterDepth * ratio);
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    const bool resting = !mAmount->isMoving() && !mSpeed->isMoving();
    if (mNumCh >= 2)
        resting ? run(Yes{}, Yes{}) : run(No{}, Yes{});
    else
        resting ? run(Yes{}, No{}) : run(No{}, No{});
    // Channels past the second follow the second.
    for (std::uint32_t c = 2; c < mNumCh; ++c) std::copy_n(mDelay->mData[1], n, mDelay->mData[c]);
}

void QSDPX9WowFlutter::follow(const QSDParameterRecord* params, std::uint32_t n) {
    if (n == 0 || !mWet) return;
    if (mTriggers->anyChanged(params)) retarget(params);
    mSpeed->vRamp(n);
    mPhase->vRamp(n);
    mAmount->vRamp(n);
    mMix->vRamp(n);
}

void QSDPX9WowFlutter::run(QSDAudioBuffer<double>& x, std::uint32_t n) {
    if (n == 0 || !mWet) return;
    mLine.write(x, n);

    // At rest at no depth or no mix the stage is the fixed delay and the LFOs stand still.
    mBypassed = mAmount->isAtRest(0.0) || mMix->isAtRest(0.0);
    if (mBypassed) {
        for (std::uint32_t c = 0; c < mNumCh; ++c) {
            const double* dry = mLine.delayed(c, mFixedDelay);
            std::memcpy(x.mData[c], dry, n * sizeof(double));
        }
        return;
    }

    // Positions count from the oldest frame the line holds (mLineLength - n before the block).
    const double base = double(mLineLength - n - mFixedDelay);
    modulate(n, !mHQ, base);

    for (std::uint32_t c = 0; c < mNumCh; ++c) {
        mTaps[c] = mLine.delayed(c, mLineLength - n);
        mDry[c] = mLine.delayed(c, mFixedDelay);
    }
    // A ramp that overshoots (a new destination taken with the old slope) must not read before the
    // start of the line: the delays are clamped to its reach. x = dry + mix * (wet - dry).
    const double* mix = mMix->rampBuffer();
    if (!mHQ) {
        // position[k] = base - delay[k] (the interpolator adds k itself): every channel read and
        // mixed in one call, the read into the positions as it goes.
        qsd::dispatchKernel(
            [](const double* const* taps, double* const* positions, const double* const* dry, const double* mix,
               double* const* out, std::uint32_t channels, std::uint32_t n) {
                for (std::uint32_t c = 0; c < channels; ++c) {
                    double* __restrict w = positions[c];
                    for (std::uint32_t i = n; i-- > 0;) w[i] = qsd::interpolateSixPoint(taps[c], i, w[i]);
                    const double* __restrict d = dry[c];
                    double* __restrict o = out[c];
                    for (std::uint32_t k = 0; k < n; ++k) o[k] = (w[k] - d[k]) * mix[k] + d[k];
                }
            },
            mTaps.get(), mDelay->mData, mDry.get(), mix, x.mData, mNumCh, n);
        return;
    }
    double* const* wet = mWet->mData;
    for (std::uint32_t c = 0; c < mNumCh; ++c) {
        // position[k] = base + k - delay[k], read from the tap with the three-point kernel. Its length
        // argument is all the line holds from the tap, so no position is cut short.
        double* d = mDelay->mData[c];
        for (std::uint32_t k = 0; k < n; ++k) d[k] = std::clamp(d[k], 0.0, mMaxModDelay);
        const double one = 1.0;
        vDSP_vrampD(&base, &one, wet[c], 1, n);
        vDSP_vsubD(d, 1, wet[c], 1, d, 1, n);
        vDSP_vqintD(mTaps[c], d, 1, wet[c], 1, n, mLineLength);
    }
    qsd::dispatchKernel(
        [](double* const* wet, const double* const* dry, const double* mix, double* const* out, std::uint32_t channels,
           std::uint32_t n) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const double* __restrict w = wet[c];
                const double* __restrict d = dry[c];
                double* __restrict o = out[c];
                for (std::uint32_t k = 0; k < n; ++k) o[k] = (w[k] - d[k]) * mix[k] + d[k];
            }
        },
        wet, mDry.get(), mix, x.mData, mNumCh, n);
}
