// A delay line of PX9's stages: per channel a mirrored ring, owned by a QSDCircularBuffer (which
// makes it, fails the owner's init when it cannot, and lists its memory), through which the line
// moves by itself with one write position for all channels. A block costs its copy and one
// position step for the whole line, where the rings' own fill-and-tap path keeps counts and taps
// ring by ring, which a render call of a few frames pays in full each time. Because the rings are
// mirrored, the last `length` frames of a channel, its newest block of n last, are one contiguous
// run, and channel c's newest block delayed by D frames (D <= length - n) is a plain read:
//
//   line.write(x, n);                                   // or line.advance(n) and write block(c)
//   const double* delayed = line.delayed(c, D);
//
// Threads: init and cleanup in the owner's init/cleanup (they allocate and map memory); clear,
// write and advance on the render thread (or with it held off), where they only copy.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDCheck.h>
#include <QSDCircularBuffer.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

class QSDPX9Line {
public:
    // length: the frames a read may span, newest block included (the longest delay read plus the
    // largest block). Starts all zeros. Throws std::bad_alloc when a ring cannot be made.
    void init(std::uint32_t channels, std::uint32_t length) {
        cleanup();
        auto rings = std::make_unique<QSDCircularBuffer<double>>(channels, length, false);
        if (!rings->init()) throw std::bad_alloc();
        mBase = std::make_unique<double*[]>(channels > 0 ? channels : 1);
        for (std::uint32_t c = 0; c < channels; ++c) mBase[c] = static_cast<double*>(rings->mRings[c].buffer);
        // Every ring is the same page-rounded size: the whole of it is the line's.
        mRingFrames = channels > 0 ? rings->mRings[0].length / std::uint32_t(sizeof(double)) : 0;
        mRings = std::move(rings);
        mNumCh = channels;
        mLength = length;
        mBlock = mNext = 0;
        mView = length;  // an empty first block: all the zeros are behind it
    }

    void cleanup() {
        mRings.reset();
        mBase.reset();
        mNumCh = mLength = mRingFrames = mBlock = mNext = mView = 0;
    }

    // Back to all zeros, as after init.
    void clear() {
        for (std::uint32_t c = 0; c < mNumCh; ++c) std::memset(mBase[c], 0, sizeof(double) * mRingFrames);
        mBlock = mNext = 0;
        mView = mLength;
    }

    // Appends n frames to every channel from x's channels (a one-channel x feeds every channel;
    // other counts are a contract failure and leave the line as it is).
    void write(const QSDAudioBuffer<double>& x, std::uint32_t n) {
        if (!QSDCheck("write", x.mNumCh == mNumCh || x.mNumCh == 1)) return;
        advance(n);
        for (std::uint32_t c = 0; c < mNumCh; ++c)
            std::memcpy(mBase[c] + mView, x.mData[x.mNumCh == 1 ? 0 : c], sizeof(double) * n);
    }

    // Appends n frames to every channel without writing them: the caller fills block(c).
    void advance(std::uint32_t n) {
        if (!QSDCheck("advance", n <= mLength)) return;
        mBlock = mNext;
        mNext = mBlock + n >= mRingFrames ? mBlock + n - mRingFrames : mBlock + n;
        // The view in which the length - n frames before the block and the block itself are one
        // run: the first, unless the run would start before it; then the mirror.
        mView = mBlock + n >= mLength ? mBlock : mBlock + mRingFrames;
    }

    // Channel c's newest block; the frames before it are the past, readable down to length - n
    // frames behind it.
    double* block(std::uint32_t c) const { return mBase[c] + mView; }
    // Channel c's newest block delayed by D frames (D <= length - n).
    double* delayed(std::uint32_t c, std::uint32_t D) const { return mBase[c] + mView - D; }
    std::uint32_t length() const { return mLength; }

private:
    std::unique_ptr<QSDCircularBuffer<double>> mRings;  // the memory only: its own positions are unused
    std::unique_ptr<double*[]> mBase;                   // per channel: the ring's first view
    std::uint32_t mNumCh = 0;
    std::uint32_t mLength = 0;
    std::uint32_t mRingFrames = 0;  // frames in one view of a ring: at least mLength
    std::uint32_t mBlock = 0;       // where the newest block starts, in [0, mRingFrames)
    std::uint32_t mNext = 0;        // where the next block goes
    std::uint32_t mView = 0;        // mBlock, or mBlock + mRingFrames in the mirror
};
