// A delay line whose channels move on together by the same block: the engine's dry line, the
// limiters' look-ahead lines, PX9's stage lines. Each channel is a mirrored ring (its storage mapped
// twice, back to back) and all channels move on from one position, so a block costs one add and one
// wrap check whatever the channel count, and a delayed copy is a plain contiguous read:
//
//   line.advance(n);                                 // room for the next n frames
//   write line.block(c)[0 .. n)                      // the block, in place (or line.write(x, n))
//   const T* d = line.delayed(c, D);                 // that block delayed by D frames
//
// d[0 .. D + n) reaches from D frames before the block to its end, for D + n <= maxFrames +
// maxDelay (so a line may hold up to its whole length of past frames). The frames before the first
// block are zeros.
//
// Threads: init in the owner's init (it allocates and maps memory); clear on the thread that resets
// the owner; advance, write and the reads on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDCheck.h>
#include <QSDCircularBuffer.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

template <typename T>
class QSDBlockLine {
public:
    // channels rings for blocks of up to maxFrames read up to maxDelay frames late; throws
    // std::bad_alloc when a ring cannot be made.
    void init(std::uint32_t channels, std::uint32_t maxFrames, std::uint32_t maxDelay) {
        // The rings' memory, and its listing for the first touch, come from a ring line of that
        // size whose own positions go unused.
        auto rings = std::make_unique<QSDCircularBuffer<T>>(channels, maxFrames + maxDelay, false);
        if (!rings->init()) throw std::bad_alloc();
        mBase = std::make_unique<T*[]>(channels > 0 ? channels : 1);
        for (std::uint32_t c = 0; c < channels; ++c) mBase[c] = static_cast<T*>(rings->mRings[c].buffer);
        // Every ring is the same page-rounded size, all of it the line's.
        mRingFrames = channels > 0 ? rings->mRings[0].length / std::uint32_t(sizeof(T)) : 0;
        mRings = std::move(rings);
        mNumCh = channels;
        mBlock = mNext = 0;
    }

    void cleanup() {
        mBase.reset();
        mRings.reset();
        mNumCh = mRingFrames = mBlock = mNext = 0;
    }

    // Back to all zeros, as after init.
    void clear() {
        for (std::uint32_t c = 0; c < mNumCh; ++c) std::memset(mBase[c], 0, sizeof(T) * mRingFrames);
        mBlock = mNext = 0;
    }

    // Moves on by n frames (at most maxFrames): block(c) is now where they go.
    void advance(std::uint32_t n) {
        mBlock = mNext;
        mNext = mBlock + n >= mRingFrames ? mBlock + n - mRingFrames : mBlock + n;
    }

    // advance(n), then the block from x's channels (a one-channel x feeds every channel; other
    // counts are a contract failure and write nothing).
    void write(const QSDAudioBuffer<T>& x, std::uint32_t n) {
        advance(n);
        if (!QSDCheck("write", x.mNumCh == mNumCh || x.mNumCh == 1)) return;
        for (std::uint32_t c = 0; c < mNumCh; ++c) std::memcpy(block(c), x.mData[x.mNumCh == 1 ? 0 : c], sizeof(T) * n);
    }

    std::uint32_t channels() const { return mNumCh; }
    // Channel c's newest block.
    T* block(std::uint32_t c) const { return mBase[c] + mBlock; }
    // Channel c's newest block delayed by D frames: below the block's position the mirror half
    // holds the same frames, so the read never wraps.
    T* delayed(std::uint32_t c, std::uint32_t D) const {
        return mBase[c] + (mBlock >= D ? mBlock : mBlock + mRingFrames) - D;
    }
    // Channel c's newest block, in the view where the D frames before it are readable in front of
    // it (p[-D .. -1]).
    T* withPast(std::uint32_t c, std::uint32_t D) const { return delayed(c, D) + D; }

private:
    std::unique_ptr<QSDCircularBuffer<T>> mRings;  // the memory only
    std::unique_ptr<T*[]> mBase;                   // each ring's first mapping
    std::uint32_t mNumCh = 0;
    std::uint32_t mRingFrames = 0;
    std::uint32_t mBlock = 0;  // where the newest block starts
    std::uint32_t mNext = 0;   // where the next one will
};
