#include "QSDBiquadPair.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <QSDCheck.h>
#include <QSDSmallStates.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t kCoefsPerSection = 5;
constexpr std::uint32_t kMaxChainSections = 8;
// As in QSDBiquad: states below this magnitude (denormals) are cleared after the block.
constexpr double kStateFloor = 0x1p-1021;

using Pair = qsd::BiquadPairLanes;

// Direct form II through S sections, lane 0 the left channel and lane 1 the right one; states are
// w1, w2 per section, per channel.
template <std::uint32_t S>
void filterPairSections(const double* __restrict coefs, double* __restrict stateL, double* __restrict stateR,
                        double* __restrict l, double* __restrict r, std::uint32_t n) {
    double c[S][5];
    Pair w1[S], w2[S];
    for (std::uint32_t s = 0; s < S; ++s) {
        for (std::uint32_t i = 0; i < 5; ++i) c[s][i] = coefs[kCoefsPerSection * s + i];
        w1[s] = Pair{stateL[2 * s], stateR[2 * s]};
        w2[s] = Pair{stateL[2 * s + 1], stateR[2 * s + 1]};
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        Pair v = {l[k], r[k]};
        for (std::uint32_t s = 0; s < S; ++s) v = qsd::biquadPairSection(c[s], v, w1[s], w2[s]);
        l[k] = v[0];
        r[k] = v[1];
    }
    // Denormal and non-finite states are cleared as they are stored.
    for (std::uint32_t s = 0; s < S; ++s) {
        const Pair a = qsd::keptLanes(w1[s], kStateFloor), b = qsd::keptLanes(w2[s], kStateFloor);
        stateL[2 * s] = a[0], stateR[2 * s] = a[1];
        stateL[2 * s + 1] = b[0], stateR[2 * s + 1] = b[1];
    }
}

template <std::uint32_t... S>
void filterPair(const double* coefs, double* stateL, double* stateR, double* l, double* r, std::uint32_t n,
                std::uint32_t sections, std::integer_sequence<std::uint32_t, S...>) {
    ((sections == S + 1 ? qsd::dispatchKernel(filterPairSections<S + 1>, coefs, stateL, stateR, l, r, n) : void()),
     ...);
}

bool settled(const QSDBiquad<double>& b) { return !b.mPending && !b.mCrossfading; }

// The same bits in every coefficient (a few values: compared in place rather than by a library call).
bool sameDesign(const QSDBiquad<double>& a, const QSDBiquad<double>& b) {
    if (a.mActive.mNumSections != b.mActive.mNumSections) return false;
    const double* x = a.mActive.mCoefs.get();
    const double* y = b.mActive.mCoefs.get();
    for (std::uint32_t k = 0; k < kCoefsPerSection * a.mActive.mNumSections; ++k)
        if (std::bit_cast<std::uint64_t>(x[k]) != std::bit_cast<std::uint64_t>(y[k])) return false;
    return true;
}

}  // namespace

namespace qsd {

bool biquadPairReady(QSDBiquad<double>* const* left, QSDBiquad<double>* const* right, std::uint32_t count,
                     std::uint32_t n) {
    std::uint32_t sections = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!(settled(*left[i]) && settled(*right[i]) && sameDesign(*left[i], *right[i]) && n <= left[i]->mMaxFrames &&
              n <= right[i]->mMaxFrames))
            return false;
        sections += left[i]->mActive.mNumSections;
    }
    return sections > 0 && sections <= kMaxChainSections;
}

void processBiquadPair(QSDBiquad<double>* const* left, QSDBiquad<double>* const* right, std::uint32_t count, double* l,
                       double* r, std::uint32_t n) {
    if (!biquadPairReady(left, right, count, n)) {
        for (std::uint32_t i = 0; i < count; ++i) {
            left[i]->process(l, n);
            right[i]->process(r, n);
        }
        return;
    }
    if (n == 0) return;
    std::uint32_t sections = 0;
    for (std::uint32_t i = 0; i < count; ++i) sections += left[i]->mActive.mNumSections;
    constexpr auto kCounts = std::make_integer_sequence<std::uint32_t, kMaxChainSections>();
    if (count == 1) {
        // One cascade per channel: its own coefficients and states serve as they are.
        double* stateL = left[0]->mActive.mState.get();
        double* stateR = right[0]->mActive.mState.get();
        filterPair(left[0]->mActive.mCoefs.get(), stateL, stateR, l, r, n, sections, kCounts);
        return;
    }
    // The chain's coefficients and states side by side, as one cascade of `sections` sections.
    double coefs[kCoefsPerSection * kMaxChainSections];
    double stateL[2 * kMaxChainSections], stateR[2 * kMaxChainSections];
    // Section by section, in copies of a fixed size the compiler makes inline (a chain holds a few).
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const QSDBiquad<double>::SectionSet& a = left[i]->mActive;
        const QSDBiquad<double>::SectionSet& b = right[i]->mActive;
        for (std::uint32_t k = 0; k < a.mNumSections; ++k, ++at) {
            std::memcpy(coefs + kCoefsPerSection * at, a.mCoefs.get() + kCoefsPerSection * k,
                        sizeof(double) * kCoefsPerSection);
            std::memcpy(stateL + 2 * at, a.mState.get() + 2 * k, sizeof(double) * 2);
            std::memcpy(stateR + 2 * at, b.mState.get() + 2 * k, sizeof(double) * 2);
        }
    }
    filterPair(coefs, stateL, stateR, l, r, n, sections, kCounts);
    at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        QSDBiquad<double>::SectionSet& a = left[i]->mActive;
        QSDBiquad<double>::SectionSet& b = right[i]->mActive;
        for (std::uint32_t k = 0; k < a.mNumSections; ++k, ++at) {
            std::memcpy(a.mState.get() + 2 * k, stateL + 2 * at, sizeof(double) * 2);
            std::memcpy(b.mState.get() + 2 * k, stateR + 2 * at, sizeof(double) * 2);
        }
    }
}

}  // namespace qsd
