// Fractional-order Butterworth: whole orders give the pure digital Butterworth response, fractional
// orders fall between their neighbours, the weight glides, the parity rule keeps a heard bank from
// being redesigned, and non-finite input does not poison the filter.
#include <QSDVSButterworth.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;

// The bilinear-transform Butterworth magnitude in dB that the banks are designed to.
double butterworthDB(double f, double fc, double order, bool highPass) {
    const double ratio = std::tan(M_PI * f / kRate) / std::tan(M_PI * fc / kRate);
    const double x = highPass ? 1.0 / ratio : ratio;
    return -10.0 * std::log10(1.0 + std::pow(x, 2.0 * order));
}

struct Filter {
    QSDVSButterworth<float> f;
    explicit Filter(bool highPass, std::uint32_t channels = 1) : f(channels, 8, kBlock, kRate, true, highPass) {}
    // Runs x (one channel) through in blocks of kBlock.
    std::vector<float> run(std::vector<float> x) {
        QSDAudioBuffer<float> view(1);
        for (size_t pos = 0; pos < x.size(); pos += kBlock) {
            view.mData[0] = x.data() + pos;
            f.process(&view, std::uint32_t(std::min<size_t>(kBlock, x.size() - pos)));
        }
        view.mData[0] = nullptr;
        return x;
    }
};

std::vector<float> sine(double hz, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(std::sin(2 * M_PI * hz * double(i) / kRate));
    return x;
}

// Level in dB of the component at hz over the last `count` samples (a single-bin DFT).
double levelDB(const std::vector<float>& x, size_t count, double hz) {
    std::complex<double> acc = 0;
    const size_t from = x.size() - count;
    for (size_t k = 0; k < count; ++k) acc += double(x[from + k]) * std::polar(1.0, -2 * M_PI * hz * double(k) / kRate);
    return 20 * std::log10(2 * std::abs(acc) / double(count));
}

double measure(bool highPass, double fc, double order, double hz) {
    Filter flt(highPass);
    flt.f.setFromSpecs(fc, order);
    // Whole periods: 1 s of a tone on a whole number of Hz, the last 0.5 s measured.
    return levelDB(flt.run(sine(hz, size_t(kRate))), size_t(kRate / 2), hz);
}

TEST(QSDVSButterworth, WholeOrdersArePureButterworthResponses) {
    for (bool hp : {false, true})
        for (int order = 1; order <= 8; ++order) {
            const double fc = 1000, hz = hp ? 500 : 2000;  // one octave into the stop band
            SCOPED_TRACE(::testing::Message() << (hp ? "high-pass" : "low-pass") << " order " << order);
            EXPECT_NEAR(measure(hp, fc, order, hz), butterworthDB(hz, fc, order, hp), 0.05);
            EXPECT_NEAR(measure(hp, fc, order, fc), -3.01, 0.05);
        }
}

TEST(QSDVSButterworth, FractionalOrdersFallBetweenTheirNeighbours) {
    struct Case {
        double order;
        int lower;
    } cases[] = {{1.5, 1}, {2.5, 2}, {3.25, 3}, {4.5, 4}, {7.5, 7}};
    for (bool hp : {false, true})
        for (const Case& c : cases) {
            const double hz = hp ? 500 : 2000;
            SCOPED_TRACE(::testing::Message() << (hp ? "high-pass" : "low-pass") << " order " << c.order);
            const double level = measure(hp, 1000, c.order, hz);
            EXPECT_LT(level, butterworthDB(hz, 1000, c.lower, hp) - 0.5);
            EXPECT_GT(level, butterworthDB(hz, 1000, c.lower + 1, hp) + 0.5);
        }
}

TEST(QSDVSButterworth, OrdersAtOrAboveTheMaximumGiveTheMaximumOrder) {
    for (double order : {8.0, 9.5, 100.0}) {
        EXPECT_NEAR(measure(true, 1000, order, 500), butterworthDB(500, 1000, 8, true), 0.05) << order;
    }
}

TEST(QSDVSButterworth, WeightSnapsFirstThenGlidesWithinItsRampTimes) {
    Filter flt(false);
    flt.f.setFromSpecs(1000, 2.0);  // m = 2 even: bank 0 (order 2) weighs 1 at once
    EXPECT_EQ(flt.f.weight().value(), 1.0);
    flt.f.setFromSpecs(1000, 2.5);  // heads for 0.5
    size_t samples = 0;
    while (flt.f.weight().value() != 0.5 && samples < size_t(kRate)) {
        flt.run(std::vector<float>(64, 0.0f));
        samples += 64;
    }
    const double ms = 1000.0 * double(samples) / kRate;
    EXPECT_GE(ms, 37.5 - 1.4);  // at least a quarter of the ramp time (one 64-sample block of slack)
    EXPECT_LE(ms, 150.0 + 1.4);
}

// Moving the order slowly from 1 to 8 redesigns a bank only while its weight is near 0 (the weight
// it had at the previous order, 1 - 0.95 at most here), and the output of a steady tone never steps.
TEST(QSDVSButterworth, SlowOrderSweepRedesignsOnlyUnheardBanks) {
    Filter flt(true);
    const std::vector<float> tone = sine(700, 2400);
    double previousOrders[2] = {0, 0};
    float previousSample = 0;
    float largestStep = 0;
    for (int step = 0; step <= 140; ++step) {
        const double order = 1.0 + step / 20.0;
        flt.f.setFromSpecs(1000, order);
        for (int b = 0; b < 2; ++b) {
            const double bankOrder = flt.f.bank(b).mBiquads[0]->mLastOrder;
            const double bankWeight = b == 0 ? flt.f.weight().value() : 1.0 - flt.f.weight().value();
            if (previousOrders[b] != 0 && bankOrder != previousOrders[b]) {
                EXPECT_LE(bankWeight, 0.05 + 1e-9) << "bank " << b << " redesigned at order " << order;
            }
            previousOrders[b] = bankOrder;
        }
        const std::vector<float> out = flt.run(tone);  // 50 ms: every glide arrives
        if (step > 0) largestStep = std::max(largestStep, std::fabs(out[0] - previousSample));
        previousSample = out.back();
    }
    // A 700 Hz sine of amplitude <= 1 moves at most 2 pi 700 / 48000 = 0.092 per sample.
    EXPECT_LT(largestStep, 0.1f);
}

TEST(QSDVSButterworth, RecoversFromNonFiniteInput) {
    for (float bad : {NAN, INFINITY}) {
        Filter flt(true, 2);
        flt.f.setFromSpecs(1000, 4.5);
        std::vector<float> x = sine(2000, size_t(kRate));
        x[100] = bad;
        const std::vector<float> out = flt.run(x);
        for (size_t i = kBlock; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << bad << " at " << i;
        EXPECT_NEAR(levelDB(out, size_t(kRate / 2), 2000), measure(true, 1000, 4.5, 2000), 0.01);
    }
}

TEST(QSDVSButterworth, OneChannelBufferRunsTheFirstChannel) {
    Filter two(false, 2);
    two.f.setFromSpecs(1000, 3.0);
    const double level = levelDB(two.run(sine(2000, size_t(kRate))), size_t(kRate / 2), 2000);
    EXPECT_NEAR(level, butterworthDB(2000, 1000, 3, false), 0.05);
}

}  // namespace
