// A look-ahead limiter's delay line: a few channels that always move on together by the same block,
// each block written in place after the L samples before it, so the block delayed by L and the
// window before it are plain reads:
//
//   line.begin(n);                      // room for the next n samples of every channel
//   write line.block(c)[0 .. n)         // the block, in place
//   line.delayed(c)[0 .. n)             // that block delayed by L
//   line.delayed(c)[0 .. L + n)         // the L samples before the block, then the block itself
//
// The channels share one position, so a block costs one add and one wrap check whatever the count of
// channels; each channel is a mirrored ring (its storage mapped twice, back to back), so the window
// and the block are contiguous across the ring's end and nothing is ever moved.
//
// Threads: init on the owner's init thread (it allocates and maps memory); clear on the thread that
// resets the owner; begin and the reads on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDCircularBuffer.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

class QSDDorrelLookAheadLine {
public:
    // channels rings for a delay of L and blocks of up to maxFrames; throws std::bad_alloc when a
    // ring cannot be made. Every sample starts at 0.
    void init(std::uint32_t channels, std::uint32_t delay, std::uint32_t maxFrames) {
        // The rings' memory and its listing come from a line of the same shape whose own positions
        // go unused.
        mRings = std::make_unique<QSDCircularBuffer<double>>(channels, delay + maxFrames, false);
        if (!mRings->init()) throw std::bad_alloc();
        mDelay = delay;
        mBases = std::make_unique<double*[]>(channels > 0 ? channels : 1);
        for (std::uint32_t c = 0; c < channels; ++c) mBases[c] = static_cast<double*>(mRings->mRings[c].buffer);
        mRingFrames = channels > 0 ? mRings->mRings[0].length / std::uint32_t(sizeof(double)) : 0;
        mStart = mPending = 0;
    }
    void cleanup() {
        mBases.reset();
        mRings.reset();
    }
    // The L samples before the next block are zero again.
    void clear() {
        mStart = mPending = 0;
        for (std::uint32_t c = 0; c < channels(); ++c) std::memset(mBases[c], 0, sizeof(double) * mDelay);
    }
    // Moves on past the block begun last and makes room for the next n (at most maxFrames).
    void begin(std::uint32_t n) {
        mStart += mPending;
        if (mStart >= mRingFrames) mStart -= mRingFrames;
        mPending = n;
    }
    // Channel c's block begun last, where it is written.
    double* block(std::uint32_t c) const { return mBases[c] + mStart + mDelay; }
    // The same block delayed by L: the L samples before it, then the block.
    const double* delayed(std::uint32_t c) const { return mBases[c] + mStart; }
    std::uint32_t channels() const { return mRings ? mRings->mNumCh : 0; }

private:
    std::unique_ptr<QSDCircularBuffer<double>> mRings;
    std::unique_ptr<double*[]> mBases;  // each ring's first mapping
    std::uint32_t mDelay = 0;
    std::uint32_t mRingFrames = 0;  // a ring's length; the window and block fit in it
    std::uint32_t mStart = 0;       // where the window before the block begun last starts
    std::uint32_t mPending = 0;     // that block's length
};
