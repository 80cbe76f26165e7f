// Running maximum: for a run of samples, the largest value of every window of W consecutive
// samples. The current maximum and its place in the window are kept, so the window is rescanned
// only when its maximum leaves it (about one comparison per sample on a decaying envelope).
//
// Threads: construction in the owner's init (allocates); analyze on the render thread.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDCheck.h>

#include <cstdint>
#include <type_traits>

template <typename T>
class QSDConsecMax {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

public:
    T* mOutput = nullptr;   // maxFrames results of the last analyze
    T mMax = T(0);          // current maximum
    std::int32_t mPos = 0;  // its index relative to the start of the current window
    std::uint32_t mMaxFrames = 0;

    explicit QSDConsecMax(std::uint32_t maxFrames)
        : mOutput(new T[maxFrames > 0 ? maxFrames : 1]()), mMaxFrames(maxFrames) {}
    ~QSDConsecMax() { delete[] mOutput; }
    QSDConsecMax(const QSDConsecMax&) = delete;
    QSDConsecMax& operator=(const QSDConsecMax&) = delete;

    // mOutput[i] = max(input[i .. i + window - 1]) for i = 0..n-1; input holds n + window - 1 samples.
    // Nothing carries over from one call to the next.
    void analyze(const T* input, std::uint32_t window, std::uint32_t n) {
        mPos = 0;
        analyzeNext(input, window, n);
    }

    // The same for the run that follows the last call's by that call's n samples (input[0 ..
    // window - 2] are the last call's input[n ..]), with the same window: the maximum the last call
    // ended with carries on instead of a rescan of the first window. Only a window's largest value
    // is found, so the results are those analyze gives.
    void analyzeNext(const T* input, std::uint32_t window, std::uint32_t n) {
        if (!QSDCheck("analyze", window >= 1) || !QSDCheck("analyze", n <= mMaxFrames)) return;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (mPos > 0) {
                --mPos;
                const T entering = input[i + window - 1];
                if (entering > mMax) {
                    mMax = entering;
                    mPos = static_cast<std::int32_t>(window) - 1;
                }
            } else {
                vDSP_Length index = 0;
                if constexpr (std::is_same_v<T, float>)
                    vDSP_maxvi(input + i, 1, &mMax, &index, window);
                else
                    vDSP_maxviD(input + i, 1, &mMax, &index, window);
                mPos = static_cast<std::int32_t>(index);
            }
            mOutput[i] = mMax;
        }
    }
};
