// Running RMS: for a run of samples, the root mean square of every window of W consecutive
// samples starting at each position, optionally doubled in power so that a sine reads its peak
// (sqrt(2 * mean square)). The squares are summed once and the window slides by adding the entering
// and subtracting the leaving square.
//
//   QSDConsecRms<double> rms(maxFrames, largestWindow);
//   rms.analyze(x, W, true, n);   // x holds n + W - 1 samples; rms.mOutput[i] for i < n
//
// The sliding sum can drift below zero by rounding after a loud passage; it is taken as 0 there, so
// the root is never of a negative number. Nothing carries over from one call to the next.
//
// Threads: construction in the owner's init (allocates); analyze on the render thread.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDCheck.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

template <typename T>
class QSDConsecRms {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

public:
    std::unique_ptr<T[]> mOutput;   // maxFrames results of the last analyze
    std::unique_ptr<T[]> mSquares;  // maxFrames + maxWindow squares
    std::uint32_t mMaxFrames = 0;
    std::uint32_t mMaxWindow = 0;

    QSDConsecRms(std::uint32_t maxFrames, std::uint32_t maxWindow)
        : mOutput(std::make_unique<T[]>(maxFrames > 0 ? maxFrames : 1)),
          mSquares(std::make_unique<T[]>(maxFrames + maxWindow > 0 ? maxFrames + maxWindow : 1)),
          mMaxFrames(maxFrames),
          mMaxWindow(maxWindow) {}
    QSDConsecRms(const QSDConsecRms&) = delete;
    QSDConsecRms& operator=(const QSDConsecRms&) = delete;

    // mOutput[i] = sqrt(q * sum of x[i + k]^2, k = 0 .. window - 1), q = 2/window when doubled, else
    // 1/window, for i = 0 .. n - 1; reads x[0 .. n + window - 2].
    void analyze(const T* x, std::uint32_t window, bool doubled, std::uint32_t n) {
        QSDCheck("analyze", window >= 1 && window <= mMaxWindow);
        QSDCheck("analyze", n <= mMaxFrames);
        if (n == 0) return;
        const std::uint32_t count = n + window - 1;
        if constexpr (std::is_same_v<T, float>)
            vDSP_vsq(x, 1, mSquares.get(), 1, count);
        else
            vDSP_vsqD(x, 1, mSquares.get(), 1, count);
        const T q = (doubled ? T(2) : T(1)) / T(window);
        T sum = T(0);
        for (std::uint32_t k = 0; k < window; ++k) sum += mSquares[k];
        for (std::uint32_t i = 0;; ++i) {
            mOutput[i] = std::sqrt(q * (sum > T(0) ? sum : T(0)));
            if (i + 1 == n) break;
            sum += mSquares[i + window] - mSquares[i];
        }
    }
};
