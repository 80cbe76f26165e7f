// Band A's tilt filter: its taps, built into the library or designed at init, are the equaliser's
// design of the tilt curve to the bit at every rate family; the filter follows the curve and keeps
// its energy early (minimum phase); the taps of a rate without built ones are designed once and
// shared, also when several threads ask for a new rate at once; and the filter's output is the
// convolution with those taps across blocks and after a reset.
#include <QSDFAMEQ.h>
#include <QSDRateTier.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <thread>
#include <vector>

#include "QSDOkrelTilt.h"
#include "QSDOkrelTiltTaps.h"

namespace {

double curveDB(double hz) { return -10.0 * std::log10(1.0 + hz / 300.0); }

// The taps the equaliser designs from the tilt curve, the way the limiter used to build them.
std::vector<float> equaliserTaps(double fs, std::uint32_t length) {
    QSDFAMEQ<float> eq;
    eq.init(64, fs, 1, length);
    eq.setLength(length);
    std::vector<double> freqs(length / 2), curve(length / 2);
    eq.getFreqs(freqs.data());
    for (std::size_t k = 0; k < freqs.size(); ++k) curve[k] = curveDB(freqs[k]);
    eq.calcCurveWithKnownFreqs(curve.data(), length / 2);
    eq.reset();  // puts the design in place
    return {eq.mCurrent->mCoef.mCoefs, eq.mCurrent->mCoef.mCoefs + length};
}

double magnitudeDB(const float* h, std::uint32_t length, double f, double fs) {
    std::complex<double> sum = 0;
    for (std::uint32_t n = 0; n < length; ++n) sum += double(h[n]) * std::polar(1.0, -2 * M_PI * f / fs * double(n));
    return 20 * std::log10(std::abs(sum));
}

TEST(OkrelTilt, TapsAreTheEqualiserDesignFollowTheCurveAndAreMinimumPhase) {
    std::vector<double> rates(std::begin(QSDOkrelTiltTaps::kBuiltRates), std::end(QSDOkrelTiltTaps::kBuiltRates));
    rates.insert(rates.end(), {32000.0, 64000.0, 256000.0});  // designed at init
    for (double fs : rates) {
        SCOPED_TRACE(fs);
        const bool built = QSDOkrelTiltTaps::built(fs) != nullptr;
        EXPECT_EQ(built, fs != 32000.0 && fs != 64000.0 && fs != 256000.0);
        const std::uint32_t length = QSDOkrelTiltTaps::length(fs);
        ASSERT_EQ(length, 1024 * qsd::rateTier(fs));
        const float* taps = QSDOkrelTilt::taps(fs);
        const std::vector<float> reference = equaliserTaps(fs, length);
        ASSERT_EQ(std::memcmp(taps, reference.data(), sizeof(float) * length), 0);
        // Between the bins the response may ripple a little; at them it is the curve.
        for (double f : {0.0, 100.0, 300.0, 1000.0, 4000.0, 12000.0}) {
            const double bin = std::round(f * length / fs) * fs / length;
            EXPECT_NEAR(magnitudeDB(taps, length, bin, fs), curveDB(bin), 0.05) << f;
        }
        double early = 0, total = 0;
        for (std::uint32_t n = 0; n < length; ++n) {
            total += double(taps[n]) * taps[n];
            if (n < length / 16) early += double(taps[n]) * taps[n];
        }
        EXPECT_GT(early / total, 0.99);
    }
}

TEST(OkrelTilt, ARateIsDesignedOnceAndSharedAlsoWhenThreadsAskAtOnce) {
    EXPECT_EQ(QSDOkrelTilt::taps(48000), QSDOkrelTilt::taps(48000));
    EXPECT_NE(QSDOkrelTilt::taps(48000), QSDOkrelTilt::taps(44100));
    EXPECT_EQ(QSDOkrelTilt::taps(22050), QSDOkrelTilt::taps(22050));
    EXPECT_NE(QSDOkrelTilt::taps(22050), QSDOkrelTilt::taps(24000));
    // A rate no other test asks for: the threads race to design it.
    const double fs = 50000;
    std::vector<const float*> seen(4);
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s, fs] { s = QSDOkrelTilt::taps(fs); });
    for (auto& t : threads) t.join();
    for (const float* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(std::memcmp(seen[0], equaliserTaps(fs, 2048).data(), sizeof(float) * 2048), 0);
}

TEST(OkrelTilt, FiltersAsTheConvolutionWithItsTapsAcrossBlocksAndAfterAReset) {
    const double fs = 48000;
    const std::uint32_t maxFrames = 256, length = 1024;
    QSDOkrelTilt tilt;
    tilt.init(maxFrames, fs, 2);
    ASSERT_EQ(tilt.length(), length);
    const float* h = QSDOkrelTilt::taps(fs);
    std::vector<float> x(3000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.37 * double(i)) * std::exp(-1e-3 * double(i)));
    std::vector<double> expected(x.size(), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t q = 0; q <= std::min<std::size_t>(i, length - 1); ++q) expected[i] += double(h[q]) * x[i - q];
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // Left gets the signal, right its negation; blocks of odd sizes.
        std::vector<float> left = x, right(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) right[i] = -x[i];
        QSDAudioBuffer<float> view(2);
        for (std::size_t pos = 0, block = 1; pos < x.size(); pos += block, block = (block * 7 + 37) % maxFrames + 1) {
            const std::uint32_t n = std::uint32_t(std::min<std::size_t>(block, x.size() - pos));
            view.mData[0] = left.data() + pos;
            view.mData[1] = right.data() + pos;
            tilt.process(view, n);
        }
        view.mData[0] = view.mData[1] = nullptr;
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(left[i], expected[i], 2e-6) << i;
            ASSERT_EQ(right[i], -left[i]) << i;
        }
        tilt.reset();
    }
    tilt.cleanup();
    EXPECT_EQ(tilt.length(), 0u);
}

}  // namespace
