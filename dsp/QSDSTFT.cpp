#include "QSDSTFT.h"

#include <QSDCheck.h>

#include <cstring>
#include <new>

namespace {
std::uint32_t nextPowerOfTwo(std::uint32_t size) {
    std::uint32_t n = 4;
    while (n < size) n <<= 1;
    return n;
}
}  // namespace

QSDSTFT::QSDSTFT(std::uint32_t channels, std::uint32_t size)
    : mNumCh(channels), mN(nextPowerOfTwo(size)), mHalf(mN / 2), mQuarter(mN / 4) {
    // One transform serves every channel: the channels take their turns within each call, and the
    // transform keeps nothing from one call to the next.
    mFFT = std::make_unique<QSDFFT<float>>(mN);
    for (std::uint32_t c = 0; c < channels; ++c) {
        mAccumulators.push_back(QSDAudioBuffer<float>::makeOwning(3, mN));
        mTails.push_back(QSDAudioBuffer<float>::makeOwning(2, mN));
        for (auto& kept : mKept) kept.push_back(QSDAudioBuffer<float>::makeOwning(3, mHalf));
    }
    mFrame.assign(mN, 0.0f);
    mWindow.assign(mHalf, 0.0f);
    vDSP_hann_window(mWindow.data(), mHalf, vDSP_HANN_NORM);
    vDSP_vsmul(mWindow.data(), 1, &kWindowGain, mWindow.data(), 1, mHalf);
    mAnalysis = std::make_unique<QSDCircularBuffer<float>>(channels, 3 * mQuarter, true);
    if (!mAnalysis->init()) throw std::bad_alloc();
}

const float* QSDSTFT::takeInput(const QSDAudioBuffer<float>* input, std::uint32_t offset, std::uint32_t c) {
    mAnalysis->fillAndTap(input->mData[c] + offset, mHalf, c, true);
    return mAnalysis->mTaps[c];  // the latest 3N/4 samples, oldest first
}

void QSDSTFT::frameOf(const float* held, std::uint32_t j) {
    std::memset(mFrame.data(), 0, sizeof(float) * mHalf);
    std::memcpy(mFrame.data() + mHalf, held + j * mQuarter, sizeof(float) * mHalf);
}

void QSDSTFT::overlapAdd(std::uint32_t c, std::uint32_t j, bool window) {
    float* row = mAccumulators[c]->mData[j];
    float* tail = mTails[c]->mData[j];
    // Rotated by N/2: the signal half first, then the spill of the circular convolution.
    std::memcpy(row, mFrame.data() + mHalf, sizeof(float) * mHalf);
    std::memcpy(row + mHalf, mFrame.data(), sizeof(float) * mHalf);
    vDSP_vadd(row, 1, tail, 1, row, 1, mHalf);
    std::memcpy(tail, row + mHalf, sizeof(float) * mHalf);
    if (window) vDSP_vmul(row, 1, mWindow.data(), 1, row, 1, mHalf);
}

void QSDSTFT::crossfade(std::uint32_t c, float* out) {
    QSDAudioBuffer<float>& acc = *mAccumulators[c];
    const float* row0 = acc.mData[0];
    const float* row1 = acc.mData[1];
    float* row2 = acc.mData[2];
    std::memcpy(out, row0, sizeof(float) * mHalf);
    vDSP_vadd(out, 1, row2 + mQuarter, 1, out, 1, mQuarter);
    vDSP_vadd(out + mQuarter, 1, row1, 1, out + mQuarter, 1, mQuarter);
    std::memcpy(row2, row1, sizeof(float) * mHalf);
}

void QSDSTFT::forward(const QSDAudioBuffer<float>* input, std::uint32_t offset,
                      QSDAudioBuffer<float>* const* magnitudes, QSDAudioBuffer<float>* const* phases) {
    const std::uint32_t channels = input->mNumCh < mNumCh ? input->mNumCh : mNumCh;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const float* held = takeInput(input, offset, c);
        for (std::uint32_t j = 0; j < kFramesPerHop; ++j) {
            frameOf(held, j);
            mFFT->forward(mFrame.data(), magnitudes[c]->mData[j], phases[c]->mData[j]);
        }
    }
}

void QSDSTFT::inverse(QSDAudioBuffer<float>* output, std::uint32_t offset, QSDAudioBuffer<float>* const* magnitudes,
                      QSDAudioBuffer<float>* const* phases, bool window) {
    const std::uint32_t channels = output->mNumCh < mNumCh ? output->mNumCh : mNumCh;
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t j = 0; j < kFramesPerHop; ++j) {
            mFFT->inverse(mFrame.data(), magnitudes[c]->mData[j], phases[c]->mData[j]);
            overlapAdd(c, j, window);
        }
        crossfade(c, output->mData[c] + offset);
    }
}

void QSDSTFT::forwardMagnitudes(const QSDAudioBuffer<float>* input, std::uint32_t offset,
                                QSDAudioBuffer<float>* const* magnitudes) {
    const std::uint32_t channels = input->mNumCh < mNumCh ? input->mNumCh : mNumCh;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const float* held = takeInput(input, offset, c);
        for (std::uint32_t j = 0; j < kFramesPerHop; ++j) {
            frameOf(held, j);
            QSDAudioBuffer<float>& kept = *mKept[j][c];
            mFFT->forwardSpectrum(mFrame.data(), DSPSplitComplex{kept.mData[0], kept.mData[1]}, kept.mData[2]);
            std::memcpy(magnitudes[c]->mData[j], kept.mData[2], sizeof(float) * mHalf);
        }
    }
}

void QSDSTFT::inverseMagnitudes(QSDAudioBuffer<float>* output, std::uint32_t offset,
                                QSDAudioBuffer<float>* const* magnitudes, bool window) {
    const std::uint32_t channels = output->mNumCh < mNumCh ? output->mNumCh : mNumCh;
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t j = 0; j < kFramesPerHop; ++j) {
            QSDAudioBuffer<float>& kept = *mKept[j][c];
            mFFT->inverseScaled(mFrame.data(), DSPSplitComplex{kept.mData[0], kept.mData[1]}, kept.mData[2],
                                magnitudes[c]->mData[j]);
            overlapAdd(c, j, window);
        }
        crossfade(c, output->mData[c] + offset);
    }
}
