#include "QSDOkrelLimiter.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <QSDCheck.h>
#include <QSDDecibels.h>
#include <QSDFastMath.h>
#include <QSDLimiterTarget.h>
#include <QSDRateTier.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "QSDOkrelParameters.h"

// Vectors of four doubles pass only between functions inlined into one kernel.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
using P = QSDOkrelParameters;
using Lanes = qsd::fastmath::Doubles<4>;
const double kLog2Of085 = std::log2(0.85);

// Per lane: the attack's T / attack, the release's 1 / release and 1 / minimum release.
struct LaneTimes {
    Lanes attackRate, inverseRelease, inverseMinRelease;
};

// The gain computer's recursion for four lanes at once (lane l of frame i at 4 i + l): targets and
// squared crest factors in, the state in dB per frame out into `levels` (in place of the targets).
//   d = s - target; d > 0: tau = 0.85^d attack, else tau = crest^2 max(release 2^(-d rs), min release);
//   k = e^(-T / tau); s = s k + target (1 - k).
// T / tau is formed without a division in the chain: (T / attack) 2^(-d log2 0.85) on the attack,
// (T / crest^2) min(2^(d rs) / release, 1 / min release) on the release, and 1 - k as 1 - e^(-u) to
// its last bits. Most frames release with rs = 0 (Release Time Constant 0.75 or more) and a small
// u: they need neither exponential, and the same formulas without them give the same values.
void recurse(double* levels, const double* crests2, double* states, const LaneTimes* times, double T, double rs,
             std::uint32_t n) {
    qsd::dispatchKernel(
        [](double* levels, const double* crests2, double* states, const LaneTimes* times, double T, double rs,
           std::uint32_t n) {
            using namespace qsd::fastmath;
            Lanes s, attackRate = times->attackRate, inverseRelease = times->inverseRelease,
                     inverseMin = times->inverseMinRelease;
            for (int l = 0; l < 4; ++l) s[l] = std::isfinite(states[l]) ? states[l] : 0.0;
            const double attackSlope = -kLog2Of085;
            const bool flatRelease = rs == 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                Lanes target, crest2;
                std::memcpy(&target, levels + 4 * i, sizeof target);
                std::memcpy(&crest2, crests2 + 4 * i, sizeof crest2);
                const Lanes d = s - target;
                const auto attacking = d > 0.0;
                const bool anyAttack = (attacking[0] | attacking[1] | attacking[2] | attacking[3]) != 0;
                const Lanes power =
                    flatRelease && !anyAttack ? Lanes{} + 1.0 : exp2<4>(d * (attacking ? attackSlope : rs));
                const Lanes scaled = power * inverseRelease;
                const Lanes release = T / crest2 * (scaled < inverseMin ? scaled : inverseMin);
                const Lanes u = attacking ? attackRate * power : release;
                const auto small = u < kSmallExponent;
                const Lanes m =
                    (small[0] & small[1] & small[2] & small[3]) ? oneMinusExpMinusSmall<4>(u) : oneMinusExpMinus<4>(u);
                s = s * (1.0 - m) + target * m;
                std::memcpy(levels + 4 * i, &s, sizeof s);
            }
            for (int l = 0; l < 4; ++l) states[l] = s[l];
        },
        levels, crests2, states, times, T, rs, n);
}

// out[i] = e^(x[i] k) for n values, four at a time (n a multiple of 4).
void expScaled(const double* x, double k, double* out, std::uint32_t n) {
    qsd::dispatchKernel(
        [](const double* x, double k, double* out, std::uint32_t n) {
            for (std::uint32_t i = 0; i < n; i += 4) {
                Lanes v;
                std::memcpy(&v, x + i, sizeof v);
                const bool none = v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0 && v[3] == 0.0;
                v = none ? Lanes{} + 1.0 : qsd::fastmath::exp<4>(v * k);  // no reduction: e^0 = 1
                std::memcpy(out + i, &v, sizeof v);
            }
        },
        x, k, out, n);
}

// crest2[i] = the squared crest factor min(max(rms / (peak + 0.0001), 0.25), 1)^2 from the doubled
// mean square rms^2.
void squaredCrests(const double* meanSquare, const double* peak, double* crest2, std::uint32_t n) {
    qsd::dispatchKernel(
        [](const double* meanSquare, const double* peak, double* crest2, std::uint32_t n) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const double p = peak[i] + 0.0001;
                crest2[i] = std::min(std::max(meanSquare[i] / (p * p), 0.0625), 1.0);
            }
        },
        meanSquare, peak, crest2, n);
}
}  // namespace

void QSDOkrelLimiter::init(const QSDStageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames, channels = setup.channels;
    const double sampleRate = setup.sampleRate;
    mSampleRate = sampleRate;
    QSDCheck("init", channels <= 2);
    mChannels = std::min(channels, 2u);
    mMaxFrames = maxFrames;
    const std::uint32_t e = qsd::rateTier(sampleRate);
    mL = 512 * e;
    mLookAhead = double(mL);
    mRatioSlope = 1.0;
    mSettingsKnown = false;
    const std::uint32_t span = mL + 1 + maxFrames;
    mFirstGain = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
    mSecondGain = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
    // Room for three look-aheads of new samples before the stream's tail moves to the front.
    mDetectorCapacity = span + 3 * mL;
    mDetector = QSDAudioBuffer<double>::makeOwning(channels, mDetectorCapacity);
    mLine.init(channels, maxFrames, 2 * mL);
    // The tilt FIR makes band A in place, in the processor's (input) channel count.
    mFirBuffer = QSDAudioBuffer<float>::makeOwning(channels, maxFrames);
    mTilt.init(maxFrames, sampleRate, channels);
    for (auto& stage : mPeaks)
        for (auto& peak : stage) peak = std::make_unique<QSDConsecMaxMag<double>>(maxFrames, mL);
    mCrest = QSDZeroedArray<double>(4 * size_t(maxFrames));
    mTarget = QSDZeroedArray<double>(4 * size_t(maxFrames));
    mLanes = QSDZeroedArray<double>(8 * size_t(maxFrames));
    // Left unset, so the first Link Mode a render call applies is taken at once (no fade at start).
    mMidSide = std::make_unique<QSDMidSide<double>>(maxFrames, &mSampleRate);
    // The line came out of its init cleared; the rest starts as after reset().
    resetStates();
}

void QSDOkrelLimiter::cleanup() {
    mMidSide.reset();
    mLanes.reset();
    mTarget.reset();
    mCrest.reset();
    for (auto& stage : mPeaks)
        for (auto& peak : stage) peak.reset();
    mTilt.cleanup();
    mFirBuffer.reset();
    mLine.cleanup();
    mDetector.reset();
    mSecondGain.reset();
    mFirstGain.reset();
}

void QSDOkrelLimiter::reset() {
    mLine.clear();
    resetStates();
}

void QSDOkrelLimiter::resetStates() {
    for (auto& stage : mStates) std::fill(std::begin(stage), std::end(stage), 0.0);
    mStreaming = false;
    mTilt.reset();
}

std::uint32_t QSDOkrelLimiter::lookBehind(double atc) const {
    const double position = (std::log2(atc) - std::log2(0.125)) / (std::log2(8.0) - std::log2(0.125));
    return std::uint32_t(std::sin(M_PI / 2 * position) * 0.7071067811865476 * mLookAhead);
}

void QSDOkrelLimiter::analyzeStage(std::uint32_t stage, std::uint32_t c, const double* detector, std::uint32_t window,
                                   std::uint32_t offset, bool fresh, std::uint32_t n, bool peaksKnown,
                                   bool withTargets) {
    const double* x = detector + offset;  // the first window, x[0 .. window - 1]
    QSDConsecMaxMag<double>& peak = *mPeaks[stage][c];
    if (!peaksKnown) {
        if (fresh) {
            peak.start(window);
            peak.take(x, window - 1);
        }
        peak.slide(x + window - 1, n);
    }
    if (withTargets) mReducing[stage][c] = qsd::limiterTargets(peak.mOutput.get(), mRatioSlope, targetRow(stage, c), n);
}

void QSDOkrelLimiter::analyzeCrests(std::uint32_t stage, std::uint32_t c, const double* detector, std::uint32_t window,
                                    std::uint32_t offset, bool fresh, std::uint32_t n) {
    const double* x = detector + offset;  // the first window, x[0 .. window - 1]
    // The squared RMS of the same windows (doubled, so a sine reads its peak), from a running sum of
    // squares that each step moves on by the sample entering and the one leaving.
    double* meanSquare = mCrest.data() + (stage * 2 + c) * size_t(mMaxFrames);
    const double q = 2.0 / double(window);
    double sum = mSquares[stage][c];
    std::uint32_t i = 0;
    if (fresh || mSlides[stage][c] >= window) {
        sum = 0;
        for (std::uint32_t k = 0; k < window; ++k) sum += x[k] * x[k];
        if (n > 0) meanSquare[i++] = q * (sum > 0 ? sum : 0.0);
        mSlides[stage][c] = 0;
    }
    const double* entering = x + window - 1;
    const double* leaving = x - 1;  // the detector keeps the sample before the first window
    for (; i < n; ++i) {
        sum += entering[i] * entering[i] - leaving[i] * leaving[i];
        meanSquare[i] = q * (sum > 0 ? sum : 0.0);
    }
    mSlides[stage][c] += n;
    mSquares[stage][c] = sum;
    squaredCrests(meanSquare, mPeaks[stage][c]->mOutput.get(), meanSquare, n);
}

bool QSDOkrelLimiter::peaksClearlyBelowCeiling(std::uint32_t K, std::uint32_t n) const {
    const double* peaks[2];
    for (std::uint32_t c = 0; c < K; ++c) peaks[c] = mPeaks[0][c]->mOutput.get();
    return qsd::limiterPeaksClearlyBelow(peaks, K, n);
}

float QSDOkrelLimiter::restingBlock(QSDAudioBuffer<double>& x, std::uint32_t K, std::uint32_t n) {
    // Every state rests at 0 dB and every target is 0: the recursion keeps every state at exactly
    // 0 whatever the crest factors, and every gain is 1. The running sums of squares missed this
    // block: they are summed afresh at the next block that needs them.
    for (auto& stage : mSlides)
        for (auto& slides : stage) slides = std::numeric_limits<std::uint32_t>::max();
    return applyGains(x, K, n, 0.0f, true);
}

bool QSDOkrelLimiter::atRest(std::uint32_t K) const {
    for (std::uint32_t st = 0; st < 2; ++st)
        for (std::uint32_t c = 0; c < K; ++c)
            if (mStates[st][c] != 0.0 || mReducing[st][c]) return false;
    return true;
}

void QSDOkrelLimiter::limiterCalcGr(const Stage& stage, const double* detector, double& state, double* out,
                                    std::uint32_t n, double atc, double rtc) {
    // On lane 0 of the first stage's analysis, the stream set to start afresh at the next call.
    mStreaming = false;
    analyzeStage(0, 0, detector, stage.window, stage.offset, true, n);
    analyzeCrests(0, 0, detector, stage.window, stage.offset, true, n);
    const double T = 1000.0 / mSampleRate;
    const double attack = stage.attack * std::min(std::max(atc, 1.0), 8.0);
    const LaneTimes times{Lanes{} + T / attack, Lanes{} + 1.0 / (stage.release * rtc),
                          Lanes{} + 1.0 / stage.minRelease};
    double* levels = mLanes.data();
    double* crests = levels + 4 * size_t(mMaxFrames);
    for (std::uint32_t i = 0; i < n; ++i)
        for (int l = 0; l < 4; ++l) {
            levels[4 * i + l] = mTarget[i];
            crests[4 * i + l] = mCrest[i];
        }
    double states[4] = {state, state, state, state};
    recurse(levels, crests, states, &times, T, std::log2(std::max(std::min(0.25 + rtc, 1.0), 0.0)), n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = levels[4 * i];
    state = states[0];
}

std::uint32_t QSDOkrelLimiter::extendDetector(std::uint32_t K, std::uint32_t n, std::uint32_t S, const StreamKey& key) {
    const bool fresh = !mStreaming || !(key == mStreamKey);
    const std::uint32_t span = fresh ? mL + 1 + n : n;
    if (fresh) {
        mDetectorEnd = 0;
    } else if (mDetectorEnd + n > mDetectorCapacity) {
        // The stream's tail (the L + 1 samples before the new ones) moves to the front.
        for (std::uint32_t c = 0; c < K; ++c)
            std::memmove(mDetector->mData[c], mDetector->mData[c] + mDetectorEnd - (mL + 1), sizeof(double) * (mL + 1));
        mDetectorEnd = mL + 1;
    }
    // The newest detector sample is the line sample S + 1 before the end of the block written last.
    const double* from[2];
    double* det[2];
    for (std::uint32_t c = 0; c < K; ++c) {
        from[c] = mLine.delayed(c, S + span - n);
        det[c] = mDetector->mData[c] + mDetectorEnd;
    }
    if (K == 1) {
        for (std::uint32_t i = 0; i < span; ++i) det[0][i] = std::fabs(from[0][i]);
    } else {
        // Linked: each channel moves toward the louder one (the side scaled first in mid/side).
        const double k = key.linkAmount, g = key.sideGain;
        const bool midSide = key.midSide;
        for (std::uint32_t i = 0; i < span; ++i) {
            const double a = std::fabs(from[0][i]);
            double b = std::fabs(from[1][i]);
            if (midSide) b *= g;
            const double link = std::max(a, b);
            det[0][i] = a * (1 - k) + link * k;
            det[1][i] = b * (1 - k) + link * k;
        }
    }
    mDetectorEnd += span;
    mStreaming = true;
    mStreamKey = key;
    return mDetectorEnd - (mL + n);
}

void QSDOkrelLimiter::process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p) {
    mMeter = limit(x, n, p);
}

float QSDOkrelLimiter::limit(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p) {
    const std::uint32_t K = std::min(x.mNumCh, mChannels);
    if (p[P::kLinkMode].changed) mMidSide->setMidSide(p[P::kLinkMode].value == 1);
    if (p[P::kRatio].changed) {
        const float r = p[P::kRatio].value;
        mRatioSlope = r == 0 ? 0.5 : r == 1 ? 0.75 : r == 2 ? 0.875 : r == 3 ? 0.95 : 1.0;
    }
    mMidSide->encode(&x, n);
    mLine.write(x, n);
    if (K == 0) {
        mMidSide->decode(&x, n);
        return 0.0f;
    }

    const double atc = p[P::kAttackTimeConstant].value, rtc = p[P::kReleaseTimeConstant].value;
    // What the settings give, worked out again only when they change (a block may be a few frames).
    if (!mSettingsKnown || p[P::kAttackTimeConstant].changed) mLookBehind = lookBehind(atc);
    if (!mSettingsKnown || p[P::kLinkSideGain].changed)
        mSideGain = double(std::pow(10.0f, p[P::kLinkSideGain].value / 20.0f));
    if (!mSettingsKnown || p[P::kReleaseTimeConstant].changed)
        mReleaseSlope = std::log2(std::max(std::min(0.25 + rtc, 1.0), 0.0));
    mSettingsKnown = true;
    const std::uint32_t S = mLookBehind;
    StreamKey key{S, 0.0, 0.0, false};
    if (K > 1) {  // linked
        key.midSide = p[P::kLinkMode].value == 1;
        key.sideGain = mSideGain;
        key.linkAmount = p[P::kLinkAmount].value * 0.01;
    }
    const bool fresh = !mStreaming || !(key == mStreamKey);
    const double* detector[2] = {nullptr, nullptr};
    const std::uint32_t start = extendDetector(K, n, S, key);
    for (std::uint32_t c = 0; c < K; ++c) detector[c] = mDetector->mData[c] + start;

    const double warmth = p[P::kWarmth].value * 0.005 + 0.5;
    const double w = warmth * warmth;
    const Stage stages[2] = {
        {15, 150, 15, mL, 0},
        // The second stage's window, the last L/2 samples of the first's, holds the sample it gains
        // (detector index S) while S >= L - L/2; with a shorter look-behind it starts at that sample.
        {(2 - 1.9 * w) * 15, (0.5 + 3.5 * w) * 150, 20 * w + 0.1, mL / 2, std::min(mL - mL / 2, S)}};
    // When both windows end at the same sample, the first stage's queue gives the second stage's
    // peaks too.
    const bool together = stages[1].offset + stages[1].window == stages[0].offset + stages[0].window;
    for (std::uint32_t c = 0; c < K; ++c) {
        if (together) {
            QSDConsecMaxMag<double>& peak = *mPeaks[0][c];
            if (fresh) {
                peak.start(stages[0].window, stages[1].window);
                peak.take(detector[c], stages[0].window - 1);
            }
            peak.slide(detector[c] + stages[0].window - 1, n, mPeaks[1][c]->mOutput.get());
            continue;
        }
        for (std::uint32_t st = 0; st < 2; ++st)
            analyzeStage(st, c, detector[c], stages[st].window, stages[st].offset, fresh, n, false, false);
    }
    // The second stage's window lies inside the first's, so its peaks are never larger: while every
    // first-stage peak is clearly below the ceiling, every target of the block is 0 without a
    // logarithm (limiterTargetRows would write the same zeros).
    if (peaksClearlyBelowCeiling(K, n)) {
        for (auto& stage : mReducing) std::fill(std::begin(stage), std::end(stage), false);
        if (atRest(K)) return restingBlock(x, K, n);
        for (std::uint32_t r = 0; r < 2 * K; ++r) std::memset(targetRow(r / K, r % K), 0, sizeof(double) * n);
    } else {
        // Every stage's and channel's targets in one call.
        const double* peaks[4];
        double* targets[4];
        for (std::uint32_t r = 0; r < 2 * K; ++r) {
            peaks[r] = mPeaks[r / K][r % K]->mOutput.get();
            targets[r] = targetRow(r / K, r % K);
        }
        const std::uint32_t reducing = qsd::limiterTargetRows(peaks, targets, 2 * K, mRatioSlope, n);
        for (std::uint32_t r = 0; r < 2 * K; ++r) mReducing[r / K][r % K] = (reducing >> r) & 1u;
    }
    if (atRest(K)) return restingBlock(x, K, n);
    for (std::uint32_t c = 0; c < K; ++c)
        for (std::uint32_t st = 0; st < 2; ++st)
            analyzeCrests(st, c, detector[c], stages[st].window, stages[st].offset, fresh, n);

    // Lane 2 c + stage; a mono instance runs its two lanes twice.
    const double T = 1000.0 / mSampleRate;
    const double rs = mReleaseSlope;
    const double attackScale = std::min(std::max(atc, 1.0), 8.0);
    LaneTimes times;
    double states[4];
    for (int l = 0; l < 4; ++l) {
        const Stage& stage = stages[l % 2];
        times.attackRate[l] = T / (stage.attack * attackScale);
        times.inverseRelease[l] = 1.0 / (stage.release * rtc);
        times.inverseMinRelease[l] = 1.0 / stage.minRelease;
        states[l] = mStates[l % 2][std::min<std::uint32_t>(l / 2, K - 1)];
    }
    double* levels = mLanes.data();
    double* crests = levels + 4 * size_t(mMaxFrames);
    for (int l = 0; l < 4; ++l) {
        const size_t row = ((l % 2) * 2 + std::min<std::uint32_t>(l / 2, K - 1)) * size_t(mMaxFrames);
        const double* target = mTarget.data() + row;
        const double* crest = mCrest.data() + row;
        for (std::uint32_t i = 0; i < n; ++i) {
            levels[4 * i + l] = target[i];
            crests[4 * i + l] = crest[i];
        }
    }
    recurse(levels, crests, states, &times, T, rs, n);
    float meterSum = 0;
    for (std::uint32_t c = 0; c < K; ++c) {
        mStates[0][c] = states[2 * c];
        mStates[1][c] = states[2 * c + 1];
        double deepest = 0;
        for (std::uint32_t i = 0; i < n; ++i)
            deepest = std::min(deepest, std::min(levels[4 * i + 2 * c], levels[4 * i + 2 * c + 1]));
        meterSum += float(deepest);
    }
    // Linear factors, four lanes a frame, into the crest rows' place.
    expScaled(levels, qsd::kNepersPerDecibel, crests, 4 * n);
    for (std::uint32_t c = 0; c < K; ++c) {
        double* g1 = mFirstGain->mData[c];
        double* g2 = mSecondGain->mData[c];
        for (std::uint32_t i = 0; i < n; ++i) {
            g1[i] = crests[4 * i + 2 * c];
            g2[i] = crests[4 * i + 2 * c + 1];
        }
    }
    return applyGains(x, K, n, meterSum / float(K));
}

float QSDOkrelLimiter::applyGains(QSDAudioBuffer<double>& x, std::uint32_t K, std::uint32_t n, float meter,
                                  bool unity) {
    for (std::uint32_t c = 0; c < K; ++c) {
        const double* d = delayed(c);
        float* a = mFirBuffer->mData[c];
        for (std::uint32_t i = 0; i < n; ++i) a[i] = float(d[i]);
    }
    mTilt.process(*mFirBuffer, n);
    // Both channels in one call: band A from the FIR, band A + band B read again from the line.
    const float* a[2] = {mFirBuffer->mData[0], mFirBuffer->mData[K - 1]};
    const double* d[2] = {delayed(0), delayed(K - 1)};
    double* out[2] = {x.mData[0], x.mData[K - 1]};
    if (unity) {
        // Both gains 1: a + (d - a), as the products by 1 give it (they are exact).
        qsd::dispatchKernel(
            [](const float* const* a, const double* const* d, double* const* out, std::uint32_t K, std::uint32_t n) {
                for (std::uint32_t c = 0; c < K; ++c)
                    for (std::uint32_t i = 0; i < n; ++i) {
                        const double ai = a[c][i];
                        out[c][i] = ai + (d[c][i] - ai);
                    }
            },
            a, d, out, K, n);
    } else {
        const double* g1[2] = {mFirstGain->mData[0], mFirstGain->mData[K - 1]};
        const double* g2[2] = {mSecondGain->mData[0], mSecondGain->mData[K - 1]};
        qsd::dispatchKernel(
            [](const float* const* a, const double* const* d, const double* const* g1, const double* const* g2,
               double* const* out, std::uint32_t K, std::uint32_t n) {
                for (std::uint32_t c = 0; c < K; ++c)
                    for (std::uint32_t i = 0; i < n; ++i) {
                        const double ai = a[c][i];
                        out[c][i] = ai * g1[c][i] + (d[c][i] - ai) * g2[c][i];
                    }
            },
            a, d, g1, g2, out, K, n);
    }
    mMidSide->decode(&x, n);
    return meter;
}
