/*
 * Implements PX9's colour stages, each a method the processor calls on the whole buffer. They
 * cover gains in and out around a reference level, hum and triangular noise, a converter curve
 * between emphasis and its inverse, a table soft clip and a two-rate decimator. The wet results
 * are crossfaded using a Master Mix ramp that the caller owns and advances. retarget sets ramp
 * destinations from changed parameters, and each stage advances its own ramps by n. inputGain must
 * come first in a block, because it advances mRefLevel, whose buffer humAndNoise and outputGain
 * read.
 */
#include "QSDPX9Colour.h"

#include <Accelerate/Accelerate.h>

#include "QSDPX9Ramps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QSDPX9DSP.h"
#include "QSDPX9Tables.h"

namespace {
using P = QSDPX9DSP;

// Converter curve constants.
constexpr double kSlopeBase = 0.960068541899088;
constexpr double kPosThreshold = 0.00859848465084853;
constexpr double kNegThreshold = 0.00836467013735038;
constexpr double kNegSlope = 0.950787138155376;
constexpr double kNegPosThreshold = 0.00670680953020802;
constexpr double kNegPosSlope = 0.94274951757942;
constexpr double kThreshSmoothDecibels = -47.708119810731986;
constexpr double kKneeSlope = 0.955744302812075;

// Hum partials: harmonic number and level in dB relative to full scale before the -16 dB trim.
constexpr struct {
    int harmonic;
    double level;
} kHumPartials[] = {{1, -78.3}, {3, -81.0}, {5, -93.5}, {7, -94.8}, {9, -94.6}, {15, -95.4}, {21, -99.5}};

// Works in place: x is both an input and the output of the vector multiply.
void multiply(double* x, const double* g, UInt32 n) { vDSP_vmulD(x, 1, g, 1, x, 1, n); }
}  // namespace

void QSDPX9Colour::init(UInt32 maxFrames, double fs, UInt32 channels, QSDEasingFloat<double>* mix) {
    mMaxFrames = maxFrames;
    mNumCh = channels;
    mFs = fs;
    // Not owned here. The mix ramp must outlive this object and be advanced before any stage that
    // mixes.
    mMix = mix;
    mInputGain = makeArmedRamp(maxFrames, &mFs, 150, 12);
    mInputGain->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    mOutputGain = makeArmedRamp(maxFrames, &mFs, 150, 12);
    mOutputGain->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    mRefLevel = makeArmedRamp(maxFrames, &mFs, 150, 12);
    mRefLevel->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    mNoiseGain = makeArmedRamp(maxFrames, &mFs, 150, 1);
    mNoiseGain->addRampFunction(kQSDRampFunctionMultiply, mix);
    mCrunch = makeArmedRamp(maxFrames, &mFs, 150, 0.33);
    mLoFiAmount = makeArmedRamp(maxFrames, &mFs, 150, 1);
    mLoFiAmount->addRampFunction(kQSDRampFunctionMultiply, mix);

    // Hum: one 60 Hz period (the nearest whole number of samples) of seven odd partials.
    const UInt32 period = UInt32(std::lround(fs / 60.0));
    // The table holds a whole, rounded period, so the loop has no seam but can drift slightly off
    // 60 Hz. At 22050 Hz, 367.5 rounds to 368, giving a 59.92 Hz fundamental; at 44100 and 48000
    // Hz it is exact.
    const double fundamental = fs / period;
    mHum.assign(period, 0.0);
    for (UInt32 k = 0; k < period; ++k)
        for (const auto& partial : kHumPartials)
            mHum[k] += std::pow(10.0, partial.level / 20.0) * 0.15848931924611137 *
                       std::sin(2.0 * M_PI * partial.harmonic * fundamental * k / fs);
    mHumPosition = 0;

    // Noise: the square root keeps the density per hertz the same at every rate.
    mNoiseScale = std::sqrt(fs / 44100.0) * std::pow(10.0, -90.0 / 20.0) / 2147483647.0;
    // Two generator states per frame, which is enough for the 2n draws of a block of maxFrames.
    mNoiseStates.assign(2 * size_t(maxFrames), 0u);
    for (size_t i = 1; i < mNoiseStates.size(); ++i) mNoiseStates[i] = std::uint32_t(std::rand());
    mScratch.assign(maxFrames, 0.0);
    mGain.assign(maxFrames, 0.0);

    // Converter colour: emphasis, its exact inverse, and a 16 Hz high-pass.
    mCopy = QSDAudioBuffer<double>::makeOwning(channels, maxFrames);
    mMakeup.assign(maxFrames, 0.0);
    // The pole of the first-order emphasis: at 44.1 kHz, a = e^-π ≈ 0.0432. The de-emphasis below
    // swaps numerator and denominator.
    const double a = std::exp(-2.0 * M_PI * 22050.0 / fs);
    const double G = 1.7999067265690318;
    const double b0 = 0.11110919472171012 + 0.8888908052782899 * (1.0 + a) / 2.0;
    const double b1 = -(0.8888908052782899 * (1.0 + a) / 2.0 + 0.11110919472171012 * a);
    const double emphasisNum[3] = {G * b0, G * b1, 0.0}, emphasisDen[3] = {1.0, -a, 0.0};
    mEmphasis = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, fs, false);
    mEmphasis->setCoefFromNumDen(emphasisNum, emphasisDen, 0);
    mDeEmphasis = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, fs, false);
    mDeEmphasis->setCoefFromNumDen(emphasisDen, emphasisNum, 0);
    mHighPass = std::make_unique<QSDBiquadM<double>>(channels, 1, maxFrames, fs, false);
    mHighPass->setCoefFromSpecs(16.0, 0.0, 0.0, 2, kQSDBiquadHighPass);
    // Each instance computes its own thresholds: nothing is shared between instances that may
    // render on different threads.
    mThreshSmooth = std::pow(10.0, kThreshSmoothDecibels / 20.0);
    // The far end of the negative-side knee in transfer, where the cubic hands over to the
    // straight kKneeSlope piece.
    mThreshSmoothThresh = 1.6788040181225603 * mThreshSmooth;

    // Decimation: box filters for about 22 kHz and 11 kHz, then sample and hold.
    mBox1Length = std::max<UInt32>(1, UInt32(fs / 22050.0));
    mBox2Length = std::max<UInt32>(1, UInt32(fs / 11025.0));
    mBox1 = std::make_unique<QSDFIRFilter<float>>(channels, maxFrames, mBox1Length);
    mBox2 = std::make_unique<QSDFIRFilter<float>>(channels, maxFrames, mBox2Length);
    // Equal taps that sum to 1 keep a constant signal at its own level.
    for (UInt32 i = 0; i < mBox1Length; ++i) mBox1->mCoef.mCoefs[i] = 1.0f / float(mBox1Length);
    for (UInt32 i = 0; i < mBox2Length; ++i) mBox2->mCoef.mCoefs[i] = 1.0f / float(mBox2Length);
    mBox1->coefsChanged();
    mBox2->coefsChanged();
    mPath1.assign(maxFrames, 0.0f);
    mPath2.assign(maxFrames, 0.0f);
    mW22.assign(maxFrames, 0.0);
    mWet.assign(maxFrames, 0.0);
    mHeld1.assign(channels, 0.0f);
    mHeld2.assign(channels, 0.0f);
    mHoldPhase1 = mHoldPhase2 = 0;
}

void QSDPX9Colour::cleanup() {
    mInputGain.reset();
    mOutputGain.reset();
    mRefLevel.reset();
    mNoiseGain.reset();
    mCrunch.reset();
    mLoFiAmount.reset();
    mHum = {};
    mNoiseStates = {};
    mScratch = {};
    mGain = {};
    mCopy.reset();
    mEmphasis.reset();
    mDeEmphasis.reset();
    mHighPass.reset();
    mMakeup = {};
    mBox1.reset();
    mBox2.reset();
    mPath1 = {};
    mPath2 = {};
    mW22 = {};
    mWet = {};
    mHeld1 = {};
    mHeld2 = {};
}

// Ramps, the hum position and the noise states are left as they are.
void QSDPX9Colour::reset() {
    mBox1->clear();
    mBox2->clear();
    std::fill(mHeld1.begin(), mHeld1.end(), 0.0f);
    std::fill(mHeld2.begin(), mHeld2.end(), 0.0f);
    mHoldPhase1 = mHoldPhase2 = 0;
    mEmphasis->clear();
    mDeEmphasis->clear();
    mHighPass->clear();
}

// All three gains are retargeted whenever any one of them changes. The reference level's
// destination is -18 dB minus Digital Ref Level, so a setting of 0 gives -18 dB.
void QSDPX9Colour::retarget(const QSDParameterRecord* p) {
    if (p[P::kInputGain].changed || p[P::kOutputGain].changed || p[P::kDigitalRefLevel].changed) {
        mInputGain->setDestWithMinPerc(p[P::kInputGain].value, 0.25);
        mOutputGain->setDestWithMinPerc(p[P::kOutputGain].value, 0.25);
        mRefLevel->setDestWithMinPerc(-18.0 - p[P::kDigitalRefLevel].value, 0.25);
    }
    // Noise gain in dB is the noise setting + 0.12 × amount - 12. A noise setting of 0 with an
    // amount of 50 gives -6 dB, about 0.501 linear.
    if (p[P::kLoFiAmount].changed || p[P::kLoFiNoiseGain].changed || p[P::kDigitalRefLevel].changed)
        mNoiseGain->setDestWithMinPerc(
            std::pow(10.0, (p[P::kLoFiNoiseGain].value + 0.12 * p[P::kLoFiAmount].value - 12.0) / 20.0), 0.25);
    if (p[P::kLoFiCrunch].changed) mCrunch->setDestWithMinPerc(p[P::kLoFiCrunch].value / 200.0 + 0.0165, 0.25);
    if (p[P::kLoFiAmount].changed || p[P::kLoFiType].changed)
        mLoFiAmount->setDestWithMinPerc(p[P::kLoFiAmount].value / 100.0, 0.25);
}

void QSDPX9Colour::inputGain(QSDAudioBuffer<double>& x, UInt32 n) {
    mInputGain->vRamp(n);
    mRefLevel->vRamp(n);  // its block is reused by stages 2 and 9
    for (UInt32 c = 0; c < mNumCh; ++c) {
        multiply(x.mData[c], mInputGain->mRampBuf, n);
        multiply(x.mData[c], mRefLevel->mRampBuf, n);
    }
}

void QSDPX9Colour::humAndNoise(QSDAudioBuffer<double>& x, UInt32 n) {
    // g = noise gain * Master Mix * reference gain.
    mNoiseGain->vRamp(n);
    vDSP_vmulD(mNoiseGain->mRampBuf, 1, mRefLevel->mRampBuf, 1, mGain.data(), 1, n);

    // The hum loops its one-period table; the position carries across blocks.
    const UInt32 period = UInt32(mHum.size());
    // Every channel gets the same hum sample, and the wrap at period keeps the loop seamless
    // across blocks.
    for (UInt32 k = 0; k < n; ++k) {
        mScratch[k] = mHum[mHumPosition] * mGain[k];
        if (++mHumPosition == period) mHumPosition = 0;
    }
    for (UInt32 c = 0; c < mNumCh; ++c) vDSP_vaddD(x.mData[c], 1, mScratch.data(), 1, x.mData[c], 1, n);

    // Noise: two linear congruential sequences per channel, summed into a triangular distribution.
    std::uint32_t* s = mNoiseStates.data();
    // Each of the first 2n states takes one step per block, whatever the channel count.
    for (UInt32 i = 0; i < 2 * n; ++i) s[i] = s[i] * 69069u + 0x800587C6u;
    // Channels beyond the second get no noise.
    for (UInt32 c = 0; c < mNumCh && c < 2; ++c) {
        double* out = x.mData[c];
        for (UInt32 k = 0; k < n; ++k) {
            // Channel 0 pairs adjacent states. Channel 1 pairs the first half with the second half
            // reversed, so the two channels draw different pairs from the same states.
            const std::int32_t a = std::int32_t(c == 0 ? s[2 * k] : s[k]);
            const std::int32_t b = std::int32_t(c == 0 ? s[2 * k + 1] : s[2 * n - 1 - k]);
            // Summed in 64 bits: two 32-bit values can overflow a 32-bit sum.
            out[k] += double(std::int64_t(a) + std::int64_t(b)) * mNoiseScale * mGain[k];
        }
    }
}

// The sign of d, the dry sample, picks the branch, and v, the emphasised sample, is the one bent.
// Each straight piece passes through its own threshold point, so the curve has no jump. With c =
// 0.0165, the positive slope above kPosThreshold is about 0.9444.
double QSDPX9Colour::transfer(double v, double d, double c) const {
    if (d >= 0) {
        if (v >= kPosThreshold) return (kSlopeBase - 0.95 * c) * (v - kPosThreshold) + kPosThreshold;
        if (v < -kNegThreshold) return (v + kNegThreshold) * kNegSlope - kNegThreshold;
        return v;
    }
    // d < 0, NaN included.
    if (v >= kNegPosThreshold) return (v - kNegPosThreshold) * kNegPosSlope + kNegPosThreshold;
    const double T = mThreshSmooth;
    // Up to mThreshSmoothThresh, a cubic in g eases the slope. (v + T) is 0 at v = -T, so this
    // piece meets the identity there. For any c, the cubic equals kKneeSlope at g = 1, which is
    // the slope of the piece beyond.
    if (v < -T) {
        if (-v < mThreshSmoothThresh) {
            const double g = (std::log(-v) * 8.685889638065037 - kThreshSmoothDecibels) * 0.2222222222222222;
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

// With a mix of 0.25, this keeps 75% of the channel and adds 25% of the wet signal.
void QSDPX9Colour::mixInto(double* channel, const double* wet, UInt32 n) const {
    // channel = wet * mix + channel * (1 - mix)
    const double* mix = mMix->mRampBuf;
    for (UInt32 k = 0; k < n; ++k) channel[k] = wet[k] * mix[k] + channel[k] * (1.0 - mix[k]);
}

void QSDPX9Colour::converter(QSDAudioBuffer<double>& x, UInt32 n) {
    mCrunch->vRamp(n);
    const double* c = mCrunch->mRampBuf;
    // The makeup gain undoes the curve's loss: c = 0.0165 gives 1 / 0.94357 ≈ 1.0598.
    for (UInt32 k = 0; k < n; ++k) mMakeup[k] = 1.0 / (kSlopeBase - c[k]);
    // Only the copy is processed. x stays dry, both as d in transfer and as the dry side of the
    // mix.
    for (UInt32 ch = 0; ch < mNumCh; ++ch) std::memcpy(mCopy->mData[ch], x.mData[ch], n * sizeof(double));
    mEmphasis->process(mCopy.get(), n);
    for (UInt32 ch = 0; ch < mNumCh; ++ch) {
        double* v = mCopy->mData[ch];
        const double* d = x.mData[ch];
        for (UInt32 k = 0; k < n; ++k) v[k] = transfer(v[k], d[k], c[k]);
    }
    mDeEmphasis->process(mCopy.get(), n);
    for (UInt32 ch = 0; ch < mNumCh; ++ch) multiply(mCopy->mData[ch], mMakeup.data(), n);
    mHighPass->process(mCopy.get(), n);
    for (UInt32 ch = 0; ch < mNumCh; ++ch) mixInto(x.mData[ch], mCopy->mData[ch], n);
}

void QSDPX9Colour::softClip(QSDAudioBuffer<double>& x, UInt32 n) {
    for (UInt32 ch = 0; ch < mNumCh; ++ch) {
        // The index is 511.5 x + 1023, so x = -2 maps to 0, 0 maps to 1023 and 2 maps to 2046.
        // vDSP_vtabiD interpolates between entries and clamps outside the table.
        const double scale = 511.5, offset = 1023.0;
        vDSP_vtabiD(x.mData[ch], 1, &scale, &offset, QSDPX9Tables::softClipTable, QSDPX9Tables::kSoftClipSize,
                    mScratch.data(), 1, n);
        mixInto(x.mData[ch], mScratch.data(), n);
    }
}

// Sample and hold in groups of `length` counted from the start of the stream, not of the block, so
// the sound does not depend on the host's block size: `phase` is the position in the current group
// at the start of the block and `held` the value the group holds. Returns the phase after the block.
UInt32 QSDPX9Colour::holdGroups(float* samples, UInt32 n, UInt32 length, UInt32 phase, float& held) {
    // With a length below 2, the samples stay as they are and the phase stays 0.
    if (length < 2) return 0;
    for (UInt32 k = 0; k < n; ++k) {
        // A group that began in the last block keeps that block's held value. With length 4 and
        // phase 3, only the first sample takes the old value before a new group starts.
        if (phase == 0) held = samples[k];
        samples[k] = held;
        if (++phase == length) phase = 0;
    }
    return phase;
}

void QSDPX9Colour::decimate(QSDAudioBuffer<double>& x, UInt32 n, float loFiType) {
    // Advanced even on the Analog path, so the ramp stays in step with the blocks.
    mLoFiAmount->vRamp(n);
    if (loFiType <= 0) {  // "Analog": no decimation whatever the amount
        mHoldPhase1 = mHoldPhase2 = 0;  // when it comes back, its first group starts there
        return;
    }
    const double* a = mLoFiAmount->mRampBuf;
    const double typeScale = loFiType / 2.0;
    for (UInt32 k = 0; k < n; ++k) {
        // An amount up to 0.5 uses only the 22 kHz path, 0.75 splits the two evenly, and 1 uses
        // only the 11 kHz path. The wet share is full from 0.5 up and is scaled by type / 2, which
        // halves it for type 1.
        mW22[k] = std::clamp(2.0 - 2.0 * a[k], 0.0, 1.0);
        mWet[k] = std::clamp(2.0 * a[k], 0.0, 1.0) * typeScale;
    }
    UInt32 phase1 = mHoldPhase1, phase2 = mHoldPhase2;
    for (UInt32 ch = 0; ch < mNumCh; ++ch) {
        double* channel = x.mData[ch];
        // Converted to float for the FIR filters. Both paths start from the same samples.
        vDSP_vdpsp(channel, 1, mPath1.data(), 1, n);
        std::memcpy(mPath2.data(), mPath1.data(), n * sizeof(float));
        mBox1->filter(ch, mPath1.data(), mPath1.data(), n);
        mBox2->filter(ch, mPath2.data(), mPath2.data(), n);
        // Every channel starts from the same phases; the new ones are stored after the last channel.
        phase1 = holdGroups(mPath1.data(), n, mBox1Length, mHoldPhase1, mHeld1[ch]);
        phase2 = holdGroups(mPath2.data(), n, mBox2Length, mHoldPhase2, mHeld2[ch]);
        for (UInt32 k = 0; k < n; ++k) {
            const double dec = mPath1[k] * mW22[k] + mPath2[k] * (1.0 - mW22[k]);
            channel[k] = dec * mWet[k] + channel[k] * (1.0 - mWet[k]);
        }
    }
    mHoldPhase1 = phase1;
    mHoldPhase2 = phase2;
}

// vDSP_vdivD divides by its first vector, so each channel is divided by the same reference level
// that inputGain multiplied in.
void QSDPX9Colour::outputGain(QSDAudioBuffer<double>& x, UInt32 n) {
    mOutputGain->vRamp(n);
    for (UInt32 ch = 0; ch < mNumCh; ++ch) {
        multiply(x.mData[ch], mOutputGain->mRampBuf, n);
        vDSP_vdivD(mRefLevel->mRampBuf, 1, x.mData[ch], 1, x.mData[ch], 1, n);
    }
}
