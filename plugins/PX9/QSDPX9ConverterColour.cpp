/*
 * Runs the converter-colour stage. init designs three fixed biquad sections and the crunch ramp.
 * follow retargets and advances that ramp each block. run sends every channel, sample by sample,
 * through emphasis, the transfer curve, de-emphasis, make-up gain and high-pass, then blends the
 * result with the dry input by the Master Mix ramp. Each channel keeps six filter states in
 * mStates between blocks; run copies them into locals for the block and writes them back at its
 * end.
 */
#include "QSDPX9ConverterColour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QSDBiquad.h>
#include <QSDSmallStates.h>

#include "QSDPX9Parameters.h"
#include <QSDArmedRamp.h>
#include <QSDDecibels.h>

namespace {
using P = QSDPX9Parameters;

// Converter curve constants.
constexpr double kSlopeBase = 0.960068541899088;
constexpr double kPosThreshold = 0.00859848465084853;
constexpr double kNegThreshold = 0.00836467013735038;
constexpr double kNegSlope = 0.950787138155376;
constexpr double kNegPosThreshold = 0.00670680953020802;
constexpr double kNegPosSlope = 0.94274951757942;
constexpr double kThreshSmoothDecibels = -47.708119810731986;
constexpr double kKneeSlope = 0.955744302812075;

}  // namespace

void QSDPX9ConverterColour::init(const QSDPX9StageSetup& setup) {
    const std::uint32_t maxFrames = setup.maxFrames, channels = setup.channels;
    mNumCh = channels;
    mFs = setup.sampleRate;
    const double fs = mFs;
    mMix = setup.masterMix;
    // The ramp reads the rate through &mFs, so mFs must be set first.
    mCrunch = QSDMakeArmedRamp<double>(maxFrames, &mFs, 150, 0.33);
    mStates = QSDZeroedArray<double>(6 * std::size_t(channels));
    // Filled only while the crunch glides, so n must not exceed maxFrames.
    mMakeup = QSDZeroedArray<double>(maxFrames);
    // Emphasis: about 1/9 flat and 8/9 first-order high-pass; de-emphasis its exact inverse. The
    // sections are those a cascade designs from these values.
    const double a = std::exp(-2.0 * M_PI * 22050.0 / fs);
    const double G = 1.7999067265690318;
    const double b0 = 0.11110919472171012 + 0.8888908052782899 * (1.0 + a) / 2.0;
    const double b1 = -(0.8888908052782899 * (1.0 + a) / 2.0 + 0.11110919472171012 * a);
    const double emphasisNum[3] = {G * b0, G * b1, 0.0}, emphasisDen[3] = {1.0, -a, 0.0};
    QSDBiquad<double> design(1, 1, fs, false);
    const auto take = [&design](double(&section)[5]) { std::copy_n(design.mPendingCoefs.get(), 5, section); };
    // Each design is copied out before the next call overwrites the pending coefficients.
    design.setCoefFromNumDen(emphasisNum, emphasisDen, 0);
    take(mEmphasis);
    // Numerator and denominator swapped give the reciprocal response, so de-emphasis undoes
    // emphasis.
    design.setCoefFromNumDen(emphasisDen, emphasisNum, 0);
    take(mDeEmphasis);
    design.setCoefFromSpecs(16.0, 0.0, 0.0, 2, kQSDBiquadHighPass);
    take(mHighPass);
    // Each instance computes its own thresholds: nothing is shared between instances that may
    // render on different threads.
    mThreshSmooth = std::pow(10.0, kThreshSmoothDecibels / 20.0);
    // Outer edge of the cubic knee in transfer.
    mThreshSmoothThresh = 1.6788040181225603 * mThreshSmooth;
}

void QSDPX9ConverterColour::cleanup() {
    mCrunch.reset();
    mStates = {};
    mMakeup = {};
}

void QSDPX9ConverterColour::reset() { std::fill(mStates.begin(), mStates.end(), 0.0); }

// Every branch returns its threshold at that threshold, so the curve is continuous. With c = 0 and
// d ≥ 0, v = 0.02 gives 0.96007 × 0.0114 + 0.0086 ≈ 0.01955.
double QSDPX9ConverterColour::transfer(double v, double d, double c) const {
    if (d >= 0) {
        if (v >= kPosThreshold) return (kSlopeBase - 0.95 * c) * (v - kPosThreshold) + kPosThreshold;
        if (v < -kNegThreshold) return (v + kNegThreshold) * kNegSlope - kNegThreshold;
        return v;
    }
    // d < 0, NaN included.
    if (v >= kNegPosThreshold) return (v - kNegPosThreshold) * kNegPosSlope + kNegPosThreshold;
    const double T = mThreshSmooth;
    if (v < -T) {
        if (-v < mThreshSmoothThresh) {
            // g is the level above the knee start over 4.5 dB. It is 0 at -v = T, where the cubic
            // is 1, and 1 at the outer edge, where the cubic equals kKneeSlope, meeting the branch
            // below.
            const double g = (std::log(-v) * qsd::kDecibelsPerNeper - kThreshSmoothDecibels) * 0.2222222222222222;
            const double l = 3.2 * c + kKneeSlope;
            const double A = (0.13276709156377497 - l + 1.0) / 2.0;
            const double B = l + 1.91148860562415 - 3.0;
            const double C = (kKneeSlope - l) / 2.0;
            return (v + T) * (((A * g + B) * g + C) * g + 1.0) - T;
        }
        return (v + T) * kKneeSlope - T;
    }
    return v;
}

void QSDPX9ConverterColour::follow(const QSDParameterRecord* p, std::uint32_t n) {
    // A value of 100 targets 0.5165.
    if (p[P::kLoFiCrunch].changed) mCrunch->setDestWithMinPerc(p[P::kLoFiCrunch].value / 200.0 + 0.0165, 0.25);
    mCrunch->vRamp(n);
}

void QSDPX9ConverterColour::run(QSDAudioBuffer<double>& x, std::uint32_t n) {
    const double* c = mCrunch->rampBuffer();
    // At rest the make-up is one number.
    const bool gliding = mCrunch->isMoving();
    if (gliding)
        for (std::uint32_t k = 0; k < n; ++k) mMakeup[k] = 1.0 / (kSlopeBase - c[k]);
    // At rest this gives, for c = 0.5165, about 1 / 0.4436 ≈ 2.254.
    const double makeup = 1.0 / (kSlopeBase - c[0]);
    const double* makeups = mMakeup.data();
    const double* mix = mMix->rampBuffer();
    // The sections in registers for the whole block.
    double emphasis[5], deEmphasis[5], highPass[5];
    std::copy_n(mEmphasis, 5, emphasis);
    std::copy_n(mDeEmphasis, 5, deEmphasis);
    std::copy_n(mHighPass, 5, highPass);
    using Section = QSDBiquad<double>;
    // One channel's filter states, and one sample through its chain.
    struct States {
        double e1, e2, d1, d2, h1, h2;
    };
    const auto step = [&](States& s, double dry, std::uint32_t k) {
        double v = Section::tick(emphasis, s.e1, s.e2, dry);
        // The sign comes from the dry sample, not the emphasised one.
        v = transfer(v, dry, c[k]);
        v = Section::tick(deEmphasis, s.d1, s.d2, v);
        v *= gliding ? makeups[k] : makeup;
        v = Section::tick(highPass, s.h1, s.h2, v);
        return v * mix[k] + dry * (1.0 - mix[k]);
    };
    const auto load = [this](std::uint32_t ch) {
        const double* state = mStates.data() + 6 * std::size_t(ch);
        return States{state[0], state[1], state[2], state[3], state[4], state[5]};
    };
    // Denormals and non-finite values never persist past the block.
    const auto store = [this](std::uint32_t ch, const States& s) {
        using Lanes [[gnu::vector_size(16)]] = double;
        const Lanes kept[3] = {qsd::keptLanes(Lanes{s.e1, s.e2}, Section::kStateFloor),
                               qsd::keptLanes(Lanes{s.d1, s.d2}, Section::kStateFloor),
                               qsd::keptLanes(Lanes{s.h1, s.h2}, Section::kStateFloor)};
        std::memcpy(mStates.data() + 6 * std::size_t(ch), kept, sizeof(kept));
    };
    // Two channels in one pass where there are two.
    std::uint32_t ch = 0;
    // With three channels, 0 and 1 run as a pair and 2 runs alone in the loop below.
    for (; ch + 1 < mNumCh; ch += 2) {
        States a = load(ch), b = load(ch + 1);
        double* left = x.mData[ch];
        double* right = x.mData[ch + 1];
        // The two channels' chains are independent, so interleaving them leaves each result
        // unchanged.
        for (std::uint32_t k = 0; k < n; ++k) {
            left[k] = step(a, left[k], k);
            right[k] = step(b, right[k], k);
        }
        store(ch, a);
        store(ch + 1, b);
    }
    for (; ch < mNumCh; ++ch) {
        States s = load(ch);
        double* signal = x.mData[ch];
        for (std::uint32_t k = 0; k < n; ++k) signal[k] = step(s, signal[k], k);
        store(ch, s);
    }
}
