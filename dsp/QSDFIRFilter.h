// Per-channel FIR convolution state: one coefficient set shared by the channels and, per channel,
// the input history the next block's first outputs need.
//
//   QSDFIRFilter<float> box(2, maxFrames, 3);
//   box.setCoefs(coefs);                       // or write box.mCoef.mCoefs directly, then clear()
//   box.filter(c, channel, channel, n);        // y[k] = sum_q coef[q] x[k - q], in place allowed
//
// Threads: construction and destruction allocate (owner's init/cleanup); everything else runs on
// the render thread without allocating.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDCheck.h>
#include <QSDFIRCoef.h>

#include <cstdint>
#include <cstring>

template <typename T>
class QSDFIRFilter;

template <>
class QSDFIRFilter<float> {
public:
    QSDFIRCoef<float> mCoef;
    std::uint32_t mNumCh = 0;
    std::uint32_t mMaxFrames = 0;
    // Per channel, length + maxFrames floats: the last `length` input samples, then room for a block.
    float** mHistory = nullptr;
    float* mScratch = nullptr;  // length + maxFrames floats: the outputs before they are copied out

    QSDFIRFilter(std::uint32_t channels, std::uint32_t maxFrames, std::uint32_t length)
        : mCoef(length), mNumCh(channels), mMaxFrames(maxFrames) {
        const std::size_t size = std::size_t(length) + maxFrames;
        mHistory = new float*[channels > 0 ? channels : 1]();
        for (std::uint32_t c = 0; c < channels; ++c) mHistory[c] = new float[size]();
        mScratch = new float[size]();
    }
    ~QSDFIRFilter() {
        for (std::uint32_t c = 0; c < mNumCh; ++c) delete[] mHistory[c];
        delete[] mHistory;
        delete[] mScratch;
    }
    QSDFIRFilter(const QSDFIRFilter&) = delete;
    QSDFIRFilter& operator=(const QSDFIRFilter&) = delete;

    std::uint32_t length() const { return mCoef.mLength; }

    // Zeroes every history.
    void clear() {
        const std::size_t size = std::size_t(length()) + mMaxFrames;
        for (std::uint32_t c = 0; c < mNumCh; ++c) std::memset(mHistory[c], 0, sizeof(float) * size);
    }

    // Takes the other filter's histories (same channels, length and maxFrames).
    void copyFilterState(const QSDFIRFilter& other) {
        QSDCheck("copyFilterState", other.mNumCh == mNumCh && other.length() == length() && other.mMaxFrames == mMaxFrames);
        const std::size_t size = std::size_t(length()) + mMaxFrames;
        for (std::uint32_t c = 0; c < mNumCh; ++c) std::memcpy(mHistory[c], other.mHistory[c], sizeof(float) * size);
    }

    // New taps (same length); histories are kept.
    void setCoefs(const QSDFIRCoef<float>& coefs) { mCoef.copyFrom(coefs); }

    // Filters n <= maxFrames samples of one channel; `in` and `out` may be the same array.
    void filter(std::uint32_t channel, const float* in, float* out, std::uint32_t n) {
        QSDCheck("filter", channel < mNumCh && n <= mMaxFrames);
        if (n == 0) return;
        const std::uint32_t len = length();
        float* hist = mHistory[channel];
        std::memcpy(hist + len, in, sizeof(float) * n);
        // Output k needs inputs k - (len - 1) .. k, that is hist[k + 1 .. k + len]; the taps are read
        // backwards (negative stride from the last one), which turns the correlation into a convolution.
        vDSP_conv(hist + 1, 1, mCoef.mCoefs + (len - 1), -1, mScratch, 1, n, len);
        std::memmove(hist, hist + n, sizeof(float) * len);
        std::memcpy(out, mScratch, sizeof(float) * n);
    }
};
