// Planar multichannel block: one contiguous array per channel. An owning buffer gets its arrays
// from `alloc` (zeroed by the system: see QSDZeroedArray.h); a buffer whose mMaxFrames is 0 is a view whose channel
// pointers are set by its owner to arrays that belong to someone else (a scratch array, the host's output buffers).
//
// Threads: construction, `alloc` and `dealloc` run in the owner's init/cleanup (they allocate);
// `clear`, `fill`, `zeroNonFinite`, `boundMagnitude` and `copyFromABL` may run on the render thread and never allocate.
#pragma once
#include <QSDCheck.h>
#include <Accelerate/Accelerate.h>

#include "QSDZeroedArray.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

template <typename T>
struct QSDAudioBuffer {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

    std::uint32_t mNumCh = 0;
    std::uint32_t mMaxFrames = 0;  // 0: a view that owns no channel arrays
    T** mData = nullptr;           // mNumCh channel pointers

    // Step one of making a buffer: the pointer array, no channel arrays yet (a view until `alloc`).
    explicit QSDAudioBuffer(std::uint32_t numCh) : mNumCh(numCh), mData(new T*[numCh > 0 ? numCh : 1]()) {}
    ~QSDAudioBuffer() { dealloc(); }
    // An owning buffer in one step: both steps above, for an owner's init.
    static std::unique_ptr<QSDAudioBuffer> makeOwning(std::uint32_t numCh, std::uint32_t maxFrames) {
        auto buffer = std::make_unique<QSDAudioBuffer>(numCh);
        buffer->alloc(maxFrames);
        return buffer;
    }
    QSDAudioBuffer(const QSDAudioBuffer&) = delete;
    QSDAudioBuffer& operator=(const QSDAudioBuffer&) = delete;

    // Gives every channel a zeroed array of maxFrames samples. Arrays this buffer allocated before
    // are released first so a repeated call does not leak.
    void alloc(std::uint32_t maxFrames) {
        QSDCheck("alloc", mData != nullptr);
        releaseChannels();
        if (maxFrames == 0) return;  // nothing to own: the buffer stays a view
        // Owning, with no foreign pointers left, before the first array is made: when a later one
        // cannot be made, the destructor (or the next alloc) frees those already made.
        std::fill_n(mData, mNumCh, nullptr);
        mMaxFrames = maxFrames;
        for (std::uint32_t c = 0; c < mNumCh; ++c)
            mData[c] = static_cast<T*>(qsd::allocateZeroed(sizeof(T) * std::size_t(maxFrames)));
    }

    // Frees the channel arrays when owned, always the pointer array. Safe to call twice; the
    // destructor calls it too.
    void dealloc() {
        releaseChannels();
        delete[] mData;
        mData = nullptr;
    }

    // Zeroes every owned sample; a view is left untouched (its arrays are not ours to clear).
    void clear() {
        if (mMaxFrames == 0 || mNumCh == 0) return;
        for (std::uint32_t c = 0; c < mNumCh; ++c) std::memset(mData[c], 0, sizeof(T) * mMaxFrames);
    }

    // Replaces every NaN or infinite sample among the first n frames of every channel by 0: what a
    // processor does to its input copy so that one bad sample cannot stay in its filter states.
    void zeroNonFinite(std::uint32_t n) {
        for (std::uint32_t c = 0; c < mNumCh; ++c) {
            T* x = mData[c];
            // Without a branch, so the loop runs on whole vectors.
            for (std::uint32_t i = 0; i < n; ++i) x[i] = std::isfinite(x[i]) ? x[i] : T(0);
        }
    }

    // Clamps the first n frames of every channel to [-bound, bound]: what a processor does to its
    // input copy where a level far above full scale could overflow its arithmetic (single-precision
    // FFT sums, squares) into infinity. Samples within the bound are left exactly as they are.
    void boundMagnitude(std::uint32_t n, T bound) {
        for (std::uint32_t c = 0; c < mNumCh; ++c) {
            T* x = mData[c];
            for (std::uint32_t i = 0; i < n; ++i) x[i] = std::clamp(x[i], -bound, bound);
        }
    }

    // Copies n frames from `source` (either precision), converting samples. Channels: equal counts
    // channel by channel; a one-channel source into every channel; otherwise the common channels.
    template <typename U>
    void fill(const QSDAudioBuffer<U>& source, std::uint32_t n) {
        if (!QSDCheck("fill", mMaxFrames == 0 || n <= mMaxFrames) ||
            !QSDCheck("fill", source.mMaxFrames == 0 || n <= source.mMaxFrames))
            return;
        if (source.mNumCh == mNumCh) {
            for (std::uint32_t c = 0; c < mNumCh; ++c) convert(source.mData[c], mData[c], n);
        } else if (source.mNumCh == 1) {
            for (std::uint32_t c = 0; c < mNumCh; ++c) convert(source.mData[0], mData[c], n);
        } else {
            const std::uint32_t common = source.mNumCh < mNumCh ? source.mNumCh : mNumCh;
            for (std::uint32_t c = 0; c < common; ++c) convert(source.mData[c], mData[c], n);
        }
    }

    template <typename U>
    void fill(const QSDAudioBuffer<U>* source, std::uint32_t n) {
        fill(*source, n);
    }

    // Copies n frames of a host buffer list of 32-bit float samples into the planes: one interleaved
    // buffer of mNumCh channels, or mNumCh mono buffers. The list type is a template parameter so the
    // library does not depend on the plug-in API headers; any type with the AudioBufferList layout
    // (mNumberBuffers, mBuffers[i].mNumberChannels, mBuffers[i].mData) works.
    template <typename BufferList>
    void copyFromABL(const BufferList* audioBufferList, std::uint32_t n) {
        static_assert(std::is_same_v<T, float>, "host buffers carry 32-bit float samples");
        if (!QSDCheck("copyFromABL", mMaxFrames > 0) || !QSDCheck("copyFromABL", n <= mMaxFrames)) return;
        if (audioBufferList->mNumberBuffers == 1) {
            if (!QSDCheck("copyFromABL", audioBufferList->mBuffers[0].mNumberChannels == mNumCh)) return;
            const float* src = static_cast<const float*>(audioBufferList->mBuffers[0].mData);
            if (mNumCh == 1) {
                std::memcpy(mData[0], src, sizeof(float) * n);
            } else {
                // De-interleave as a strided copy: adding zero with the channel count as stride.
                const float zero = 0.0f;
                for (std::uint32_t c = 0; c < mNumCh; ++c) vDSP_vsadd(src + c, mNumCh, &zero, mData[c], 1, n);
            }
            return;
        }
        if (!QSDCheck("copyFromABL", audioBufferList->mNumberBuffers == mNumCh)) return;
        for (std::uint32_t ch = 0; ch < mNumCh; ++ch) {
            if (!QSDCheck("copyFromABL", audioBufferList->mBuffers[ch].mNumberChannels == 1)) return;
            std::memcpy(mData[ch], audioBufferList->mBuffers[ch].mData, sizeof(float) * n);
        }
    }

private:
    // Short blocks convert in place of a library call, which would cost more than the conversions.
    static constexpr std::uint32_t kInlineConversion = 64;
    static void convert(const float* src, double* dst, std::uint32_t n) {
        if (n > kInlineConversion) return vDSP_vspdp(src, 1, dst, 1, n);
        for (std::uint32_t i = 0; i < n; ++i) dst[i] = double(src[i]);
    }
    static void convert(const double* src, float* dst, std::uint32_t n) {
        if (n > kInlineConversion) return vDSP_vdpsp(src, 1, dst, 1, n);
        for (std::uint32_t i = 0; i < n; ++i) dst[i] = float(src[i]);
    }
    static void convert(const T* src, T* dst, std::uint32_t n) {
        if (src != dst) std::memcpy(dst, src, sizeof(T) * n);
    }

    void releaseChannels() {
        if (mMaxFrames != 0 && mData != nullptr) {
            for (std::uint32_t c = 0; c < mNumCh; ++c) {
                qsd::releaseZeroed(mData[c], sizeof(T) * std::size_t(mMaxFrames));
                mData[c] = nullptr;
            }
        }
        mMaxFrames = 0;
    }
};
