// Per-channel FIR convolution state: one coefficient set shared by the channels and, per channel,
// the input history the next block's first outputs need. y[k] = sum over q of coef[q] x[k - q].
//
//   QSDFIRFilter<float> box(2, maxFrames, 3);
//   box.setCoefs(coefs);                   // or write box.mCoef.mCoefs, then call coefsChanged()
//   box.filter(c, channel, channel, n);    // in place allowed
//
// Short filters run as a direct convolution. Filters of kPartitionedFrom taps and more run as a
// zero-latency partitioned convolution: the first B taps directly, the rest as B-tap partitions
// multiplied in the frequency domain once every B input samples (B = length/16 within 128..512,
// at most length/2).
// Both give the same output up to rounding; the partitioned one costs a fraction per sample.
//
// Threads: construction and destruction allocate (owner's init/cleanup); everything else runs on
// the render thread without allocating, locking or calling the system.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDCheck.h>
#include <QSDFIRCoef.h>

#include <cstdint>

template <typename T>
class QSDFIRFilter;

template <>
class QSDFIRFilter<float> {
public:
    static constexpr std::uint32_t kPartitionedFrom = 512;

    QSDFIRCoef<float> mCoef;
    std::uint32_t mNumCh = 0;
    std::uint32_t mMaxFrames = 0;
    // Direct form: per channel, length + maxFrames floats (the last `length` inputs, then a block).
    float** mHistory = nullptr;
    float* mScratch = nullptr;  // direct form: the outputs before they are copied out

    // partitioned: force (true) or forbid (false) the partitioned form; by default it is chosen by
    // length. The partitioned form needs a power-of-two length of at least 128.
    QSDFIRFilter(std::uint32_t channels, std::uint32_t maxFrames, std::uint32_t length);
    QSDFIRFilter(std::uint32_t channels, std::uint32_t maxFrames, std::uint32_t length, bool partitioned);
    ~QSDFIRFilter();
    QSDFIRFilter(const QSDFIRFilter&) = delete;
    QSDFIRFilter& operator=(const QSDFIRFilter&) = delete;

    std::uint32_t length() const { return mCoef.mLength; }
    bool isPartitioned() const { return mPartition != 0; }

    // Zeroes every history.
    void clear();
    // Takes the other filter's input history (same channels, length, maxFrames and form).
    void copyFilterState(const QSDFIRFilter& other);
    // New taps of the same length; histories are kept.
    void setCoefs(const QSDFIRCoef<float>& coefs);
    // After writing mCoef.mCoefs directly.
    void coefsChanged();
    // Filters n <= maxFrames samples of one channel; `in` and `out` may be the same array.
    void filter(std::uint32_t channel, const float* in, float* out, std::uint32_t n);
    // Channels 0 and 1 (of two or more) at once, each exactly as filter() would: the short direct
    // part of both runs in one call. Each out may be its own in.
    void filterPair(const float* in0, const float* in1, float* out0, float* out1, std::uint32_t n);
    // The first `channels` channels (at most the filter's), channels 0 and 1 as a pair, each exactly
    // as filter() would; in[c] and out[c] may be the same array.
    void filterChannels(float* const* in, float* const* out, std::uint32_t channels, std::uint32_t n) {
        std::uint32_t c = 0;
        if (channels >= 2) {
            filterPair(in[0], in[1], out[0], out[1], n);
            c = 2;
        }
        for (; c < channels; ++c) filter(c, in[c], out[c], n);
    }

private:
    // The constructor's allocations; throws std::bad_alloc (release then frees what was made).
    void allocate(bool partitioned);
    void release();
    void filterDirect(std::uint32_t channel, const float* in, float* out, std::uint32_t n);
    void filterPartitioned(std::uint32_t channel, const float* in, float* out, std::uint32_t n);
    void computeTail(std::uint32_t channel);    // the tail's outputs for the channel's current frame
    void completeFrame(std::uint32_t channel);  // the channel's current frame is full
    std::size_t spectraFloats() const { return std::size_t(mTailParts) * 2 * mPartition; }

    // Partitioned form (mPartition = B, 0 in the direct form).
    std::uint32_t mPartition = 0;
    std::uint32_t mLog2FFT = 0;    // log2(2B)
    std::uint32_t mTailParts = 0;  // partitions after the first: length / B - 1
    FFTSetup mFFTSetup = nullptr;
    float* mTailSpectra = nullptr;  // mTailParts spectra of 2B floats (B real, B imaginary), scaled
    // Per channel: the previous and the current input frame (2B), the spectra of the last mTailParts
    // windows (ring), the tail's outputs for the current frame (B), the position in the frame, the
    // newest ring slot, and whether the tail must be recomputed (new taps or copied state).
    float** mFrames = nullptr;
    float** mSpectra = nullptr;
    float** mTailOut = nullptr;
    std::uint32_t* mFramePos = nullptr;
    std::uint32_t* mNewest = nullptr;
    bool* mTailDirty = nullptr;
    float* mWorkTime = nullptr;  // 2B floats
    float* mWorkReal = nullptr;  // B floats
    float* mWorkImag = nullptr;  // B floats
    bool mZeroed = true;         // every history still all zero (fresh or cleared, nothing filtered since)
};
