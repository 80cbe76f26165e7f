// Delay line: one ring per channel into which each block is appended, with a tap per channel that
// says where the block just written lies in the ring's readable region. Because the rings are
// mirrored, any delay up to the line's length is a plain contiguous read from the tap:
//
//   line.fillAndTap(&block, n, true);                        // prefilled line, consume set
//   const T* delayed = line.delayed(c, D);                    // block c delayed by D samples
//
// valid for 0 <= D <= length - n. Size a line as max frames + the largest delay + the reach of the
// interpolator that reads it.
//
// Threads: construction, init and destruction in the owner's init/cleanup (they allocate and map
// memory); clear on the thread that resets the owner; the fill/consume calls on the render thread,
// where they only copy.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDCheck.h>
#include <QSDZeroedMemory.h>
#include <TPCircularBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

template <typename T>
class QSDCircularBuffer {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

public:
    std::uint32_t mNumCh = 0;
    std::uint32_t mLength = 0;                     // frames asked of each ring: the most a ring ever holds
    std::uint32_t mFramesAvailable = 0;            // frames held after the last operation
    std::unique_ptr<std::uint32_t[]> mTapOffsets;  // per channel: index from the tap of the block written last
    std::unique_ptr<T*[]> mTaps;                   // per channel: the oldest held frame; null when empty
    std::unique_ptr<TPCircularBuffer[]> mRings;
    bool mPrefill = false;  // a cleared line holds mLength zero frames instead of nothing

    QSDCircularBuffer(std::uint32_t channels, std::uint32_t length, bool prefill)
        : mNumCh(channels), mLength(length), mPrefill(prefill) {
        const std::uint32_t slots = channels > 0 ? channels : 1;
        mTapOffsets = std::make_unique<std::uint32_t[]>(slots);
        mTaps = std::make_unique<T*[]>(slots);
        mRings = std::make_unique<TPCircularBuffer[]>(slots);
    }
    ~QSDCircularBuffer() {
        for (std::uint32_t c = 0; c < mRingsReady; ++c) {
            QSDZeroedMemory::noteReleased(mRings[c].buffer);
            TPCircularBufferCleanup(&mRings[c]);
        }
    }
    QSDCircularBuffer(const QSDCircularBuffer&) = delete;
    QSDCircularBuffer& operator=(const QSDCircularBuffer&) = delete;

    // Channel c's block written last, delayed by D frames (D = 0: the block itself; the frames
    // before it are the past, readable down to the line's oldest held frame).
    T* delayed(std::uint32_t c, std::uint32_t D) const { return mTaps[c] + mTapOffsets[c] - D; }

    // Creates the rings in channel order, then clears. False at the first ring that cannot be
    // created (the rest are left uncreated and nothing is cleared).
    // Built inside an instance's set-up that lists its memory (QSDZeroedMemory), the rings' pages
    // stay absent until the instance is made ready to play, so an idle instance never pays for them.
    bool init() {
        const bool listed = QSDZeroedMemory::collecting();
        const std::uint32_t written = mRingsReady;  // rings an earlier call made (and may have cleared)
        for (std::uint32_t c = mRingsReady; c < mNumCh; ++c) {
            const std::uint32_t bytes = mLength * static_cast<std::uint32_t>(sizeof(T));
            if (!(listed ? TPCircularBufferInitUnpopulated(&mRings[c], bytes)
                         : TPCircularBufferInit(&mRings[c], bytes)))
                return false;
            mRingsReady = c + 1;
            if (listed) QSDZeroedMemory::noteAllocated(mRings[c].buffer, 2 * std::size_t{mRings[c].length});
        }
        // A ring made by this call is all zeros: a prefilled line only moves its head there.
        for (std::uint32_t c = 0; c < mRingsReady; ++c) {
            TPCircularBufferClear(&mRings[c]);
            if (!mPrefill) continue;
            if (c < written)
                appendZeros(c, mLength);
            else if (writePosition(c, mLength))
                TPCircularBufferProduce(&mRings[c], mLength * static_cast<std::uint32_t>(sizeof(T)));
        }
        mFramesAvailable = mPrefill && mRingsReady > 0 ? mLength : 0;
        return true;
    }

    // Empties every ring; a prefilled line then holds mLength zeros. Taps are left as they are.
    void clear() {
        for (std::uint32_t c = 0; c < mRingsReady; ++c) {
            TPCircularBufferClear(&mRings[c]);
            if (mPrefill) appendZeros(c, mLength);
        }
        mFramesAvailable = mPrefill && mRingsReady > 0 ? mLength : 0;
    }

    // Appends n frames per ring from `buffer` and sets the taps; with consume the n oldest frames
    // are dropped first. Channels: equal counts one to one; a one-channel source feeds every ring;
    // any other combination does nothing at all.
    void fillAndTap(const QSDAudioBuffer<T>* buffer, std::uint32_t n, bool consume) {
        const bool mono = buffer->mNumCh == 1;
        if (buffer->mNumCh != mNumCh && !mono) return;
        for (std::uint32_t c = 0; c < mRingsReady; ++c) appendAndTap(c, buffer->mData[mono ? 0 : c], n, consume);
    }

    // The same for one ring, fed from a plain array.
    void fillAndTap(const T* samples, std::uint32_t n, std::uint32_t channel, bool consume) {
        if (!QSDCheck("fillAndTap", channel < mNumCh)) return;
        if (channel < mRingsReady) appendAndTap(channel, samples, n, consume);
    }

    // The same with n zero frames per ring.
    void fillWithZerosAndTap(std::uint32_t n, bool consume) {
        for (std::uint32_t c = 0; c < mRingsReady; ++c) appendAndTap(c, nullptr, n, consume);
    }

    // Writing a block in place instead of handing over a copy: where each ring takes the next n
    // frames into spaces[c], the n oldest frames being dropped when they are taken. True when every
    // ring can take them so (it holds at least n frames and no more than its length); false: spaces
    // left as they are, and the block goes in by a fill call. Frames written there are the line's
    // only once takeWrittenAndTap(n) follows, with nothing else done to the line in between; they
    // may land on the n oldest frames, so those are not to be read meanwhile.
    bool writeSpaces(T** spaces, std::uint32_t n) {
        if (n == 0 || mRingsReady == 0) return false;
        for (std::uint32_t c = 0; c < mRingsReady; ++c)
            if (!slides(mRings[c], n)) return false;
        for (std::uint32_t c = 0; c < mRingsReady; ++c) spaces[c] = headOf(mRings[c]);
        return true;
    }

    // Takes the n frames written at writeSpaces as each ring's block, drops the n oldest and sets
    // the taps, as fillAndTap(.., n, true) with those frames would.
    void takeWrittenAndTap(std::uint32_t n) {
        for (std::uint32_t c = 0; c < mRingsReady; ++c)
            if (!QSDCheck("takeWrittenAndTap", slide(c, headOf(mRings[c]), n))) return;
    }

    // Appends n zeros to each ring that has room for them; nothing dropped, taps not set.
    void fillWithZeros(std::uint32_t n) {
        for (std::uint32_t c = 0; c < mRingsReady; ++c) appendZeros(c, n);
        mFramesAvailable = heldFrames(0);
    }

    // Drops the n oldest frames of each ring (more than held is a contract failure of the ring);
    // the taps follow the read position, tap offsets are left as they are.
    void consume(std::uint32_t n) {
        for (std::uint32_t c = 0; c < mRingsReady; ++c) {
            TPCircularBufferConsume(&mRings[c], n * static_cast<std::uint32_t>(sizeof(T)));
            mTaps[c] = readPosition(c);
        }
        mFramesAvailable = heldFrames(0);
    }

private:
    std::uint32_t mRingsReady = 0;  // rings created by init, in channel order

    std::uint32_t heldFrames(std::uint32_t c) {
        if (c >= mRingsReady) return 0;
        std::uint32_t bytes = 0;
        TPCircularBufferTail(&mRings[c], &bytes);
        return bytes / static_cast<std::uint32_t>(sizeof(T));
    }
    T* readPosition(std::uint32_t c) {
        std::uint32_t bytes = 0;
        return static_cast<T*>(TPCircularBufferTail(&mRings[c], &bytes));
    }
    // Room is bounded by the length asked, not by the ring's page-rounded size, so a line behaves
    // the same whatever the page size.
    T* writePosition(std::uint32_t c, std::uint32_t n) {
        std::uint32_t freeBytes = 0;
        T* head = static_cast<T*>(TPCircularBufferHead(&mRings[c], &freeBytes));
        const std::uint32_t held = heldFrames(c);
        if (head == nullptr || held > mLength || n > mLength - held || n > freeBytes / sizeof(T)) return nullptr;
        return head;
    }
    void appendZeros(std::uint32_t c, std::uint32_t n) {
        if (n == 0) return;
        if (T* head = writePosition(c, n)) {
            std::memset(head, 0, sizeof(T) * n);
            TPCircularBufferProduce(&mRings[c], n * static_cast<std::uint32_t>(sizeof(T)));
        }
    }
    // Where the ring's next frames go.
    static T* headOf(TPCircularBuffer& ring) {
        return reinterpret_cast<T*>(static_cast<char*>(ring.buffer) + ring.head);
    }
    // Whether slide() can take n frames: the line holds at least n and no more than its length.
    bool slides(const TPCircularBuffer& ring, std::uint32_t n) const {
        const std::uint32_t held = static_cast<std::uint32_t>(ring.fillCount.load(std::memory_order_relaxed));
        const std::uint32_t bytes = n * static_cast<std::uint32_t>(sizeof(T));
        return n > 0 && held >= bytes && held <= mLength * static_cast<std::uint32_t>(sizeof(T));
    }
    // A line that holds at least n frames (and no more than its length) drops its n oldest and
    // appends n: the count it holds stays as it is. This call both drains and fills the ring, on one
    // thread, so the two ends move without the ring's atomic count (two locked instructions per
    // ring and block otherwise); positions, contents and taps come out as the consume-and-produce
    // path leaves them. False: that path is needed.
    // source at the head: the block was written in place (nothing to copy).
    bool slide(std::uint32_t c, const T* source, std::uint32_t n) {
        TPCircularBuffer& ring = mRings[c];
        if (!slides(ring, n)) return false;
        const std::uint32_t held = static_cast<std::uint32_t>(ring.fillCount.load(std::memory_order_relaxed));
        const std::uint32_t bytes = n * static_cast<std::uint32_t>(sizeof(T));
        T* head = headOf(ring);
        if (!source)
            std::memset(head, 0, bytes);
        else if (source != head)
            std::memcpy(head, source, bytes);
        const auto advance = [&ring, bytes](std::uint32_t at) {
            at += bytes;
            return at >= ring.length ? at - ring.length : at;
        };
        ring.tail = advance(ring.tail);
        ring.head = advance(ring.head);
        mTaps[c] = reinterpret_cast<T*>(static_cast<char*>(ring.buffer) + ring.tail);
        mFramesAvailable = held / static_cast<std::uint32_t>(sizeof(T));
        mTapOffsets[c] = mFramesAvailable - n;
        return true;
    }
    // source null: zeros.
    void appendAndTap(std::uint32_t c, const T* source, std::uint32_t n, bool consume) {
        if (consume && slide(c, source, n)) return;
        if (consume) TPCircularBufferConsume(&mRings[c], n * static_cast<std::uint32_t>(sizeof(T)));
        if (n > 0) {
            if (T* head = writePosition(c, n)) {
                if (source)
                    std::memcpy(head, source, sizeof(T) * n);
                else
                    std::memset(head, 0, sizeof(T) * n);
                TPCircularBufferProduce(&mRings[c], n * static_cast<std::uint32_t>(sizeof(T)));
            }
        }
        mTaps[c] = readPosition(c);
        mFramesAvailable = heldFrames(c);
        // A block that did not fit into a ring holding fewer than n frames leaves the tap at the
        // oldest frame rather than before the start of the ring.
        mTapOffsets[c] = mFramesAvailable >= n ? mFramesAvailable - n : 0;
    }
};
