#include "QSDDorrelLimiter.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <QSDArmedRamp.h>
#include <QSDDecibels.h>
#include <QSDFastMath.h>
#include <QSDLimiterTarget.h>
#include <QSDRateTier.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QSDDorrelParameters.h"

// Vectors of four doubles pass only between functions inlined into one kernel.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
using P = QSDDorrelParameters;
const double kLog2Of085 = std::log2(0.85);
}  // namespace

void QSDDorrelLimiter::init(const QSDDorrelStageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames;
    mSampleRate = setup.sampleRate;
    mChannels = setup.channels;
    mDrive = setup.drive;
    mSectionOn = setup.sectionOn;
    mKey = mRole == Role::kA ? setup.detectorCopy : nullptr;
    mL = 128 * setup.rateTier();
    mAttackMs = (mRole == Role::kA ? 0.4 : 0.33) * mL / mSampleRate * 1000.0;
    mLink = QSDZeroedArray<double>(maxFrames + mL);
    mLine.init(mKey ? 2 * mChannels : mChannels, maxFrames, mL);
    mDetectorFirst = mKey ? mChannels : 0;
    if (mKey) mKeyInLine = std::make_unique<QSDAudioBuffer<double>>(mChannels);
    mSignalInLine = std::make_unique<QSDAudioBuffer<double>>(mChannels);
    mPassed = std::make_unique<QSDAudioBuffer<double>>(mChannels);
    // Not armed: the first render call puts it at 100 ms and eases it to 0 like any link change.
    mLinkChange = std::make_unique<QSDEasingFloat<double>>(maxFrames, &mSampleRate);
    mLinkChange->setRampTime(100);
    mLinkChange->setRange(100);
    // Peaks clearly below the ceiling give a target of 0 whatever they are: they need not be known.
    for (auto& peak : mPeaks)
        peak = std::make_unique<QSDConsecMaxMag<double, true>>(maxFrames, mL, qsd::kLimiterClearlyBelow);
    mNoPeaks = QSDZeroedArray<double>(maxFrames);
    mTargets = QSDZeroedArray<double>(2 * size_t(maxFrames));
    mLanes = QSDZeroedArray<double>(2 * size_t(maxFrames));
    mGain = QSDAudioBuffer<double>::makeOwning(mChannels, maxFrames);
}

void QSDDorrelLimiter::cleanup() {
    mGain.reset();
    mLanes.reset();
    mTargets.reset();
    mNoPeaks.reset();
    for (auto& peak : mPeaks) peak.reset();
    mLinkChange.reset();
    mPassed.reset();
    mSignalInLine.reset();
    mKeyInLine.reset();
    mLine.cleanup();
    mLink.reset();
}

void QSDDorrelLimiter::reset() {
    mLine.clear();
    std::fill(std::begin(mState), std::end(mState), 0.0);
    mStreaming = false;
    mBegun = mKeyWritten = mSignalWritten = false;
}

void QSDDorrelLimiter::pointBlock(std::uint32_t n) {
    mLine.advance(n);
    for (std::uint32_t c = 0; c < mChannels; ++c) {
        mSignalInLine->mData[c] = mLine.block(c);
        if (mKey) mKeyInLine->mData[c] = mLine.block(mChannels + c);
    }
    mBegun = true;
}

void QSDDorrelLimiter::copyIn(const QSDAudioBuffer<double>& source, std::uint32_t first, std::uint32_t n) {
    for (std::uint32_t c = 0; c < mChannels; ++c) {
        double* to = mLine.block(first + c);
        const std::uint32_t from = source.mNumCh == 1 ? 0 : c;
        if (from < source.mNumCh)
            std::memcpy(to, source.mData[from], sizeof(double) * n);
        else
            std::memset(to, 0, sizeof(double) * n);
    }
}

void QSDDorrelLimiter::recurse(double* states, double attackMs, double releaseMs, const double* linkExtra,
                               std::uint32_t n) {
    // Per lane: d = s - target; tau = attack 0.85^d when d > 0, else max(release 0.85^-d, 125) plus
    // the link change's extra; k = e^(-T / tau); s = s k + target (1 - k), with 1 - k as 1 - e^(-u)
    // to its last bits. Both branches raise 0.85 to |d|: q = 0.85^-|d| forms u = T / tau without a
    // division, (T / attack) q or min((T / release) q, T / 125), except while a link change adds
    // its extra release.
    qsd::dispatchKernel(
        [](double* lanes, double* states, double attackMs, double releaseMs, const double* linkExtra, double T,
           std::uint32_t n) {
            using namespace qsd::fastmath;
            using V = Doubles<2>;
            V s;
            for (int l = 0; l < 2; ++l) s[l] = std::isfinite(states[l]) ? states[l] : 0.0;
            const double attackRate = T / attackMs, releaseRate = T / releaseMs, floorRate = T / 125.0;
            for (std::uint32_t i = 0; i < n; ++i) {
                V target;
                std::memcpy(&target, lanes + 2 * i, sizeof target);
                const V d = s - target;
                const auto attacking = d > 0.0;
                // At rest on the target (d = 0 in both lanes) q is 1, as exp2 would give it.
                const V q = (d[0] == 0.0 && d[1] == 0.0) ? V{} + 1.0 : exp2<2>((attacking ? d : -d) * -kLog2Of085);
                V release;
                const double extra = linkExtra ? linkExtra[i] : 0.0;
                if (extra == 0.0) {
                    const V rate = releaseRate * q;
                    release = rate < floorRate ? rate : V{} + floorRate;
                } else {
                    const V held = releaseMs / q;
                    release = T / ((held > 125.0 ? held : V{} + 125.0) + extra);
                }
                const V u = attacking ? attackRate * q : release;
                const auto small = u < kSmallExponent;
                const V m = (small[0] & small[1]) ? oneMinusExpMinusSmall<2>(u) : oneMinusExpMinus<2>(u);
                s = s * (1.0 - m) + target * m;
                std::memcpy(lanes + 2 * i, &s, sizeof s);
            }
            for (int l = 0; l < 2; ++l) states[l] = s[l];
        },
        mLanes.data(), states, attackMs, releaseMs, linkExtra, 1000.0 / mSampleRate, n);
}

void QSDDorrelLimiter::limiterCalcGr(double attackMs, double releaseMs, const double* detector, double& state,
                                     double* out, std::uint32_t n, const double* linkExtra) {
    // On the first peak analyser, which then starts afresh at the next call.
    mStreaming = false;
    mPeaks[0]->analyze(detector, mL, n);
    qsd::limiterTargets(mPeaks[0]->mOutput.get(), 1.0, mTargets.data(), n);
    for (std::uint32_t i = 0; i < n; ++i) mLanes[2 * i] = mLanes[2 * i + 1] = mTargets[i];
    double states[2] = {state, state};
    recurse(states, attackMs, releaseMs, linkExtra, n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = mLanes[2 * i];
    state = states[0];
}

void QSDDorrelLimiter::fillLink(std::uint32_t from, std::uint32_t count) {
    double* link = mLink.data() + from;
    const double* first = detector(0) + from;
    for (std::uint32_t i = 0; i < count; ++i) link[i] = std::fabs(first[i]);
    for (std::uint32_t c = 1; c < mChannels; ++c) {
        const double* other = detector(c) + from;
        for (std::uint32_t i = 0; i < count; ++i) link[i] = std::max(link[i], std::fabs(other[i]));
    }
}

bool QSDDorrelLimiter::quietBlock(std::uint32_t channels, std::uint32_t n) {
    if (!mStreaming || mStreamLinked != mLinked || !statesAtZero(channels)) return false;
    const std::uint32_t sources = mLinked ? 1 : channels;
    for (std::uint32_t c = 0; c < sources; ++c)
        if (!mPeaks[c]->empty()) return false;
    // Linked, the analyser would take the largest magnitude over every channel. Two a scan.
    const std::uint32_t read = mLinked ? mChannels : channels;
    double top = 0;
    for (std::uint32_t c = 0; c < read; c += 2) {
        const double* second = c + 1 < read ? detector(c + 1) + mL - 1 : nullptr;
        top = std::max(top, QSDConsecMaxMag<double>::largestMagnitude(detector(c) + mL - 1, n, second));
    }
    if (top >= qsd::kLimiterClearlyBelow) return false;
    storeZeroStates(channels);
    return true;
}

bool QSDDorrelLimiter::computeGains(double attackMs, std::uint32_t channels, std::uint32_t n) {
    const bool fresh = !mStreaming || mStreamLinked != mLinked;
    // A fresh start reads the whole first window; a running one only the n samples entering.
    if (mLinked) fillLink(fresh ? 0 : mL - 1, fresh ? n + mL - 1 : n);
    const std::uint32_t sources = mLinked ? 1 : channels;
    const double* peaks[2] = {};
    bool reached = false;
    for (std::uint32_t c = 0; c < sources; ++c) {
        const double* from = mLinked ? mLink.data() : detector(c);
        QSDConsecMaxMag<double, true>& peak = *mPeaks[c];
        if (fresh) {
            peak.start(mL);
            peak.take(from, mL - 1);
        }
        const bool any = peak.slide(from + mL - 1, n);
        peaks[c] = any ? peak.mOutput.get() : mNoPeaks.data();
        reached |= any;
    }
    // The analysers only know peaks from kLimiterClearlyBelow up: while no window of the block holds
    // one, every target is 0 without the logarithms.
    const bool clear = !reached;
    mStreaming = true;
    mStreamLinked = mLinked;
    if (clear && restsAtZero(channels)) return true;
    return gainsFromPeaks(peaks, sources, clear, attackMs, channels, n);
}

bool QSDDorrelLimiter::gainsFromPeaks(const double* const* peaks, std::uint32_t sources, bool clear, double attackMs,
                                      std::uint32_t channels, std::uint32_t n) {
    double* states = mState;
    double* targets[2] = {};
    for (std::uint32_t c = 0; c < sources; ++c) targets[c] = mTargets.data() + c * size_t(n);
    const bool reducing = !clear && qsd::limiterTargetRows(peaks, targets, sources, 1.0, n) != 0;  // a target is not 0
    if (!reducing && restsAtZero(channels)) return true;
    if (clear)  // the zeros limiterTargetRows would have written
        for (std::uint32_t c = 0; c < sources; ++c) std::memset(targets[c], 0, sizeof(double) * n);
    // Lane c takes channel c's targets (channel 0's when linked or mono).
    for (std::uint32_t l = 0; l < 2; ++l) {
        const double* target = mTargets.data() + std::min(l, sources - 1) * size_t(n);
        for (std::uint32_t i = 0; i < n; ++i) mLanes[2 * i + l] = target[i];
    }
    double laneStates[2] = {states[0], states[std::min(channels, 2u) - 1]};
    recurse(laneStates, attackMs, 500, mLinkChange->rampBuffer(), n);
    for (std::uint32_t c = 0; c < channels; ++c) states[c] = laneStates[c];
    // Linear gains: e^(dB ln10 / 20), both lanes at once.
    qsd::dispatchKernel(
        [](double* lanes, std::uint32_t count) {
            using V = qsd::fastmath::Doubles<2>;
            for (std::uint32_t i = 0; i < count; i += 2) {
                V v;
                std::memcpy(&v, lanes + i, sizeof v);
                v = (v[0] == 0.0 && v[1] == 0.0) ? V{} + 1.0
                                                 : qsd::fastmath::exp<2>(v * qsd::kNepersPerDecibel);  // e^0 = 1
                std::memcpy(lanes + i, &v, sizeof v);
            }
        },
        mLanes.data(), 2 * n);
    for (std::uint32_t c = 0; c < channels; ++c) {
        double* g = mGain->mData[c];
        for (std::uint32_t i = 0; i < n; ++i) g[i] = mLanes[2 * i + c];
    }
    return false;
}

void QSDDorrelLimiter::follow(const QSDParameterRecord* p, std::uint32_t n) {
    if (p[P::kOkrelStereoLink].changed) {
        mLinkChange->jumpTo(100);
        mLinkChange->setDestWithMinPerc(0, 0.25);
        mLinked = mChannels > 1 && p[P::kOkrelStereoLink].value != 0;
    }
    mLinkChange->vRamp(n);
}

QSDAudioBuffer<double>& QSDDorrelLimiter::runOrPass(const QSDAudioBuffer<double>& in, QSDAudioBuffer<double>& x,
                                                    std::uint32_t n, bool mayPass) {
    beginBlock(n);
    if (!mSignalWritten) copyIn(in, 0, n);
    if (mKey && !mKeyWritten) copyIn(*mKey, mChannels, n);
    mBegun = mSignalWritten = mKeyWritten = false;
    const std::uint32_t channels = std::min(x.mNumCh, mChannels);
    if (bypassed()) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::memcpy(x.mData[c], mLine.delayed(c, mL), sizeof(double) * n);
            mState[c < 2 ? c : 1] = 0.0;
        }
        mStreaming = false;  // its peaks missed this block
        return x;
    }
    if (channels == 0) return x;
    const bool unity = quietBlock(channels, n) || computeGains(mAttackMs, channels, n);
    // Fully on: delayed gain 1 + dry 0, where the dry sample (the delayed one, or it over a positive
    // drive) is finite and of the delayed sample's sign, so adding its 0 changes no bit.
    const bool fullyOn = mSectionOn->isAtRest(1.0);
    if (fullyOn && unity) {  // the usual block: the delayed input as it is
        if (mayPass && x.mNumCh == mChannels) {
            // The line's delayed block is read no more: the next block's detector starts after it.
            for (std::uint32_t c = 0; c < channels; ++c) mPassed->mData[c] = mLine.delayed(c, mL);
            return *mPassed;
        }
        for (std::uint32_t c = 0; c < channels; ++c) std::memcpy(x.mData[c], mLine.delayed(c, mL), sizeof(double) * n);
        return x;
    }
    if (fullyOn) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double* delayed = mLine.delayed(c, mL);
            double* out = x.mData[c];
            const double* gain = mGain->mData[c];
            for (std::uint32_t i = 0; i < n; ++i) out[i] = delayed[i] * gain[i];
        }
        return x;
    }
    if (unity)
        for (std::uint32_t c = 0; c < channels; ++c) std::fill(mGain->mData[c], mGain->mData[c] + n, 1.0);
    const double* on = mSectionOn->rampBuffer();
    const bool undrivenDry = mRole == Role::kB;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const double* gain = mGain->mData[c];
        const double* delayed = mLine.delayed(c, mL);
        double* out = x.mData[c];
        const double* dr = mDrive->rampBuffer();
        const bool driveMoving = mDrive->isMoving();
        qsd::dispatchKernel(
            [](const double* delayed, const double* gain, const double* on, const double* dr, bool driveMoving,
               bool undrivenDry, double* out, std::uint32_t n) {
                for (std::uint32_t i = 0; i < n; ++i) {
                    const double dry = undrivenDry ? delayed[i] / (driveMoving ? dr[i] : dr[0]) : delayed[i];
                    out[i] = delayed[i] * gain[i] * on[i] + dry * (1.0 - on[i]);
                }
            },
            delayed, gain, on, dr, driveMoving, undrivenDry, out, n);
    }
    return x;
}
