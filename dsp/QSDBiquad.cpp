#include "QSDBiquad.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <QSDCheck.h>
#include <QSDSmallStates.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t kCoefsPerSection = 5;
constexpr double kStateFloor = QSDBiquad<double>::kStateFloor;
// Lowest corner frequency, as a fraction of the sample rate (0.44 Hz at 44.1 kHz): keeps the
// prewarped corner strictly positive so the poles stay inside the unit circle.
constexpr double kMinFrequencyFraction = 1e-5;

}  // namespace

QSDBiquad<double>::QSDBiquad(std::uint32_t maxSections, std::uint32_t maxFrames, double sampleRate, bool pliable)
    : mMaxSections(maxSections),
      mMaxFrames(maxFrames),
      mSampleRate(sampleRate > 0.0 ? sampleRate : 44100.0),
      mPliable(pliable) {
    QSDCheck("QSDBiquad", maxSections > 0);
    mPendingCoefs = std::make_unique<double[]>(kCoefsPerSection * maxSections);
    resetPendingToPassThrough();
    mPendingSections = maxSections;
    allocSet(mActive);
    if (pliable) {
        allocSet(mIncoming);
        mScratch = QSDZeroedArray<double>(maxFrames > 0 ? maxFrames : 1);
        mCrossfadeRamp = std::make_unique<QSDEasingFloat<double>>(maxFrames, &mSampleRate);
        mCrossfadeRamp->setRampTime(kCrossfadeMs);
        mCrossfadeRamp->setRange(1.0);
        // The first coefficients are taken up at once: nothing was heard through the pass-through
        // yet, and fading from it would let the unfiltered signal through for 150 ms.
        mCrossfadeRamp->armSnap();
    }
}

void QSDBiquad<double>::allocSet(SectionSet& set) {
    set.mCoefs = std::make_unique<double[]>(kCoefsPerSection * mMaxSections);
    set.mState = std::make_unique<double[]>(2 * mMaxSections + 2);
    for (std::uint32_t s = 0; s < mMaxSections; ++s) set.mCoefs[kCoefsPerSection * s] = 1.0;
    set.mNumSections = mMaxSections;
}

void QSDBiquad<double>::resetPendingToPassThrough() {
    std::memset(mPendingCoefs.get(), 0, sizeof(double) * kCoefsPerSection * mMaxSections);
    for (std::uint32_t s = 0; s < mMaxSections; ++s) mPendingCoefs[kCoefsPerSection * s] = 1.0;
}

void QSDBiquad<double>::writePending(std::uint32_t section, const double num[3], const double den[3]) {
    double* c = mPendingCoefs.get() + kCoefsPerSection * section;
    c[0] = num[0] / den[0];
    c[1] = num[1] / den[0];
    c[2] = num[2] / den[0];
    c[3] = den[1] / den[0];
    c[4] = den[2] / den[0];
}

void QSDBiquad<double>::setCoefFromNumDen(const double numerator[3], const double denominator[3],
                                          std::uint32_t section) {
    QSDCheck("setCoefFromNumDen", section < mMaxSections);
    writePending(section, numerator, denominator);
    mPending = true;
}

bool QSDBiquad<double>::setCoefFromSpecs(double frequency, double gainDB, double qOrSlope, double order,
                                         std::int32_t type) {
    if (mHasSpec && frequency == mLastFrequency && gainDB == mLastGain && qOrSlope == mLastQ && order == mLastOrder &&
        type == mLastType)
        return false;
    const bool shelf = type == kQSDBiquadLowShelf || type == kQSDBiquadHighShelf;
    const bool pass = type == kQSDBiquadLowPass || type == kQSDBiquadHighPass;
    if (!std::isfinite(frequency) || !std::isfinite(gainDB) || !std::isfinite(qOrSlope) || !std::isfinite(order))
        return false;
    if (shelf && !(qOrSlope > 0.0)) return false;
    if (pass && order < 1.0) return false;

    mHasSpec = true;
    mLastFrequency = frequency;
    mLastGain = gainDB;
    mLastQ = qOrSlope;
    mLastOrder = order;
    mLastType = type;
    resetPendingToPassThrough();

    const float nyquistLimit = static_cast<float>(0.99 * mSampleRate / 2.0);
    float f0 = std::min(static_cast<float>(frequency), nyquistLimit);
    f0 = std::max(f0, static_cast<float>(kMinFrequencyFraction * mSampleRate));

    if (shelf) {
        designShelf(f0, gainDB, qOrSlope, type == kQSDBiquadLowShelf);
    } else if (pass) {
        // An order needing more sections than there are is lowered to the highest that fits.
        const double wanted = std::floor(std::min(order, 2.0 * mMaxSections));
        designButterworth(f0, gainDB, static_cast<int>(wanted), type == kQSDBiquadHighPass);
    }
    return true;
}

void QSDBiquad<double>::designShelf(double f0, double gainDB, double slope, bool low) {
    const double A = std::pow(10.0, gainDB / 40.0);
    const double w0 = 2.0 * M_PI * f0 / mSampleRate;
    const double cw = std::cos(w0);
    // A slope too steep for the gain would make the root negative (no real filter): keep it just
    // above zero, the steepest shelf there is.
    const double root = std::max((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0, 1e-9);
    const double alpha = std::sin(w0) / 2.0 * std::sqrt(root);
    const double k = 2.0 * std::sqrt(A) * alpha;
    double num[3], den[3];
    if (low) {
        num[0] = A * ((A + 1.0) - (A - 1.0) * cw + k);
        num[1] = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
        num[2] = A * ((A + 1.0) - (A - 1.0) * cw - k);
        den[0] = (A + 1.0) + (A - 1.0) * cw + k;
        den[1] = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
        den[2] = (A + 1.0) + (A - 1.0) * cw - k;
    } else {
        num[0] = A * ((A + 1.0) + (A - 1.0) * cw + k);
        num[1] = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
        num[2] = A * ((A + 1.0) + (A - 1.0) * cw - k);
        den[0] = (A + 1.0) - (A - 1.0) * cw + k;
        den[1] = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
        den[2] = (A + 1.0) - (A - 1.0) * cw - k;
    }
    writePending(0, num, den);
    mPendingSections = 1;
    mPending = true;
}

// Butterworth of order N as N/2 second-order sections and, for odd N, one first-order section;
// the high-pass is the low-pass at the mirrored frequency with z -> -z.
void QSDBiquad<double>::designButterworth(double f0, double gainDB, int order, bool highPass) {
    const int N = order;
    const int K = N / 2;
    const double fPrime = highPass ? mSampleRate / 2.0 - f0 : f0;
    const double T = std::tan(M_PI * fPrime / mSampleRate);
    const double T2 = T * T;
    const double sign = highPass ? -1.0 : 1.0;
    if (K > 0) {
        // The gain raises every section's Q by 2^(g / 6K): about g dB more at the corner in all.
        const double m = gainDB == 0.0 ? -2.0 : -2.0 / std::pow(std::pow(2.0, gainDB / 3.0), 1.0 / (2.0 * K));
        for (int i = 0; i < K; ++i) {
            const double c = m * std::cos(M_PI * (2.0 * (i + 1) + N - 1) / (2.0 * N));
            const double num[3] = {T2, sign * 2.0 * T2, T2};
            const double den[3] = {1.0 + c * T + T2, sign * (2.0 * T2 - 2.0), 1.0 - c * T + T2};
            writePending(static_cast<std::uint32_t>(i), num, den);
        }
    }
    if (N % 2 == 1) {
        const double p = (1.0 - T) / (1.0 + T);
        const double u = (1.0 - p) / 2.0;
        const double num[3] = {u, sign * u, 0.0};
        const double den[3] = {1.0, -sign * p, 0.0};
        writePending(static_cast<std::uint32_t>(K), num, den);
    }
    mPendingSections = static_cast<std::uint32_t>(K + N % 2);
    mPending = true;
}

void QSDBiquad<double>::takeUpInto(SectionSet& set) {
    std::memcpy(set.mCoefs.get(), mPendingCoefs.get(), sizeof(double) * kCoefsPerSection * mMaxSections);
    set.mNumSections = mPendingSections;
    std::memset(set.mState.get(), 0, sizeof(double) * (2 * mMaxSections + 2));
    mPending = false;
}

namespace {

// Direct form II, sample by sample through S sections whose state lives in registers: the sections'
// recursions then overlap in the processor's pipeline instead of each waiting for its own previous
// sample. S is a compile-time count so the section loop unrolls.
template <std::uint32_t S>
void filterSections(const double* __restrict coefs, double* __restrict state, double* __restrict samples,
                    std::uint32_t n) {
    double c[S][5];
    double w1[S], w2[S];
    for (std::uint32_t s = 0; s < S; ++s) {
        for (std::uint32_t i = 0; i < 5; ++i) c[s][i] = coefs[kCoefsPerSection * s + i];
        w1[s] = state[2 * s];
        w2[s] = state[2 * s + 1];
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        double v = samples[k];
        for (std::uint32_t s = 0; s < S; ++s) v = QSDBiquad<double>::tick(c[s], w1[s], w2[s], v);
        samples[k] = v;
    }
    // Denormals and non-finite values never persist past the block.
    for (std::uint32_t s = 0; s < S; ++s) {
        state[2 * s] = qsd::keptState(w1[s], kStateFloor);
        state[2 * s + 1] = qsd::keptState(w2[s], kStateFloor);
    }
}

template <std::uint32_t... S>
void filterInGroups(const double* coefs, double* state, double* samples, std::uint32_t n, std::uint32_t sections,
                    std::integer_sequence<std::uint32_t, S...>) {
    // Groups of up to eight sections, each group over the whole block.
    constexpr std::uint32_t kGroup = 8;
    for (std::uint32_t first = 0; first < sections; first += kGroup) {
        const std::uint32_t count = std::min(kGroup, sections - first);
        const double* c = coefs + kCoefsPerSection * first;
        double* st = state + 2 * first;
        // Dispatched, one build per section count: with FMA each section's recursion has a shorter
        // chain of roundings to wait for.
        ((count == S + 1 ? qsd::dispatchKernel(filterSections<S + 1>, c, st, samples, n) : void()), ...);
    }
}

}  // namespace

void QSDBiquad<double>::filter(SectionSet& set, double* samples, std::uint32_t n) {
    const std::uint32_t sections = set.mNumSections;
    double* state = set.mState.get();
    filterInGroups(set.mCoefs.get(), state, samples, n, sections, std::make_integer_sequence<std::uint32_t, 8>());
}

void QSDBiquad<double>::process(double* samples, std::uint32_t n) {
    if (!QSDCheck("process", n <= mMaxFrames)) return;
    if (n == 0) return;
    if (!mPliable) {
        if (mPending) takeUpInto(mActive);
        filter(mActive, samples, n);
        return;
    }
    if (!mCrossfading) {
        if (!mPending) {
            filter(mActive, samples, n);
            return;
        }
        takeUpInto(mIncoming);
        mCrossfadeRamp->jumpTo(0.0);
        mCrossfadeRamp->setDestWithMinPerc(1.0, 0.25);
        mCrossfading = true;
    }
    double* scratch = mScratch.get();
    std::memcpy(scratch, samples, sizeof(double) * n);
    filter(mActive, samples, n);
    filter(mIncoming, scratch, n);
    mCrossfadeRamp->vRamp(n);
    const double* r = mCrossfadeRamp->rampBuffer();
    for (std::uint32_t k = 0; k < n; ++k) samples[k] = scratch[k] * r[k] + samples[k] * (1.0 - r[k]);
    if (!mCrossfadeRamp->isMoving()) {
        // The ramp rests at 1: the incoming set becomes the active one, state and all.
        std::memcpy(mActive.mCoefs.get(), mIncoming.mCoefs.get(), sizeof(double) * kCoefsPerSection * mMaxSections);
        std::memcpy(mActive.mState.get(), mIncoming.mState.get(), sizeof(double) * (2 * mMaxSections + 2));
        mActive.mNumSections = mIncoming.mNumSections;
        mCrossfading = false;
    }
}

void QSDBiquad<double>::clear() {
    std::memset(mActive.mState.get(), 0, sizeof(double) * (2 * mMaxSections + 2));
    if (mIncoming.mState) std::memset(mIncoming.mState.get(), 0, sizeof(double) * (2 * mMaxSections + 2));
}
