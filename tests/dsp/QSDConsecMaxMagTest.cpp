#include <QSDConsecMaxMag.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

std::vector<double> bruteForce(const std::vector<double>& x, std::uint32_t window, std::uint32_t n) {
    std::vector<double> out(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        double m = 0;
        for (std::uint32_t k = 0; k < window; ++k) m = std::max(m, std::fabs(x[i + k]));
        out[i] = m;
    }
    return out;
}

std::vector<double> signal(int kind, std::size_t size) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(size);
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind) {
            case 0:
                v[i] = u(rng);
                break;  // noise of both signs
            case 1:
                v[i] = -std::pow(0.99, double(i % 200));
                break;  // decaying negative bursts
            case 2:
                v[i] = std::sin(0.05 * double(i)) * (1.0 + 0.001 * i);
                break;  // growing sine
            default:
                v[i] = ((i / 5) % 2 ? -1.0 : 1.0) * double((i / 9) % 3);
                break;  // plateaus of equal magnitudes, both signs
        }
    }
    return v;
}

TEST(ConsecMaxMag, GivesTheLargestMagnitudeOfEveryWindow) {
    const std::uint32_t maxFrames = 512;
    QSDConsecMaxMag<double> peak(maxFrames);
    for (int kind = 0; kind < 4; ++kind)
        for (std::uint32_t window : {1u, 2u, 4u, 128u, 511u})
            for (std::uint32_t n : {1u, 33u, maxFrames}) {
                const auto x = signal(kind, n + window - 1);
                peak.analyze(x.data(), window, n);
                const auto expected = bruteForce(x, window, n);
                for (std::uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(peak.mOutput[i], expected[i])
                        << "kind " << kind << " W " << window << " n " << n << " i " << i;
            }
}

TEST(ConsecMaxMag, ASpikeIsSeenByTheWindowsThatHoldIt) {
    QSDConsecMaxMag<double> peak(20);
    std::vector<double> x(20 + 3, 0.0);
    x[10] = -1.0;
    peak.analyze(x.data(), 4, 20);
    for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(peak.mOutput[i], (i >= 7 && i <= 10) ? 1.0 : 0.0) << i;
}

TEST(ConsecMaxMag, NoFramesWritesNothingAndCallsAreIndependent) {
    QSDConsecMaxMag<double> peak(16);
    std::vector<double> loud(16 + 7, 0.0);
    loud[20] = 9.0;
    peak.analyze(loud.data(), 8, 16);
    const double before = peak.mOutput[15];
    peak.analyze(loud.data(), 8, 0);
    EXPECT_EQ(peak.mOutput[15], before);
    std::vector<double> quiet(16 + 7, -0.5);
    peak.analyze(quiet.data(), 8, 16);
    for (std::uint32_t i = 0; i < 16; ++i) ASSERT_EQ(peak.mOutput[i], 0.5);
}

// The queue kept from call to call: windows slid on by the samples each call appends give what a
// fresh analysis of the whole stretch gives, also with the queue full (a falling ramp keeps every
// sample a candidate) and the window as long as the capacity.
TEST(ConsecMaxMag, SlidingAcrossCallsMatchesOneAnalysis) {
    const std::uint32_t window = 64, total = 1000;
    for (int kind : {0, 1, 2, 3, 4}) {
        std::vector<double> x = signal(kind % 4, total + window - 1);
        if (kind == 4)
            for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2.0 - 0.001 * double(i);
        const auto expected = bruteForce(x, window, total);
        QSDConsecMaxMag<double> peak(37, window);
        ASSERT_TRUE(peak.start(window));
        // The first W - 1 samples enter without a full window; their outputs are not compared.
        peak.slide(x.data(), 30);
        peak.slide(x.data() + 30, window - 1 - 30);
        for (std::uint32_t done = 0, n = 1; done < total; done += n, n = n % 37 + 1) {
            n = std::min(n, total - done);
            peak.slide(&x[done + window - 1], n);
            for (std::uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(peak.mOutput[i], expected[done + i]) << "kind " << kind << " at " << done + i;
        }
    }
}

// One queue for two windows ending at the same sample: the shorter window's maxima, slid on from
// call to call, are those of a window of its own, for shorter windows from 1 sample to the whole
// window, and with NaNs among the samples.
TEST(ConsecMaxMag, OneQueueGivesAShorterWindowEndingAtTheSameSample) {
    const std::uint32_t window = 64, total = 1000;
    for (int kind : {0, 1, 2, 3, 4})
        for (std::uint32_t shorter : {1u, 7u, 32u, 64u}) {
            std::vector<double> x = signal(kind % 4, total + window - 1);
            if (kind == 4)
                for (std::size_t i = 0; i < x.size(); i += 3) x[i] = std::nan("");
            const auto expected = bruteForce(x, window, total);
            // Windows of `shorter` samples ending where the long ones end (a NaN's magnitude is never
            // larger, so the brute force skips them as the queue does).
            const std::vector<double> tail(x.begin() + (window - shorter), x.end());
            const auto expectedShort = bruteForce(tail, shorter, total);
            QSDConsecMaxMag<double> peak(37, window);
            ASSERT_TRUE(peak.start(window, shorter));
            peak.take(x.data(), window - 1);
            std::vector<double> shortOut(37);
            for (std::uint32_t done = 0, n = 1; done < total; done += n, n = n % 37 + 1) {
                n = std::min(n, total - done);
                peak.slide(&x[done + window - 1], n, shortOut.data());
                for (std::uint32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(peak.mOutput[i], expected[done + i]) << "kind " << kind << " at " << done + i;
                    ASSERT_EQ(shortOut[i], expectedShort[done + i])
                        << "kind " << kind << ", shorter " << shorter << " at " << done + i;
                }
            }
        }
}

// With a floor, a window's maximum is kept when it reaches the floor and reads 0 otherwise, slid
// from call to call through quiet stretches longer than the window (where the queue empties and a
// call may pass its samples unread), bursts, NaNs and infinities, in both precisions.
template <typename T>
void checkFloor(T floor) {
    const std::uint32_t window = 64, total = 3000, maxFrames = 37;
    const T inf = std::numeric_limits<T>::infinity();
    for (int kind : {0, 1, 2, 3}) {
        std::vector<double> x = signal(kind, total + window - 1);
        for (std::size_t i = 0; i < x.size(); ++i) {
            if ((i / 300) % 2 == 1) x[i] *= 0.25;  // stretches below the floor
            if (i % 997 == 5) x[i] = std::nan("");
            if (i % 1301 == 700) x[i] = -inf;
        }
        std::vector<T> xs(x.begin(), x.end());
        // The floored maximum of the window from sample j.
        const auto expectedAt = [&](std::uint32_t j) {
            T m = 0;
            for (std::uint32_t k = 0; k < window; ++k) m = std::max(m, std::fabs(xs[j + k]));
            return m >= floor ? m : T(0);
        };
        QSDConsecMaxMag<T, true> peak(maxFrames, window, floor);
        ASSERT_TRUE(peak.start(window));
        peak.take(xs.data(), window - 1);
        std::uint32_t passed = 0;
        for (std::uint32_t done = 0, n = 1; done < total; done += n, n = n % maxFrames + 1) {
            n = std::min(n, total - done);
            const bool written = peak.slide(&xs[done + window - 1], n);
            bool quiet = true;
            for (std::uint32_t i = 0; i < n; ++i) {
                const T expected = expectedAt(done + i);
                quiet = quiet && expected == T(0);
                ASSERT_EQ(written ? peak.mOutput[i] : T(0), expected) << "kind " << kind << " at " << done + i;
            }
            passed += quiet && !written;
        }
        EXPECT_GT(passed, 0u) << "quiet blocks pass unread, kind " << kind;
        // A fresh analysis writes its zeros too (the stretch from 280 runs into a quiet one).
        peak.analyze(xs.data() + 280, window, maxFrames);
        for (std::uint32_t i = 0; i < maxFrames; ++i)
            ASSERT_EQ(peak.mOutput[i], expectedAt(280 + i)) << "kind " << kind << " at " << i;
    }
}

TEST(ConsecMaxMag, AFloorKeepsTheMaximaThatReachIt) {
    checkFloor<double>(0.98);
    checkFloor<float>(0.75f);
}

// The largest magnitude of one row or two, wherever it sits (vector steps or the tail, either row),
// of either sign, with NaNs around it.
TEST(ConsecMaxMag, LargestMagnitudeFindsItAnywhereInEitherRow) {
    const double nan = std::nan("");
    for (std::uint32_t n = 1; n <= 11; ++n)
        for (std::uint32_t at = 0; at < 2 * n; ++at) {
            std::vector<double> x(n), y(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                x[i] = i % 3 == 1 ? nan : 0.25 * std::sin(double(i));
                y[i] = i % 4 == 2 ? nan : -0.25 * std::cos(double(i));
            }
            (at < n ? x[at] : y[at - n]) = at % 2 ? -0.75 : 0.75;
            const bool inX = at < n;
            EXPECT_EQ(QSDConsecMaxMag<double>::largestMagnitude(x.data(), n, y.data()), 0.75) << n << " " << at;
            EXPECT_EQ(QSDConsecMaxMag<double>::largestMagnitude(x.data(), n) == 0.75, inX) << n << " " << at;
        }
}

TEST(ConsecMaxMag, ANaNIsNeverAWindowsMaximum) {
    QSDConsecMaxMag<double> peak(8);
    const double nan = std::nan("");
    const std::vector<double> x = {0.5, nan, -0.25, nan, nan, nan, 0.125, 0.0, 0.0, 0.0};
    peak.analyze(x.data(), 3, 8);
    const double expected[] = {0.5, 0.25, 0.25, 0.0, 0.125, 0.125, 0.125, 0.0};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(peak.mOutput[i], expected[i]) << i;
}

}  // namespace
