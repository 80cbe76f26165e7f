#include "QSDFAMEQ.h"

#include <QSDCheck.h>
#include <QSDDecibels.h>
#include <QSDZeroedArray.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

bool isPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

double* zeroedDoubles(std::size_t count) { return static_cast<double*>(qsd::allocateZeroed(sizeof(double) * count)); }

}  // namespace

QSDFAMEQ<float>::~QSDFAMEQ() { release(); }

void QSDFAMEQ<float>::release() {
    delete mRamp;
    delete mScratch;
    delete mCurrent;
    delete mIncoming;
    delete mNewCoefs;
    vDSP_destroy_fftsetupD(mFFTSetup);
    qsd::releaseZeroed(mWorkA, sizeof(double) * mLength);
    qsd::releaseZeroed(mWorkB, sizeof(double) * mLength);
    qsd::releaseZeroed(mSplit.realp, sizeof(double) * (mLength / 2));
    qsd::releaseZeroed(mSplit.imagp, sizeof(double) * (mLength / 2));
    mRamp = nullptr;
    mScratch = nullptr;
    mCurrent = mIncoming = nullptr;
    mNewCoefs = nullptr;
    mFFTSetup = nullptr;
    mWorkA = mWorkB = nullptr;
    mSplit = {nullptr, nullptr};
    mLengthSet = false;
}

void QSDFAMEQ<float>::init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels, std::uint32_t length) {
    QSDCheck("init", isPowerOfTwo(length) && length >= 4);
    release();
    mSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    mNumCh = channels;
    mMaxFrames = maxFrames;
    mLength = length;
    mRamp = new QSDEasingFloat<float>(maxFrames, &mSampleRate);
    mRamp->setRampTime(kCrossfadeMs);
    mRamp->setRange(1.0);
    mRamp->jumpTo(1.0);
    mCurrent = new QSDFIRFilter<float>(channels, maxFrames, length);
    mIncoming = new QSDFIRFilter<float>(channels, maxFrames, length);
    mNewCoefs = new QSDFIRCoef<float>(length);
    mScratch = new QSDAudioBuffer<float>(channels);
    mScratch->alloc(maxFrames);
    // The design's work arrays, zeroed and untouched until a design: an instance that never plays
    // never writes them.
    mWorkA = zeroedDoubles(length);
    mWorkB = zeroedDoubles(length);
    mSplit.realp = zeroedDoubles(length / 2);
    mSplit.imagp = zeroedDoubles(length / 2);
    mPending = mCrossfading = mHeardSinceReset = false;
}

void QSDFAMEQ<float>::setLength(std::uint32_t length) {
    QSDCheck("setLength", mCurrent != nullptr && length == mLength);
    mNumFFTBinsHalf = length / 2;
    mLog2Length = 0;
    while ((1u << (mLog2Length + 1)) <= length) ++mLog2Length;
    vDSP_destroy_fftsetupD(mFFTSetup);
    mFFTSetup = vDSP_create_fftsetupD(mLog2Length, kFFTRadix2);
    if (!mFFTSetup) throw std::bad_alloc();  // no memory for the transform: the owner's init fails
    mLengthSet = true;
}

template <typename F>
void QSDFAMEQ<float>::binFrequencies(F* out) const {
    QSDCheck("getFreqs", mLengthSet);
    for (std::uint32_t k = 0; k < mNumFFTBinsHalf; ++k) out[k] = static_cast<F>(k * mSampleRate / mLength);
}
void QSDFAMEQ<float>::getFreqs(double* out) const { binFrequencies(out); }
void QSDFAMEQ<float>::getFreqs(float* out) const { binFrequencies(out); }

void QSDFAMEQ<float>::inverseRealFFT() {
    vDSP_fft_zripD(mFFTSetup, &mSplit, 1, mLog2Length, kFFTDirection_Inverse);
    vDSP_ztocD(&mSplit, 1, reinterpret_cast<DSPDoubleComplex*>(mWorkA), 2, mLength / 2);
}

// Every step works on the sequence through the split arrays the real transforms pack it in, so no
// interleaved copy is needed.
void QSDFAMEQ<float>::minimumPhaseInPlace(FFTSetupD setup, std::uint32_t log2N, DSPDoubleSplitComplex z) {
    const std::uint32_t N = 1u << log2N, B = N / 2;
    const double invN = 1.0 / N;
    z.imagp[0] = 0.0;  // the Nyquist bin
    for (std::uint32_t k = 1; k < B; ++k) z.imagp[k] = 0.0;
    // The real cepstrum, folded onto positive quefrencies: 0 once, 1 .. N/2 - 1 twice, the rest zero.
    vDSP_fft_zripD(setup, &z, 1, log2N, kFFTDirection_Inverse);
    for (std::uint32_t k = 0; k < B; ++k) {
        z.realp[k] *= invN;
        z.imagp[k] *= invN;
        if (2 * k >= B) {
            z.realp[k] = z.imagp[k] = 0.0;
        } else {
            if (k > 0) z.realp[k] *= 2.0;
            z.imagp[k] *= 2.0;
        }
    }
    // Back to the spectrum (twice the DFT), whose exponential has the curve as log magnitude and
    // the minimum phase.
    vDSP_fft_zripD(setup, &z, 1, log2N, kFFTDirection_Forward);
    z.realp[0] = std::exp(0.5 * z.realp[0]);
    z.imagp[0] = 0.0;
    for (std::uint32_t k = 1; k < B; ++k) {
        const double magnitude = std::exp(0.5 * z.realp[k]);
        const double phase = 0.5 * z.imagp[k];
        z.realp[k] = magnitude * std::cos(phase);
        z.imagp[k] = magnitude * std::sin(phase);
    }
    vDSP_fft_zripD(setup, &z, 1, log2N, kFFTDirection_Inverse);
    for (std::uint32_t k = 0; k < B; ++k) {
        z.realp[k] *= invN;
        z.imagp[k] *= invN;
    }
}

template <typename C>
void QSDFAMEQ<float>::design(const C* curveDB, std::uint32_t count) {
    const std::uint32_t length = count;
    QSDCheck("calcCurveWithKnownFreqs", length == mNumFFTBinsHalf);
    const std::uint32_t N = mLength;
    const std::uint32_t B = mNumFFTBinsHalf;
    const double invN = 1.0 / N;

    double total = 0.0;
    for (std::uint32_t k = 0; k < B; ++k) total += std::fabs(double(curveDB[k]));
    if (!std::isfinite(total)) return;  // a broken curve never reaches the filter
    if (total < 1.0) {
        mNewCoefs->setToFlat(mLinearPhase != 0);
        mPending = true;
        return;
    }

    // The real, even spectrum of the log magnitude (or, for linear phase, of the magnitude), with a
    // zero Nyquist bin, packed as the real FFT packs it; its inverse is the real cepstrum.
    double* L = mWorkB;
    for (std::uint32_t k = 0; k < B; ++k) {
        const double dB = std::clamp(double(curveDB[k]), -kCurveLimitDB, kCurveLimitDB);
        L[k] = dB * qsd::kNepersPerDecibel;
        if (mLinearPhase) L[k] = std::exp(L[k]);
    }
    float* h = mNewCoefs->mCoefs;
    if (mLinearPhase) {
        mSplit.realp[0] = L[0];
        mSplit.imagp[0] = 0.0;  // the Nyquist bin
        for (std::uint32_t k = 1; k < B; ++k) {
            mSplit.realp[k] = L[k];
            mSplit.imagp[k] = 0.0;
        }
        inverseRealFFT();
        // The zero-phase response rotated to the middle.
        const double* c = mWorkA;
        for (std::uint32_t n = 0; n < N; ++n) h[n] = static_cast<float>(c[(n + B) % N] * invN);
    } else {
        std::copy(L, L + B, mSplit.realp);
        minimumPhaseInPlace(mFFTSetup, mLog2Length, mSplit);
        for (std::uint32_t k = 0; k < B; ++k) {
            h[2 * k] = static_cast<float>(mSplit.realp[k]);
            h[2 * k + 1] = static_cast<float>(mSplit.imagp[k]);
        }
    }
    mNewCoefs->mFlat = false;
    mNewCoefs->mTime = CFAbsoluteTimeGetCurrent();
    mPending = true;
}

void QSDFAMEQ<float>::calcCurveWithKnownFreqs(const double* curveDB, std::uint32_t count) { design(curveDB, count); }
void QSDFAMEQ<float>::calcCurveWithKnownFreqs(const float* curveDB, std::uint32_t count) { design(curveDB, count); }

void QSDFAMEQ<float>::moveNewFirIntoPlace(bool crossfade) {
    if (!mLengthSet || !mPending || mCrossfading) return;
    if (crossfade && mHeardSinceReset) {
        mIncoming->setCoefs(*mNewCoefs);
        mIncoming->copyFilterState(*mCurrent);
        mRamp->jumpTo(0.0);
        mRamp->setDestWithMinPerc(1.0, 0.25);
        mCrossfading = true;
    } else {
        mCurrent->setCoefs(*mNewCoefs);
        mRamp->jumpTo(1.0);
        mCrossfading = false;
    }
    mPending = false;
}

void QSDFAMEQ<float>::performFir(QSDAudioBuffer<float>* buffer, std::uint32_t n) {
    if (!QSDCheck("performFir", n <= mMaxFrames)) return;
    if (n == 0) return;
    if (mPending) moveNewFirIntoPlace(true);
    const std::uint32_t channels = std::min(buffer->mNumCh, mNumCh);
    if (!mCrossfading) {
        mCurrent->filterChannels(buffer->mData, buffer->mData, channels, n);
    } else {
        // The incoming filter reads the block before the current one overwrites it.
        mIncoming->filterChannels(buffer->mData, mScratch->mData, channels, n);
        mCurrent->filterChannels(buffer->mData, buffer->mData, channels, n);
        mRamp->vRamp(n);
        const float* r = mRamp->rampBuffer();
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* x = buffer->mData[c];
            const float* s = mScratch->mData[c];
            for (std::uint32_t k = 0; k < n; ++k) x[k] = s[k] * r[k] + x[k] * (1.0f - r[k]);
        }
        if (!mRamp->isMoving()) {
            // The incoming filter, which has seen the same input, carries on alone.
            std::swap(mCurrent, mIncoming);
            mCrossfading = false;
        }
    }
    mHeardSinceReset = true;
}

void QSDFAMEQ<float>::reset() {
    if (!mCurrent) return;  // before init there is nothing to reset
    if (mCrossfading) {
        // A fade cut short by a reset ends at its destination, so the pending design can follow.
        std::swap(mCurrent, mIncoming);
        mCrossfading = false;
    }
    moveNewFirIntoPlace(false);
    mCurrent->clear();
    mIncoming->clear();
    mHeardSinceReset = false;
}
