#include "QSDFIRFilter.h"

#include <Accelerate/QSDConvolvePair.h>
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDZeroedArray.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The histories are long-lived and start at zero: they come from the system already zeroed.
float* zeroedFloats(std::size_t count) { return static_cast<float*>(qsd::allocateZeroed(sizeof(float) * count)); }

bool isPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::uint32_t log2Of(std::uint32_t v) {
    std::uint32_t l = 0;
    while ((1u << (l + 1)) <= v) ++l;
    return l;
}

// acc += x * h over B bins of packed spectra (real parts, then imaginary parts); bin 0 packs two
// real values: DC in the real part, Nyquist in the imaginary part. Dispatched to the wide build.
const auto multiplyAccumulateSpectrum = [](const float* __restrict xr, const float* __restrict hr,
                                           float* __restrict accR, float* __restrict accI, std::uint32_t B) {
    const float* __restrict xi = xr + B;
    const float* __restrict hi = hr + B;
    const float dc = accR[0] + xr[0] * hr[0];
    const float nyquist = accI[0] + xi[0] * hi[0];
    for (std::uint32_t k = 0; k < B; ++k) {
        accR[k] += xr[k] * hr[k] - xi[k] * hi[k];
        accI[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
    accR[0] = dc;
    accI[0] = nyquist;
};

// In place: a library call would cost more than the additions over a short block.
inline void addTail(float* out, const float* tail, std::uint32_t m) {
    for (std::uint32_t k = 0; k < m; ++k) out[k] += tail[k];
}

}  // namespace

QSDFIRFilter<float>::QSDFIRFilter(std::uint32_t channels, std::uint32_t maxFrames, std::uint32_t length)
    : QSDFIRFilter(channels, maxFrames, length, length >= kPartitionedFrom && isPowerOfTwo(length)) {}

QSDFIRFilter<float>::QSDFIRFilter(std::uint32_t channels, std::uint32_t maxFrames, std::uint32_t length,
                                  bool partitioned)
    : mCoef(length), mNumCh(channels), mMaxFrames(maxFrames) {
    // No destructor runs for a constructor that throws: whatever was allocated is freed here.
    try {
        allocate(partitioned);
    } catch (...) {
        release();
        throw;
    }
}

void QSDFIRFilter<float>::allocate(bool partitioned) {
    const std::uint32_t channels = mNumCh, maxFrames = mMaxFrames, length = mCoef.mLength;
    const std::uint32_t slots = channels > 0 ? channels : 1;
    if (!partitioned) {
        const std::size_t size = std::size_t(length) + maxFrames;
        mHistory = new float*[slots]();
        for (std::uint32_t c = 0; c < channels; ++c) mHistory[c] = zeroedFloats(size);
        mScratch = zeroedFloats(size);
        return;
    }
    QSDCheck("QSDFIRFilter", isPowerOfTwo(length) && length >= 128);
    // Larger partitions spend less on transforms and more on the direct head; these sizes measured best.
    mPartition = std::min(std::clamp<std::uint32_t>(length / 16, 128, 512), length / 2);
    mTailParts = length / mPartition - 1;
    mLog2FFT = log2Of(2 * mPartition);
    mFFTSetup = vDSP_create_fftsetup(mLog2FFT, kFFTRadix2);
    if (!mFFTSetup) throw std::bad_alloc();
    const std::size_t B = mPartition;
    mTailSpectra = zeroedFloats(spectraFloats());
    mFrames = new float*[slots]();
    mSpectra = new float*[slots]();
    mTailOut = new float*[slots]();
    mFramePos = new std::uint32_t[slots]();
    mNewest = new std::uint32_t[slots]();
    mTailDirty = new bool[slots]();
    for (std::uint32_t c = 0; c < channels; ++c) {
        mFrames[c] = zeroedFloats(2 * B);
        mSpectra[c] = zeroedFloats(spectraFloats());
        mTailOut[c] = zeroedFloats(B);
    }
    mWorkTime = zeroedFloats(2 * B);
    mWorkReal = zeroedFloats(B);
    mWorkImag = zeroedFloats(B);
    // The taps are a unit impulse, so the tail's taps are zero and its zeroed spectra need no
    // transform (one of zeros gives some -0, but the tail's sums come out +0 either way): a filter
    // that never plays never writes them.
    for (std::uint32_t c = 0; c < channels; ++c) mTailDirty[c] = true;
}

QSDFIRFilter<float>::~QSDFIRFilter() { release(); }

void QSDFIRFilter<float>::release() {
    // Safe on a partial allocation: the per-channel tables start zeroed.
    const std::size_t historyBytes = sizeof(float) * (std::size_t(length()) + mMaxFrames);
    const std::size_t B = mPartition;
    const struct {
        float** table;
        std::size_t bytes;
    } perChannel[] = {{mHistory, historyBytes},
                      {mSpectra, sizeof(float) * spectraFloats()},
                      {mFrames, sizeof(float) * 2 * B},
                      {mTailOut, sizeof(float) * B}};
    for (const auto& t : perChannel)
        if (t.table)
            for (std::uint32_t c = 0; c < mNumCh; ++c) qsd::releaseZeroed(t.table[c], t.bytes);
    for (float** table : {mHistory, mFrames, mSpectra, mTailOut}) delete[] table;
    qsd::releaseZeroed(mScratch, historyBytes);
    qsd::releaseZeroed(mWorkReal, sizeof(float) * B);
    qsd::releaseZeroed(mWorkImag, sizeof(float) * B);
    qsd::releaseZeroed(mWorkTime, sizeof(float) * 2 * B);
    qsd::releaseZeroed(mTailSpectra, sizeof(float) * spectraFloats());
    delete[] mFramePos;
    delete[] mNewest;
    delete[] mTailDirty;
    vDSP_destroy_fftsetup(mFFTSetup);
}

void QSDFIRFilter<float>::clear() {
    // Histories that nothing was written into since they were zeroed are not cleared again.
    const bool written = !mZeroed;
    mZeroed = true;
    if (!mPartition) {
        const std::size_t size = std::size_t(length()) + mMaxFrames;
        if (written)
            for (std::uint32_t c = 0; c < mNumCh; ++c) std::memset(mHistory[c], 0, sizeof(float) * size);
        return;
    }
    const std::size_t B = mPartition;
    for (std::uint32_t c = 0; c < mNumCh; ++c) {
        if (written) {
            std::memset(mFrames[c], 0, sizeof(float) * 2 * B);
            std::memset(mSpectra[c], 0, sizeof(float) * spectraFloats());
            std::memset(mTailOut[c], 0, sizeof(float) * B);
        }
        mFramePos[c] = 0;
        mNewest[c] = 0;
        mTailDirty[c] = false;  // silence in, silence out: the zero tail is already right
    }
}

void QSDFIRFilter<float>::copyFilterState(const QSDFIRFilter& other) {
    QSDCheck("copyFilterState", other.mNumCh == mNumCh && other.length() == length() &&
                                    other.mMaxFrames == mMaxFrames && other.mPartition == mPartition);
    mZeroed = false;
    if (!mPartition) {
        const std::size_t size = std::size_t(length()) + mMaxFrames;
        for (std::uint32_t c = 0; c < mNumCh; ++c) std::memcpy(mHistory[c], other.mHistory[c], sizeof(float) * size);
        return;
    }
    // Only the input side is copied; the tail's pending outputs depend on this filter's own taps.
    const std::size_t B = mPartition;
    for (std::uint32_t c = 0; c < mNumCh; ++c) {
        std::memcpy(mFrames[c], other.mFrames[c], sizeof(float) * 2 * B);
        std::memcpy(mSpectra[c], other.mSpectra[c], sizeof(float) * mTailParts * 2 * B);
        mFramePos[c] = other.mFramePos[c];
        mNewest[c] = other.mNewest[c];
        mTailDirty[c] = true;
    }
}

void QSDFIRFilter<float>::setCoefs(const QSDFIRCoef<float>& coefs) {
    mCoef.copyFrom(coefs);
    coefsChanged();
}

void QSDFIRFilter<float>::coefsChanged() {
    if (!mPartition) return;
    const std::uint32_t B = mPartition;
    // Forward transforms give twice the DFT and the inverse is unscaled: the product of two
    // spectra comes back 4 * 2B times too large, which is folded into the taps' spectra here.
    const float scale = 1.0f / (8.0f * float(B));
    for (std::uint32_t p = 0; p < mTailParts; ++p) {
        const float* taps = mCoef.mCoefs + std::size_t(p + 1) * B;
        for (std::uint32_t i = 0; i < B; ++i) mWorkTime[i] = taps[i] * scale;
        std::memset(mWorkTime + B, 0, sizeof(float) * B);
        float* spectrum = mTailSpectra + std::size_t(p) * 2 * B;
        DSPSplitComplex z = {spectrum, spectrum + B};
        vDSP_ctoz(reinterpret_cast<const DSPComplex*>(mWorkTime), 2, &z, 1, B);
        vDSP_fft_zrip(mFFTSetup, &z, 1, mLog2FFT, kFFTDirection_Forward);
    }
    for (std::uint32_t c = 0; c < mNumCh; ++c) mTailDirty[c] = true;
}

void QSDFIRFilter<float>::filter(std::uint32_t channel, const float* in, float* out, std::uint32_t n) {
    if (!QSDCheck("filter", channel < mNumCh && n <= mMaxFrames)) return;
    if (n == 0) return;
    mZeroed = false;
    if (mPartition)
        filterPartitioned(channel, in, out, n);
    else
        filterDirect(channel, in, out, n);
}

void QSDFIRFilter<float>::filterDirect(std::uint32_t channel, const float* in, float* out, std::uint32_t n) {
    const std::uint32_t len = length();
    float* hist = mHistory[channel];
    std::memcpy(hist + len, in, sizeof(float) * n);
    // Output k needs inputs k - (len - 1) .. k, that is hist[k + 1 .. k + len]; the taps are read
    // backwards (negative stride from the last one), which turns the correlation into a convolution.
    vDSP_conv(hist + 1, 1, mCoef.mCoefs + (len - 1), -1, mScratch, 1, n, len);
    std::memmove(hist, hist + n, sizeof(float) * len);
    std::memcpy(out, mScratch, sizeof(float) * n);
}

// Output frame f receives, from every tail partition p >= 1, the last B points of the circular
// convolution of the window [frame f-p-1, frame f-p] with that partition's taps (overlap-save).
// All those windows are complete when frame f starts, so the tail costs no latency.
void QSDFIRFilter<float>::computeTail(std::uint32_t channel) {
    const std::uint32_t B = mPartition;
    float* accR = mWorkReal;
    float* accI = mWorkImag;
    std::memset(accR, 0, sizeof(float) * B);
    std::memset(accI, 0, sizeof(float) * B);
    for (std::uint32_t p = 0; p < mTailParts; ++p) {
        const std::uint32_t slot = (mNewest[channel] + mTailParts - p) % mTailParts;
        const float* xr = mSpectra[channel] + std::size_t(slot) * 2 * B;
        const float* hr = mTailSpectra + std::size_t(p) * 2 * B;
        qsd::dispatchKernel(multiplyAccumulateSpectrum, xr, hr, accR, accI, B);
    }
    DSPSplitComplex z = {accR, accI};
    vDSP_fft_zrip(mFFTSetup, &z, 1, mLog2FFT, kFFTDirection_Inverse);
    vDSP_ztoc(&z, 1, reinterpret_cast<DSPComplex*>(mWorkTime), 2, B);
    std::memcpy(mTailOut[channel], mWorkTime + B, sizeof(float) * B);
    mTailDirty[channel] = false;
}

void QSDFIRFilter<float>::completeFrame(std::uint32_t channel) {
    // Transform the window [previous, current] into the ring, then the tail's outputs for the next frame.
    const std::uint32_t B = mPartition;
    float* frames = mFrames[channel];
    const std::uint32_t newest = (mNewest[channel] + 1) % mTailParts;
    mNewest[channel] = newest;
    float* spectrum = mSpectra[channel] + std::size_t(newest) * 2 * B;
    DSPSplitComplex z = {spectrum, spectrum + B};
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(frames), 2, &z, 1, B);
    vDSP_fft_zrip(mFFTSetup, &z, 1, mLog2FFT, kFFTDirection_Forward);
    std::memcpy(frames, frames + B, sizeof(float) * B);
    computeTail(channel);
}

void QSDFIRFilter<float>::filterPartitioned(std::uint32_t channel, const float* in, float* out, std::uint32_t n) {
    const std::uint32_t B = mPartition;
    if (mTailDirty[channel]) computeTail(channel);
    float* frames = mFrames[channel];  // [previous frame | current frame]
    const float* tail = mTailOut[channel];
    std::uint32_t pos = mFramePos[channel];
    std::uint32_t done = 0;
    while (done < n) {
        const std::uint32_t m = std::min(n - done, B - pos);
        std::memcpy(frames + B + pos, in + done, sizeof(float) * m);
        // The first B taps directly: output i of the frame needs frames[B + i - (B-1) .. B + i].
        vDSP_conv(frames + pos + 1, 1, mCoef.mCoefs + (B - 1), -1, out + done, 1, m, B);
        addTail(out + done, tail + pos, m);
        pos += m;
        done += m;
        if (pos == B) {
            completeFrame(channel);
            pos = 0;
        }
    }
    mFramePos[channel] = pos;
}

void QSDFIRFilter<float>::filterPair(const float* in0, const float* in1, float* out0, float* out1, std::uint32_t n) {
    if (!QSDCheck("filterPair", mNumCh >= 2 && n <= mMaxFrames)) return;
    if (n == 0) return;
    // The pair runs its direct heads in one call where both channels stand at the same place in
    // their frames (they do whenever both are always filtered together).
    if (!mPartition || mFramePos[0] != mFramePos[1]) {
        filter(0, in0, out0, n);
        filter(1, in1, out1, n);
        return;
    }
    mZeroed = false;
    const std::uint32_t B = mPartition;
    for (std::uint32_t c = 0; c < 2; ++c)
        if (mTailDirty[c]) computeTail(c);
    float* frames0 = mFrames[0];
    float* frames1 = mFrames[1];
    std::uint32_t pos = mFramePos[0];
    std::uint32_t done = 0;
    while (done < n) {
        const std::uint32_t m = std::min(n - done, B - pos);
        std::memcpy(frames0 + B + pos, in0 + done, sizeof(float) * m);
        std::memcpy(frames1 + B + pos, in1 + done, sizeof(float) * m);
        qsd::convolvePair(frames0 + pos + 1, frames1 + pos + 1, mCoef.mCoefs + (B - 1), -1, out0 + done, out1 + done, m,
                          B);
        addTail(out0 + done, mTailOut[0] + pos, m);
        addTail(out1 + done, mTailOut[1] + pos, m);
        pos += m;
        done += m;
        if (pos == B) {
            completeFrame(0);
            completeFrame(1);
            pos = 0;
        }
    }
    mFramePos[0] = mFramePos[1] = pos;
}
