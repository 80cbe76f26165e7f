// Running peak analyser: for a run of samples, the largest magnitude of every window of W
// consecutive samples starting at each position. The current maximum and how long it stays inside
// the window are kept, so the window is rescanned only when its maximum leaves it (one comparison per
// sample otherwise). The look-ahead limiters use it as their peak detector.
//
//   QSDConsecMaxMag<double> peak(maxFrames);
//   peak.analyze(detector, lookAhead, n);   // detector holds n + lookAhead - 1 samples
//   peak.mOutput[i]                         // max |detector[i .. i + lookAhead - 1]|
//
// A NaN in a window is never taken as its maximum while a number is there; nothing carries over
// from one call to the next, so a bad sample cannot outlive the call that read it.
//
// Threads: construction in the owner's init (allocates); analyze on the render thread.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDCheck.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

template <typename T>
class QSDConsecMaxMag {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

public:
    T* mOutput = nullptr;         // maxFrames results of the last analyze
    T mMax = T(0);                // current maximum
    std::int32_t mCountdown = 0;  // positions the current maximum stays inside the window
    std::uint32_t mMaxFrames = 0;

    explicit QSDConsecMaxMag(std::uint32_t maxFrames)
        : mOutput(new T[maxFrames > 0 ? maxFrames : 1]()), mMaxFrames(maxFrames) {}
    ~QSDConsecMaxMag() { delete[] mOutput; }
    QSDConsecMaxMag(const QSDConsecMaxMag&) = delete;
    QSDConsecMaxMag& operator=(const QSDConsecMaxMag&) = delete;

    // mOutput[i] = max |x[i + k]|, k = 0 .. window - 1, for i = 0 .. n - 1; reads x[0 .. n + window - 2].
    void analyze(const T* x, std::uint32_t window, std::uint32_t n) {
        QSDCheck("analyze", window >= 1);
        QSDCheck("analyze", n <= mMaxFrames);
        mCountdown = 0;
        mMax = T(0);
        const T* newest = x + window - 1;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t v = mCountdown--;
            const T entering = std::fabs(newest[i]);
            if (v > 0) {
                if (entering > mMax) {
                    mMax = entering;
                    mCountdown = static_cast<std::int32_t>(window) - 1;
                }
            } else {
                vDSP_Length index = 0;
                if constexpr (std::is_same_v<T, float>)
                    vDSP_maxmgvi(x + i, 1, &mMax, &index, window);
                else
                    vDSP_maxmgviD(x + i, 1, &mMax, &index, window);
                mCountdown = static_cast<std::int32_t>(index);
            }
            mOutput[i] = mMax;
        }
    }
};
