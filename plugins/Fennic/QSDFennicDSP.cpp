#include "QSDFennicDSP.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <QSDArmedRamp.h>
#include <QSDDecibels.h>
#include <QSDFastMath.h>
#include <QSDRampGain.h>
#include <QSDRateTier.h>
#include <QSDWorkTransfer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Vectors of four doubles pass only between functions inlined into one kernel.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// The spectra are single precision and their powers square the FFT sums: a finite input from about
// 1e17 up would overflow them into infinity. The input is bounded first, far above any real level
// (200 dB over full scale) and far enough below that for every transform size and gain.
constexpr float kInputBound = 1e10f;
constexpr float kGateOff = -96;

// x[i] = x[i]^u for n values: e^(u ln x) in double precision, four at a time, rounded to float (the
// platform's vector power for a scalar exponent is not available). 0^u is 0, 1 or infinity as u is
// above, at or below 0.
void raise(float* x, float u, std::uint32_t n) {
    qsd::dispatchKernel(
        [](float* x, double u, std::uint32_t n) {
            using V = qsd::fastmath::Doubles<4>;
            const double zeroPower = u > 0 ? 0.0 : u == 0 ? 1.0 : INFINITY;
            std::uint32_t i = 0;
            for (; i + 4 <= n; i += 4) {
                const V v{x[i], x[i + 1], x[i + 2], x[i + 3]};
                V r = qsd::fastmath::exp<4>(u * qsd::fastmath::log<4>(v));
                r = v == 0.0 ? zeroPower : r;
                for (int l = 0; l < 4; ++l) x[i + l] = float(r[l]);
            }
            for (; i < n; ++i) x[i] = std::pow(x[i], float(u));
        },
        x, double(u), n);
}

std::unique_ptr<QSDCircularBuffer<float>> fifo(UInt32 channels, UInt32 length) {
    auto line = std::make_unique<QSDCircularBuffer<float>>(channels, length, false);
    if (!line->init()) throw std::bad_alloc();
    return line;
}
}  // namespace

UInt32 QSDFennicDSP::fftSize(double sampleRate) { return 1024 * qsd::rateTier(sampleRate); }

void QSDFennicDSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                        UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    mWork = QSDAudioBuffer<float>::makeOwning(inChannels, maxFrames);
    mN = fftSize(sampleRate);
    mK = mN / 2;
    mSTFT = std::make_unique<QSDSTFT>(inChannels, mN);
    mLatency = mK + mN / 4;
    for (UInt32 c = 0; c < inChannels; ++c) {
        mMagnitudes.push_back(QSDAudioBuffer<float>::makeOwning(2, mK));
        mMagnitudePtrs.push_back(mMagnitudes.back().get());
    }
    mOrder.assign(mK, 0);
    mStereoMode = 0;
    if (inChannels == 2) {
        mMidSide = QSDAudioBuffer<float>::makeOwning(2, maxFrames);
        mMidSideRamp = QSDMakeArmedRamp<float>(maxFrames, &mSampleRate, 150, 1);
        mSideRamp = QSDMakeArmedRamp<float>(maxFrames, &mSampleRate, 150, 1);
    }
    mKeep = mK;
    mMixSwitch = std::make_unique<QSDOnOff<float>>(outChannels, maxFrames, mLatency, &mSampleRate);
    mInView = std::make_unique<QSDAudioBuffer<float>>(inChannels);
    mOutView = std::make_unique<QSDAudioBuffer<float>>(inChannels);
    mBlock = QSDAudioBuffer<float>::makeOwning(inChannels, mN + maxFrames);
    mSmoothed = QSDAudioBuffer<float>::makeOwning(inChannels, mK);
    for (auto* array : {&mMask, &mFreqs, &mBand, &mPerceptual}) array->assign(mK, 0.0f);
    for (UInt32 i = 0; i < mK; ++i) {
        const double f = double(i) * sampleRate / mN;
        mFreqs[i] = float(f);
        mPerceptual[i] =
            i == 0
                ? 0.0f
                : float(1.0 / std::sqrt(1.0 + std::pow(1000.0 / f, 1.5)) / std::sqrt(1.0 + std::pow(f / 10000.0, 1.5)));
    }
    mGateLevel = 0;
    mGateOn = false;
    mInFIFO = fifo(inChannels, mN + maxFrames + mK);
    mOutFIFO = fifo(inChannels, mN + maxFrames + mK);
    mInFIFO->fillWithZeros(mK);
    mLossGain = qsd::makeDecibelRamp<float>(maxFrames, &mSampleRate, 150, 12);
}

void QSDFennicDSP::cleanup() {
    mLossGain.reset();
    mInFIFO.reset();
    mOutFIFO.reset();
    for (auto* array : {&mMask, &mFreqs, &mBand, &mPerceptual}) {
        array->clear();
        array->shrink_to_fit();
    }
    mSmoothed.reset();
    mBlock.reset();
    mInView.reset();
    mOutView.reset();
    mMixSwitch.reset();
    mMidSide.reset();
    mMidSideRamp.reset();
    mSideRamp.reset();
    mOrder.clear();
    mOrder.shrink_to_fit();
    mMagnitudePtrs.clear();
    mMagnitudes.clear();
    mSTFT.reset();
    mWork.reset();
    QSDAbstractDSP::cleanup();
}

void QSDFennicDSP::reset() {
    if (!mInFIFO) return;
    mInFIFO->clear();
    mInFIFO->fillWithZeros(mK);
    mOutFIFO->clear();
    mSTFT->clearAnalysis();
}

void QSDFennicDSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                           const AudioTimeStamp*) {
    const QSDParameterRecord* p = mParameters.data();
    mMixSwitch->mDryDelay.fillAndTap(&in, frames, true);
    // A non-finite sample would smear over whole spectra: it enters the spectral path as silence.
    // One pass per channel: copied, cleared of non-finite values and bounded.
    qsd::takeInput(in, *mWork, frames, nullptr, kInputBound);
    const float mix = p[kMasterMix].value / 100.0f;
    if (p[kMasterMix].changed) mMixSwitch->setDest(p[kMasterMix].value == 0 ? 0.0 : 1.0);
    if (p[kLossGain].changed || p[kMasterMix].changed) mLossGain->setDestWithMinPerc(p[kLossGain].value * mix, 0.25);

    if (mInChannels == 2) {
        stereoEncode(frames);
        spectralCore(frames);
        stereoDecode(frames);
    } else {
        spectralCore(frames);
    }

    mLossGain->vRamp(frames);
    qsd::applyRampGain(*mWork, *mLossGain, frames);
    out.fill(*mWork, frames);
    mMixSwitch->process(&out, frames, mLatency);
}

void QSDFennicDSP::stereoEncode(UInt32 frames) {
    const QSDParameterRecord& mode = mParameters[kStereoMode];
    QSDEasingFloat<float>& e = *mMidSideRamp;
    if (mode.changed) {
        mStereoMode = int(mode.value);
        e.setDestWithMinPerc(mStereoMode != 0 ? 1.0 : 0.0, 0.25);
        mSideRamp->setDestWithMinPerc(mStereoMode == 2 ? 0.0 : 1.0, 0.25);
    }
    e.vRamp(frames);
    mSideRamp->vRamp(frames);
    if (!e.isMoving() && mStereoMode == 0) return;
    const float* l = mWork->mData[0];
    const float* r = mWork->mData[1];
    float* m = mMidSide->mData[0];
    float* s = mMidSide->mData[1];
    const float* side = mSideRamp->rampBuffer();
    for (UInt32 k = 0; k < frames; ++k) {
        m[k] = (l[k] + r[k]) * 0.5f;
        s[k] = (l[k] - r[k]) * 0.5f * side[k];
    }
    e.vCrossfade(mMidSide.get(), mWork.get(), mWork.get(), frames);
}

void QSDFennicDSP::stereoDecode(UInt32 frames) {
    QSDEasingFloat<float>& e = *mMidSideRamp;
    if (!e.isMoving() && mStereoMode == 0) return;
    const float* m = mWork->mData[0];
    const float* s = mWork->mData[1];
    float* l = mMidSide->mData[0];
    float* r = mMidSide->mData[1];
    for (UInt32 k = 0; k < frames; ++k) {
        l[k] = m[k] + s[k];
        r[k] = m[k] - s[k];
    }
    e.vCrossfade(mMidSide.get(), mWork.get(), mWork.get(), frames);  // this block's e, not advanced
}

void QSDFennicDSP::updateSettings() {
    const QSDParameterRecord* p = mParameters.data();
    const float mix = p[kMasterMix].value / 100.0f;
    if (p[kLossAmount].changed || p[kMasterMix].changed) {
        const double a = (p[kLossAmount].value / 100.0) * mix;
        const double keep = std::floor(std::exp2(std::log2(double(mK)) * (1.0 - a)));
        mKeep = UInt32(std::clamp(keep, 1.0, double(mK)));
    }
    if (p[kLowCutFreq].changed || p[kHighCutFreq].changed || p[kFilterSlope].changed || p[kMasterMix].changed) {
        // Butterworth high- and low-pass magnitudes of order slope / 6, pulled toward 1 by 1 - mix.
        // The lowest bin holds, through the window's spread, part of every tone up to two bins above
        // it: it takes the weight of its neighbour, so a low cut at its bottom passes those tones whole
        // and a higher one takes it away with them.
        const double order2 = 2.0 * p[kFilterSlope].value / 6.0;
        const double low = p[kLowCutFreq].value, high = p[kHighCutFreq].value;
        for (UInt32 i = 0; i < mK; ++i) {
            const double f = mFreqs[i == 0 && mK > 1 ? 1 : i];
            const double w =
                f == 0 ? 0.0
                       : 1.0 / std::sqrt(1.0 + std::pow(low / f, order2)) / std::sqrt(1.0 + std::pow(f / high, order2));
            mBand[i] = float(w * mix + (1.0 - mix));
        }
    }
    if (p[kGateThreshold].changed) {
        mGateLevel = float(std::exp(p[kGateThreshold].value * qsd::kNepersPerDecibel));
        mGateOn = p[kGateThreshold].value > kGateOff;
    }
    if (p[kLossSpeed].changed) mSmoothing = std::pow(0.025f, 1.0f - p[kLossSpeed].value / 100.0f);
    if (p[kAutoGain].changed) mAutoGain = p[kAutoGain].value / 200.0f;
}

void QSDFennicDSP::spectralCore(UInt32 frames) {
    mInFIFO->fillAndTap(mWork.get(), frames, false);
    updateSettings();
    const UInt32 hops = mInFIFO->mFramesAvailable / mK;
    if (hops >= 1) {
        for (UInt32 c = 0; c < mInChannels; ++c) mInView->mData[c] = mInFIFO->mTaps[c];
        for (UInt32 d = 0; d < hops; ++d) {
            mSTFT->forwardMagnitudes(mInView.get(), d * mK, mMagnitudePtrs.data());
            for (UInt32 j = 0; j < QSDSTFT::kFramesPerHop; ++j)
                for (UInt32 c = 0; c < mInChannels; ++c) shapeFrame(mMagnitudes[c]->mData[j], mSmoothed->mData[c]);
            mSTFT->inverseMagnitudes(mBlock.get(), d * mK, mMagnitudePtrs.data(), true);
        }
        mOutFIFO->fillAndTap(mBlock.get(), hops * mK, false);
        mInFIFO->consume(hops * mK);
        for (UInt32 c = 0; c < mInChannels; ++c) mInView->mData[c] = nullptr;
    }
    if (mOutFIFO->mFramesAvailable < frames) {
        mWork->clear();
        return;
    }
    for (UInt32 c = 0; c < mInChannels; ++c) mOutView->mData[c] = mOutFIFO->mTaps[c];
    mWork->fill(*mOutView, frames);
    mOutFIFO->consume(frames);
    for (UInt32 c = 0; c < mInChannels; ++c) mOutView->mData[c] = nullptr;
}

// One frame of one channel: band weights, gate, ranking and keep-mask, mask smoothing, auto gain.
void QSDFennicDSP::shapeFrame(float* magnitudes, float* smoothed) {
    const UInt32 k = mK;
    vDSP_vmul(magnitudes, 1, mBand.data(), 1, magnitudes, 1, k);
    if (mGateOn) {
        float largest = 0;
        vDSP_maxv(magnitudes, 1, &largest, k);
        if (mGateLevel > largest) vDSP_vclr(magnitudes, 1, k);
    }
    const float one = 1.0f;
    if (mKeep < k) {
        for (UInt32 i = 0; i < k; ++i) mOrder[i] = i;
        // The ranking key shares the mask's array until the mask is written.
        if (mParameters[kWeighting].value == 0) {
            vDSP_vmul(magnitudes, 1, mPerceptual.data(), 1, mMask.data(), 1, k);
        } else {
            std::memcpy(mMask.data(), magnitudes, sizeof(float) * k);
        }
        // The mKeep largest keys first, in no order; equal keys rank in ascending bin order, so the
        // lower of two equal bins survives (a NaN key ranks as the smallest).
        const float* key = mMask.data();
        const auto before = [key](vDSP_Length a, vDSP_Length b) {
            const float ka = key[a] == key[a] ? key[a] : -INFINITY, kb = key[b] == key[b] ? key[b] : -INFINITY;
            return ka > kb || (ka == kb && a < b);
        };
        std::nth_element(mOrder.begin(), mOrder.begin() + mKeep, mOrder.begin() + k, before);
        vDSP_vfill(&one, mMask.data(), 1, k);
        for (UInt32 r = mKeep; r < k; ++r) mMask[mOrder[r]] = 0.0f;
    } else {
        vDSP_vfill(&one, mMask.data(), 1, k);
    }
    const float h = mSmoothing, keepShare = 1.0f - h;
    for (UInt32 i = 0; i < k; ++i) smoothed[i] = smoothed[i] * keepShare + mMask[i] * h;
    if (mAutoGain != 0) {
        float mean = 0;
        vDSP_meanv(smoothed, 1, &mean, k);
        const float u = 1.0f - mAutoGain * (-std::log(mean) / std::log(float(k)));
        if (u != 1.0f && std::isfinite(u)) raise(magnitudes, u, k);
    }
    vDSP_vmul(magnitudes, 1, smoothed, 1, magnitudes, 1, k);
}
