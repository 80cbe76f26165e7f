// Running peak analyser: for a run of samples, the largest magnitude of every window of W
// consecutive samples starting at each position. The look-ahead limiters use it as their peak
// detector.
//
//   QSDConsecMaxMag<double> peak(maxFrames, largestWindow);
//   peak.analyze(detector, lookAhead, n);   // detector holds n + lookAhead - 1 samples
//   peak.mOutput[i]                         // max |detector[i .. i + lookAhead - 1]|
//
// It keeps a queue of the window's candidates, each larger than every later one: a new magnitude
// drops the candidates it outgrows, and the oldest leaves when it falls out of the window. Every
// sample enters and leaves the queue once, so a window costs the same however the signal moves (a
// rescan of the window whenever its maximum left, on a decaying envelope at every sample, cost W).
//
// analyze starts afresh at every call. A caller whose windows move on from call to call by the
// samples it appends can instead keep the queue: start(W) and take the first W - 1 samples once,
// then slide(newest, n) with only the n samples entering, which costs n rather than n + W.
//
// The same queue also serves a shorter window ending at the same sample (start(W, shorter)): its
// candidates are the queue's own from its first one inside that window on, so slide can write both
// windows' maxima in one pass, as two queues of their own would give them.
//
// A NaN never enters the queue, so it is never taken as a window's maximum; a window of NaNs alone
// reads 0.
//
// A caller that only cares about maxima from some level up (a limiter's, below which its target is
// 0 anyway) takes the floored analyser (kFloored, the level given at construction; an unfloored
// one pays nothing for it): magnitudes below it never enter either, a window with
// none at or above it reads 0, and while the queue is empty a run of samples all below the floor
// passes in one vector scan instead of sample by sample. Such a run leaves an empty queue exactly as
// it was (positions only tell the queue's own candidates apart), so a caller that found its next
// samples all below the floor (largestMagnitude) may leave them out.
//
// Threads: construction in the owner's init (allocates); analyze, start and slide on the render
// thread.
#pragma once
#include <QSDCheck.h>
#include <QSDZeroedArray.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

template <typename T, bool kFloored = false>
class QSDConsecMaxMag {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

public:
    QSDZeroedArray<T> mOutput;  // maxFrames results of the last analyze or slide
    std::uint32_t mMaxFrames = 0;

    // largestWindow: the longest window analyze or start will be given (maxFrames when 0); floor
    // (kFloored): the smallest magnitude that counts.
    explicit QSDConsecMaxMag(std::uint32_t maxFrames, std::uint32_t largestWindow = 0, T floor = 0)
        : mOutput(maxFrames > 0 ? maxFrames : 1),
          mMaxFrames(maxFrames),
          mCapacity(std::bit_ceil(std::max(largestWindow ? largestWindow : maxFrames, 1u))),
          mValues(mCapacity),
          mPositions(mCapacity),
          mFloor(floor > 0 ? floor : T(0)) {}
    QSDConsecMaxMag(const QSDConsecMaxMag&) = delete;
    QSDConsecMaxMag& operator=(const QSDConsecMaxMag&) = delete;

    // mOutput[i] = max |x[i + k]|, k = 0 .. window - 1, for i = 0 .. n - 1; reads x[0 .. n + window - 2].
    void analyze(const T* x, std::uint32_t window, std::uint32_t n) {
        if (!start(window) || !QSDCheck("analyze", n <= mMaxFrames) || n == 0) return;
        take(x, window - 1);
        if (!slide(x + window - 1, n)) std::fill(mOutput.get(), mOutput.get() + n, T(0));
    }

    // Empties the queue for windows of W samples and, when `shorter` is not 0, for windows of the
    // last `shorter` (<= W) of them as well; false (and nothing changes) when W is 0 or longer than
    // the largest window, or `shorter` longer than W.
    bool start(std::uint32_t window, std::uint32_t shorter = 0) {
        if (!QSDCheck("analyze", window >= 1 && window <= mCapacity && shorter <= window)) return false;
        mWindow = window;
        mShorter = shorter;
        mHead = mTail = mShortHead = 0;
        mPosition = 0;
        return true;
    }

    // Takes n samples into the window without writing results (any n).
    void take(const T* x, std::uint32_t n) {
        if (passesBelowFloor(x, n)) return;
        if (mShorter != 0)
            run<true, false>(x, n, nullptr);
        else
            run<false, false>(x, n, nullptr);
    }

    // Takes the n samples of `newest` into the window one by one; mOutput[i] = the largest magnitude
    // of the W samples taken last once newest[i] is in, and shortOutput[i] (when given; the queue
    // started with a shorter window) that of the shorter window's samples. Floored, false when
    // no window of the n had a magnitude at or above the floor: every maximum is 0, and neither
    // mOutput nor shortOutput is written (the caller takes the zeros as read); otherwise true.
    bool slide(const T* newest, std::uint32_t n, T* shortOutput = nullptr) {
        if (!QSDCheck("analyze", n <= mMaxFrames)) return true;
        if (passesBelowFloor(newest, n)) return false;
        if (mShorter != 0)
            run<true, true>(newest, n, shortOutput);
        else
            run<false, true>(newest, n, nullptr);
        return true;
    }

    // No candidate in the queue: every window so far read 0 (with a floor) or held only NaNs.
    bool empty() const { return mHead == mTail; }

    // The largest magnitude of x[0 .. n), and of y[0 .. n) too when given (0 for none; NaNs are
    // passed over).
    static T largestMagnitude(const T* x, std::uint32_t n, const T* y = nullptr) {
        return y ? scanMagnitudes<2>(x, y, n) : scanMagnitudes<1>(x, x, n);
    }

private:
    // largestMagnitude over one row (x) or two (x and y) in one loop, from running vector maxima of
    // the magnitudes as bits with the sign masked off, two per row (a NaN never replaces them).
    template <int kRows>
    static T scanMagnitudes(const T* x, const T* y, std::uint32_t n) {
        using Bits = std::conditional_t<sizeof(T) == 8, std::int64_t, std::int32_t>;
        typedef T Lanes __attribute__((vector_size(16)));
        typedef Bits Masks __attribute__((vector_size(16)));
        constexpr std::uint32_t kLanes = 16 / sizeof(T);
        const Masks magnitude = Masks{} + std::numeric_limits<Bits>::max();
        const auto raise = [&](Lanes& top, const T* from) {
            Masks v;
            std::memcpy(&v, from, sizeof v);
            const Lanes m = (Lanes)(v & magnitude);
            top = m > top ? m : top;
        };
        Lanes top0 = {}, top1 = {}, top2 = {}, top3 = {};
        std::uint32_t i = 0;
        for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
            raise(top0, x + i);
            raise(top1, x + i + kLanes);
            if constexpr (kRows == 2) {
                raise(top2, y + i);
                raise(top3, y + i + kLanes);
            }
        }
        top0 = top1 > top0 ? top1 : top0;
        if constexpr (kRows == 2) {
            top2 = top3 > top2 ? top3 : top2;
            top0 = top2 > top0 ? top2 : top0;
        }
        T top = 0;
        for (std::uint32_t l = 0; l < kLanes; ++l) top = top0[l] > top ? top0[l] : top;
        for (; i < n; ++i) {
            top = std::fabs(x[i]) > top ? std::fabs(x[i]) : top;
            if constexpr (kRows == 2) top = std::fabs(y[i]) > top ? std::fabs(y[i]) : top;
        }
        return top;
    }

    // Floored with the queue empty, n samples all below the floor (or NaN) leave the queue as it was.
    bool passesBelowFloor(const T* x, std::uint32_t n) const {
        return kFloored && empty() && largestMagnitude(x, n) < mFloor;
    }

    // Takes n samples into the queue, writing the maxima when kWrite. The queue's indices live in
    // locals for the loop (the positions array has their type, so the compiler would otherwise
    // reload them after every store).
    template <bool kShorter, bool kWrite>
    void run(const T* x, std::uint32_t n, T* shortOutput) {
        const std::uint32_t mask = mCapacity - 1;
        T* const values = mValues.get();
        std::uint32_t* const positions = mPositions.get();
        T* const output = mOutput.get();
        const std::uint32_t window = mWindow, shorter = mShorter;
        const T floor = mFloor;
        std::uint32_t head = mHead, tail = mTail, shortHead = mShortHead, position = mPosition;
        for (std::uint32_t i = 0; i < n; ++i) {
            // The oldest candidate leaves as the sample W places after it enters (unsigned distance:
            // wraps safely); at most W candidates then remain, as the capacity allows. Positions
            // differ by one from sample to sample, so at most one candidate leaves each window per
            // sample.
            if (head != tail && position - positions[head & mask] >= window) ++head;
            if (kShorter && shortHead != tail && position - positions[shortHead & mask] >= shorter) ++shortHead;
            const T m = std::fabs(x[i]);
            if (kFloored ? m >= floor : m == m) {  // never a NaN
                while (tail != head && values[(tail - 1) & mask] <= m) --tail;
                // A candidate of the shorter window outgrown: the new sample is its first one now
                // (unsigned distances from the head, which both indices never fall behind).
                if (kShorter && tail - head < shortHead - head) shortHead = tail;
                values[tail & mask] = m;
                positions[tail & mask] = position;
                ++tail;
            }
            ++position;
            if (kWrite) {
                output[i] = head != tail ? values[head & mask] : T(0);
                if (kShorter && shortOutput) shortOutput[i] = shortHead != tail ? values[shortHead & mask] : T(0);
            }
        }
        mHead = head, mTail = tail, mShortHead = shortHead, mPosition = position;
    }

    std::uint32_t mCapacity;
    QSDZeroedArray<T> mValues;
    QSDZeroedArray<std::uint32_t> mPositions;
    std::uint32_t mWindow = 1;
    std::uint32_t mShorter = 0;          // the shorter window (0: none)
    std::uint32_t mHead = 0, mTail = 0;  // the queue is [head, tail), indices taken modulo the capacity
    std::uint32_t mShortHead = 0;        // the shorter window's first candidate, in [head, tail]
    std::uint32_t mPosition = 0;         // samples entered since start
    T mFloor = 0;                        // magnitudes below it never enter
};
