#include "QSDPX9Compressor.h"

#include <Accelerate/Accelerate.h>

#include <QSDArmedRamp.h>
#include <QSDDecibels.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "QSDPX9DSP.h"
#include "QSDPX9FastExp.h"
#include "QSDPX9Tables.h"

namespace {
using P = QSDPX9DSP;
namespace T = QSDPX9Tables;

constexpr double kLastKnob = T::kKnobSteps - 1;                  // 20
constexpr double kLastOvershoot = T::kOvershootColumns - 1;      // 63 dB
constexpr int kLastLevel = QSDPX9Compressor::kLevelColumns - 1;  // 22

// Target reduction in dB, read bilinearly at knob step k (0..20) and overshoot o (dB, 0..63).
double targetReduction(double k, double o) {
    const int ki = int(k), oi = int(o);
    const double kf = k - ki, of = o - oi;
    const int ki1 = std::min(ki + 1, T::kKnobSteps - 1), oi1 = std::min(oi + 1, T::kOvershootColumns - 1);
    const double* g0 = T::compGrTargetTable[ki];
    const double* g1 = T::compGrTargetTable[ki1];
    return (1 - kf) * ((1 - of) * g0[oi] + of * g0[oi1]) + kf * ((1 - of) * g1[oi] + of * g1[oi1]);
}
}  // namespace

void QSDPX9Compressor::init(const QSDPX9StageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames, inChannels = setup.inChannels, outChannels = setup.channels;
    const double fs = setup.sampleRate;
    mMix = setup.masterMix;
    mNumCh = outChannels;
    mInCh = inChannels;
    mLookAhead = std::uint32_t(std::lround(24.0 * fs / 88200.0));
    mWindow = std::max<std::uint32_t>(1, std::uint32_t(std::lround(80.0 * fs / 88200.0)));
    mStep = 1000.0 / (640.0 * fs);
    // Until the first parameter push sets it: a mono source feeding two channels is always linked.
    mLinked = inChannels == 1 && outChannels == 2;

    // A line that cannot get its memory fails the processor's init (the engine reports it to the host)
    // instead of failing at the first render.
    mLookAheadLine.init(outChannels, maxFrames, mLookAhead);
    mHistoryLine.init(outChannels, maxFrames, mWindow);
    mDetectorLine.init(outChannels, maxFrames, mLookAhead);
    mGain = QSDAudioBuffer<double>::makeOwning(outChannels, maxFrames + 1);  // one spare for pairs
    mPeak = std::make_unique<QSDConsecMax<double>>(maxFrames);
    const double rate = fs;
    mKnob = QSDMakeArmedRamp<double>(maxFrames, &rate, 300, 20);
    mAttack = QSDMakeArmedRamp<double>(maxFrames, &rate, 150, 4);
    mRelease = QSDMakeArmedRamp<double>(maxFrames, &rate, 150, 4);
    mPeakMax.assign(outChannels, 0.0);
    mPeakPos.assign(outChannels, 0);
    mDetectorCarries = false;
    mThresh = QSDZeroedArray<double>(maxFrames);
    mMakeup = QSDZeroedArray<double>(maxFrames);
    mMeter.assign(outChannels, 0.0f);
    mDelayed.assign(outChannels, nullptr);
    mLastKnob = -1;
    mRestKnob = std::numeric_limits<double>::quiet_NaN();
    mRestFilled = 0;
}

void QSDPX9Compressor::cleanup() {
    mLookAheadLine.cleanup();
    mHistoryLine.cleanup();
    mDetectorLine.cleanup();
    mGain.reset();
    mPeak.reset();
    mKnob.reset();
    mAttack.reset();
    mRelease.reset();
    mPeakMax = {};
    mPeakPos = {};
    mThresh = {};
    mMakeup = {};
    mMeter = {};
    mDelayed = {};
}

void QSDPX9Compressor::reset() {
    mLookAheadLine.clear();
    mHistoryLine.clear();
    mDetectorCarries = false;
}

void QSDPX9Compressor::updateTableForKnob(double knob) {
    mLastKnob = knob;
    // The knob ramp eases with the slope it had, so it can pass its end points by a hair.
    const double k = std::clamp(knob, 0.0, kLastKnob);
    const int k0 = int(k), k1 = std::min(k0 + 1, T::kKnobSteps - 1);
    const double f = k - k0;
    // The first two rows enter the gain computer only as exp(-(C0 a + C1 |b|)): kept negated and
    // scaled for QSDPX9FastExp::exp2Scaled.
    constexpr double kToExponent = -QSDPX9FastExp::kScale;
    for (int j = 0; j < kLevelColumns; ++j) {
        mZ0[j] = kToExponent * ((1 - f) * T::compV0Table[k0][j] + f * T::compV0Table[k1][j]);
        mZ1[j] = kToExponent * ((1 - f) * T::compV1Table[k0][j] + f * T::compV1Table[k1][j]);
        mC2[j] = (1 - f) * T::compV2Table[k0][j] + f * T::compV2Table[k1][j];
    }
}

double QSDPX9Compressor::compCalcGr(double a, double b, double r, double attack, double release,
                                    double previous) const {
    using namespace QSDPX9FastExp;
    const int r0 = int(r);
    const int r1 = std::min(r0 + 1, kLastLevel);
    const double phi = r - r0;
    // Both level columns at once, and no branch on the delta's sign, which flips often once the
    // reduction has settled. Column j's time constant is exp(C0[j] a) exp(C1[j] |b_j|) times the
    // attack constant A (b >= 0), or times the release constant R but at least 0.015 (b < 0, where
    // b_1 = 0.75 b: the delta is scaled by 0.75 after each column's time constant, so the second
    // column's target uses 0.5625 b). The recursion needs e = exp(-s / tau) = exp(-w) with
    // w = (s / A or R) exp(-C0 a - C1 |b_j|); the release floor caps w at s / 0.015.
    const bool attacking = b >= 0;  // a NaN delta counts as release
    const double k1 = attacking ? 1.0 : 0.75;
    const double magnitude = std::fabs(b);
    const Pair z = Pair{mZ0[r0] * a + mZ1[r0] * magnitude, mZ0[r1] * a + mZ1[r1] * (k1 * magnitude)};
    Pair t = Pair{mC2[r0] * (k1 * b) + a, mC2[r1] * (k1 * (k1 * b)) + a};
    t = t > 0.0 ? t : 0.0;
    const double rate = mStep / (attacking ? attack : release);
    const double cap = attacking ? HUGE_VAL : mStep / 0.015;
    Pair w = rate * exp2Scaled(z);
    w = w < cap ? w : cap;
    // Time constants above 32 samples (nearly always) take the short series.
    constexpr double kSmall = 1.0 / 32.0;
    const Pair e = (w[0] <= kSmall && w[1] <= kSmall) ? expMinusSmall(w) : QSDPX9FastExp::exp(-w);
    const Pair out = t + e * (previous - t);
    return (1 - phi) * out[0] + phi * out[1];
}

void QSDPX9Compressor::compForCh(std::uint32_t c, std::uint32_t n) {
    const QSDEasingFloat<double>& mix = *mMix;
    // Peak of the next lambda + 1 detector samples, in dB. Silence gives -infinity, which is only
    // ever compared with the threshold, so it never reaches the history.
    QSDConsecMax<double>& peak = *mPeak;
    const double* det = mDetectorLine.delayed(c, mLookAhead);
    if (mDetectorCarries) {
        peak.mMax = mPeakMax[c];
        peak.mPos = mPeakPos[c];
        peak.analyzeNext(det, mLookAhead + 1, n);
    } else {
        peak.analyze(det, mLookAhead + 1, n);
    }
    mPeakMax[c] = peak.mMax;
    mPeakPos[c] = peak.mPos;
    double* level = peak.mOutput;
    for (std::uint32_t i = 0; i < n; ++i) level[i] = 20.0 * std::log10(level[i]);

    double* hist = mHistoryLine.withPast(c, mWindow);  // hist[-W .. -1]: the past
    // Summed afresh in every block, newest first; four terms a round keep the same order of additions
    // with less loop work (a block of a few frames pays this sum each time).
    double sum = 0;
    const std::ptrdiff_t window = mWindow;
    std::ptrdiff_t j = 1;
    for (; j + 3 <= window; j += 4) sum = (((sum + hist[-j]) + hist[-j - 1]) + hist[-j - 2]) + hist[-j - 3];
    for (; j <= window; ++j) sum += hist[-j];
    const double invWindow = 1.0 / double(mWindow);
    const double* knob = mKnob->rampBuffer();
    const double* atk = mAttack->rampBuffer();
    const double* rel = mRelease->rampBuffer();
    const std::ptrdiff_t W = mWindow;

    for (std::uint32_t i = 0; i < n; ++i) {
        const double L = level[i], thr = mThresh[i];
        if (knob[i] != mLastKnob) updateTableForKnob(knob[i]);
        double target = 0, over = 0;
        if (L > thr) {
            over = L - thr;
            target = targetReduction(std::clamp(knob[i], 0.0, kLastKnob), std::clamp(over, 0.0, kLastOvershoot));
        }
        const double mean = sum * invWindow;
        const double r = kLastLevel - std::clamp((-over - thr) / 3.0, 0.0, double(kLastLevel));
        const double y = compCalcGr(target, target - mean, r, atk[i], rel[i], hist[std::ptrdiff_t(i) - 1]);
        hist[i] = y;
        sum += y - hist[std::ptrdiff_t(i) - W];
    }

    // Gain in dB (0 - y keeps silence at +0 dB rather than -0) and the meter; make-up, and Master Mix
    // scaling reduction and make-up in decibels (at 0 the gain is exactly 1); then 10^(g / 20), two
    // samples at a time (the buffer holds one spare sample for an odd count). One pass.
    double* g = mGain->mData[c];
    const double* makeup = mMakeup.data();
    const double* m = mix.rampBuffer();
    using QSDPX9FastExp::Pair;
    const double toExponent = qsd::kNepersPerDecibel * QSDPX9FastExp::kScale;
    double deepest = 0;
    const auto linear = [&](auto mixed) {
        const auto decibels = [&](std::uint32_t i) {
            const double v = 0.0 - hist[i];
            deepest = std::min(deepest, v);
            return mixed ? (v + makeup[i]) * m[i] : v + makeup[i];
        };
        std::uint32_t i = 0;
        for (; i + 1 < n; i += 2) {
            const Pair v = QSDPX9FastExp::exp2Scaled(Pair{decibels(i), decibels(i + 1)} * toExponent);
            g[i] = v[0];
            g[i + 1] = v[1];
        }
        if (i < n) {
            const Pair v = QSDPX9FastExp::exp2Scaled(Pair{decibels(i), 0.0} * toExponent);
            g[i] = v[0];
            g[i + 1] = v[1];
        }
    };
    if (mix.isMoving() || mix.value() != 1.0)
        linear(std::true_type{});
    else
        linear(std::false_type{});
    mMeter[c] = float(deepest);
}

void QSDPX9Compressor::follow(const QSDParameterRecord* params, std::uint32_t n) {
    if (n == 0) return;
    if (params[P::kCompressionAmount].changed)
        mKnob->setDestWithMinPerc(params[P::kCompressionAmount].value / 5.0, 0.25);
    if (params[P::kCompAttackTimeConstant].changed)
        mAttack->setDestWithMinPerc(params[P::kCompAttackTimeConstant].value, 0.25);
    if (params[P::kCompReleaseTimeConstant].changed)
        mRelease->setDestWithMinPerc(params[P::kCompReleaseTimeConstant].value, 0.25);
    if (params[P::kCompStereoLink].changed) {
        const bool linked = mInCh == 1 ? mNumCh == 2 : params[P::kCompStereoLink].value != 0;
        if (linked != mLinked) mDetectorCarries = false;
        mLinked = linked;
    }
    mKnob->vRamp(n);
    mAttack->vRamp(n);
    mRelease->vRamp(n);

    // Threshold and make-up (dB) follow the knob sample by sample only while it moves.
    const double scale = 1.0, offset = 0.0;
    if (mKnob->isMoving()) {
        vDSP_vtabiD(mKnob->rampBuffer(), 1, &scale, &offset, T::compThreshTable, T::kKnobSteps, mThresh.data(), 1, n);
        vDSP_vtabiD(mKnob->rampBuffer(), 1, &scale, &offset, T::compMakeupTable, T::kKnobSteps, mMakeup.data(), 1, n);
        mRestFilled = 0;
    } else {
        // At rest the two rows hold one value each: look it up once per knob position, and write
        // only the part of the rows the earlier blocks left unfilled.
        const double k = mKnob->rampBuffer()[0];
        if (!(k == mRestKnob)) {
            vDSP_vtabiD(&k, 1, &scale, &offset, T::compThreshTable, T::kKnobSteps, &mRestThresh, 1, 1);
            vDSP_vtabiD(&k, 1, &scale, &offset, T::compMakeupTable, T::kKnobSteps, &mRestMakeup, 1, 1);
            mRestKnob = k;
            mRestFilled = 0;
        }
        if (n > mRestFilled) {
            std::fill(mThresh.begin() + mRestFilled, mThresh.begin() + n, mRestThresh);
            std::fill(mMakeup.begin() + mRestFilled, mMakeup.begin() + n, mRestMakeup);
            mRestFilled = n;
        }
    }
}

void QSDPX9Compressor::run(QSDAudioBuffer<double>& x, std::uint32_t n) {
    if (n == 0) return;
    // D_c: the block delayed by lambda, followed by the lambda newest input samples.
    mLookAheadLine.write(x, n);
    for (std::uint32_t c = 0; c < mNumCh; ++c) mDelayed[c] = mLookAheadLine.delayed(c, mLookAhead);
    mHistoryLine.advance(n);  // compForCh writes the block's reduction before it reads it
    mDetectorLine.advance(n);

    // The detector of the span D_c covers, n + lambda samples: the lambda oldest are the last block's
    // newest, kept in the detector line, unless the block before was in the other link mode or the
    // line was cleared.
    const std::uint32_t from = mDetectorCarries ? mLookAhead : 0, span = n + mLookAhead;
    if (mLinked || mNumCh == 1) {
        // One detector and one gain for every channel: the largest magnitude among them.
        const double* __restrict d0 = mDelayed[0];
        double* __restrict det = mDetectorLine.delayed(0, mLookAhead);
        if (mNumCh == 2) {
            const double* __restrict d1 = mDelayed[1];
            for (std::uint32_t k = from; k < span; ++k) det[k] = std::max(std::fabs(d0[k]), std::fabs(d1[k]));
        } else {
            for (std::uint32_t k = from; k < span; ++k) det[k] = std::fabs(d0[k]);
            for (std::uint32_t c = 1; c < mNumCh; ++c)
                for (std::uint32_t k = from; k < span; ++k) det[k] = std::max(det[k], std::fabs(mDelayed[c][k]));
        }
        compForCh(0, n);
        mDetectorCarries = true;
        const double* hist0 = mHistoryLine.block(0);
        const double* __restrict g = mGain->mData[0];
        for (std::uint32_t c = 0; c < mNumCh; ++c) {
            if (c > 0) {
                std::memcpy(mHistoryLine.block(c), hist0, n * sizeof(double));
                mMeter[c] = mMeter[0];
            }
            const double* __restrict delayed = mDelayed[c];
            double* __restrict out = x.mData[c];
            for (std::uint32_t k = 0; k < n; ++k) out[k] = delayed[k] * g[k];
        }
        return;
    }
    for (std::uint32_t c = 0; c < mNumCh; ++c) {
        const double* delayed = mDelayed[c];
        double* det = mDetectorLine.delayed(c, mLookAhead);
        for (std::uint32_t k = from; k < span; ++k) det[k] = std::fabs(delayed[k]);
        compForCh(c, n);
        const double* g = mGain->mData[c];
        double* out = x.mData[c];
        for (std::uint32_t k = 0; k < n; ++k) out[k] = delayed[k] * g[k];
    }
    mDetectorCarries = true;
}

float QSDPX9Compressor::meter() const {
    if (mMeter.empty()) return 0.0f;
    if (mLinked) return mMeter[0];
    float sum = 0;
    for (float m : mMeter) sum += m;
    return sum / float(mMeter.size());
}
