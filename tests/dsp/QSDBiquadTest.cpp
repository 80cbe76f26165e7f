// Biquad cascades: measured responses of the Butterworth and shelf designs, input hardening, how
// new coefficients are taken up (switch with cleared state, or a 150 ms glide), denormal and NaN
// behaviour, block-size independence, the multichannel wrapper and real-time behaviour.
#include <QSDBiquad.h>
#include <QSDBiquadM.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

// Sample rate of every cascade in this file; responseDB and butterworthDB assume it too, so
// changing it shifts every expected frequency together.
constexpr double kRate = 48000.0;
// Largest block any cascade here is built for, and the default block of run; process is never
// handed more frames than this.
constexpr std::uint32_t kMaxFrames = 512;

// Runs x through the cascade in blocks of `block` frames.
std::vector<double> run(QSDBiquad<double>& bq, std::vector<double> x, std::uint32_t block = kMaxFrames) {
    // x is taken by value and filtered in place; the last block is whatever remains, e.g. 5
    // samples with block 512 give a single call of 5 frames.
    for (std::size_t pos = 0; pos < x.size(); pos += block)
        bq.process(x.data() + pos, std::uint32_t(std::min<std::size_t>(block, x.size() - pos)));
    return x;
}

// Magnitude response in dB at f, from the measured impulse response (long enough for the slowest
// design here to have died away).
std::vector<double> impulseResponse(QSDBiquad<double>& bq, std::size_t length = 1 << 17) {
    // A unit impulse of 131072 samples, run through the cascade's current state, so callers pass a
    // freshly designed cascade.
    std::vector<double> x(length, 0.0);
    x[0] = 1.0;
    return run(bq, x);
}
// Evaluates the impulse response's Fourier sum at the single frequency f; the 1e-300 floor keeps
// log10 finite when the sum is exactly zero.
double responseDB(const std::vector<double>& h, double f) {
    std::complex<double> sum = 0;
    const double w = 2.0 * M_PI * f / kRate;
    for (std::size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -w * double(n));
    return 20.0 * std::log10(std::max(std::abs(sum), 1e-300));
}

// The magnitude of a bilinear-transformed Butterworth filter of order N with corner fc.
double butterworthDB(double f, double fc, int order, bool highPass) {
    // Ratio of the prewarped frequencies: at f = fc it is 1, giving -10 log10 2 = -3.0103 dB for
    // every order, the corner value checked below.
    const double ratio = std::tan(M_PI * f / kRate) / std::tan(M_PI * fc / kRate);
    // A high-pass is the low-pass mirrored in the prewarped axis, so only the ratio is inverted.
    const double r = highPass ? 1.0 / ratio : ratio;
    return -10.0 * std::log10(1.0 + std::pow(r, 2.0 * order));
}

// One Butterworth measurement: design type, corner frequency in Hz and integer order.
struct PassCase {
    QSDBiquadType type;
    double fc;
    int order;
};

class BiquadButterworth : public ::testing::TestWithParam<PassCase> {};

TEST_P(BiquadButterworth, MeasuredResponseIsTheButterworthMagnitude) {
    const PassCase c = GetParam();
    // At least 4 sections, or enough for the order: (order + 1) / 2, e.g. 11 for order 21.
    QSDBiquad<double> bq(std::max(4, (c.order + 1) / 2), kMaxFrames, kRate, false);
    ASSERT_TRUE(bq.setCoefFromSpecs(c.fc, 0.0, 0.0, c.order, c.type));
    // An odd order adds one first-order section to its second-order pairs: order 5 gives 2 + 1 =
    // 3, order 21 gives 10 + 1 = 11.
    EXPECT_EQ(bq.mPendingSections, std::uint32_t(c.order / 2 + c.order % 2));
    const std::vector<double> h = impulseResponse(bq);
    const bool hp = c.type == kQSDBiquadHighPass;
    EXPECT_NEAR(responseDB(h, c.fc), -3.0103, 0.01) << "corner";
    for (double f : {c.fc / 8, c.fc / 2, c.fc * 1.5, c.fc * 4, 20000.0}) {
        const double expected = butterworthDB(f, c.fc, c.order, hp);
        // Stop-band points deeper than -150 dB are not compared.
        if (expected < -150) continue;
        EXPECT_NEAR(responseDB(h, f), expected, 0.01) << "at " << f << " Hz";
    }
}

// Low- and high-pass cases of odd and even order; order 21 needs more sections than the default 4.
INSTANTIATE_TEST_SUITE_P(Orders, BiquadButterworth,
                         ::testing::Values(PassCase{kQSDBiquadLowPass, 1000, 1}, PassCase{kQSDBiquadLowPass, 1000, 2},
                                           PassCase{kQSDBiquadLowPass, 300, 3}, PassCase{kQSDBiquadLowPass, 5000, 8},
                                           PassCase{kQSDBiquadLowPass, 3000,
                                                    21},  // 11 sections: more than one group of 8
                                           PassCase{kQSDBiquadHighPass, 100, 1}, PassCase{kQSDBiquadHighPass, 2000, 4},
                                           PassCase{kQSDBiquadHighPass, 500, 5}));

TEST(BiquadButterworthEdges, SixteenHertzHighPassBlocksDCAndPassesNyquist) {
    // One section is enough for an order-2 design.
    QSDBiquad<double> bq(1, kMaxFrames, kRate, false);
    ASSERT_TRUE(bq.setCoefFromSpecs(16.0, 0.0, 0.0, 2, kQSDBiquadHighPass));
    EXPECT_EQ(bq.mPendingSections, 1u);
    // Damping 2 cos(pi/4): the pole pair of a Butterworth section, Q = 1/sqrt(2).
    const double T = std::tan(M_PI * (kRate / 2 - 16.0f) / kRate);
    EXPECT_NEAR(bq.mPendingCoefs[4], (1 - std::sqrt(2.0) * T + T * T) / (1 + std::sqrt(2.0) * T + T * T), 1e-12);
    // DC settles to 0, a signal at fs/2 passes at 1.
    std::vector<double> dc = run(bq, std::vector<double>(48000, 1.0));
    EXPECT_NEAR(dc.back(), 0.0, 1e-6);
    // Without clearing, the DC run's state would carry into the Nyquist run.
    bq.clear();
    std::vector<double> nyq(48000);
    // Alternating +1 and -1 is a sine at exactly fs/2.
    for (std::size_t i = 0; i < nyq.size(); ++i) nyq[i] = (i % 2) ? -1.0 : 1.0;
    nyq = run(bq, nyq);
    // The sign alternates, so only the magnitude is compared.
    EXPECT_NEAR(std::fabs(nyq.back()), 1.0, 1e-9);
}

TEST(BiquadButterworthEdges, GainRaisesTheCornerByAboutThatManyDecibels) {
    // Even orders 2 to 6 in a 4-section cascade, each with three gains, all at a 2 kHz corner.
    for (int order : {2, 4, 6}) {
        for (double gain : {3.0, 6.0, 12.0}) {
            QSDBiquad<double> bq(4, kMaxFrames, kRate, false);
            ASSERT_TRUE(bq.setCoefFromSpecs(2000.0, gain, 0.0, order, kQSDBiquadLowPass));
            const std::vector<double> h = impulseResponse(bq);
            // Q times 2^(g/6) in all: 20 log10(2^(g/6)) = 1.0034 g above the -3 dB corner.
            EXPECT_NEAR(responseDB(h, 2000.0), -3.0103 + gain * 20.0 * std::log10(2.0) / 6.0, 0.05)
                << "order " << order << ", gain " << gain;
            // Far below the corner the gain leaves the passband at 0 dB.
            EXPECT_NEAR(responseDB(h, 20.0), 0.0, 0.01);
        }
    }
}

// One shelf measurement; slope is passed where the other designs take q.
struct ShelfCase {
    QSDBiquadType type;
    double f0, gain, slope;
};

class BiquadShelf : public ::testing::TestWithParam<ShelfCase> {};

TEST_P(BiquadShelf, FullGainOnItsSideHalfAtTheCornerNoneOnTheOtherSide) {
    const ShelfCase c = GetParam();
    QSDBiquad<double> bq(2, kMaxFrames, kRate, false);
    // Shelves ignore the order argument (0 here) and use a single section.
    ASSERT_TRUE(bq.setCoefFromSpecs(c.f0, c.gain, c.slope, 0, c.type));
    EXPECT_EQ(bq.mPendingSections, 1u);
    const std::vector<double> h = impulseResponse(bq);
    const bool low = c.type == kQSDBiquadLowShelf;
    // At its corner frequency a shelf is at half its gain in decibels.
    EXPECT_NEAR(responseDB(h, c.f0), c.gain / 2, 0.01) << "corner";
    // The shelf side is DC for a low shelf and fs/2 for a high shelf.
    EXPECT_NEAR(responseDB(h, low ? 0.0 : kRate / 2), c.gain, 0.01) << "shelf side";
    EXPECT_NEAR(responseDB(h, low ? kRate / 2 : 0.0), 0.0, 0.01) << "other side";
    // A point well inside the shelf (f0/20, or 4 f0 kept under 23 kHz, below the 24 kHz Nyquist)
    // must already be within 0.3 dB of the full gain.
    EXPECT_NEAR(responseDB(h, low ? c.f0 / 20 : std::min(c.f0 * 4, 23000.0)), c.gain, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Shelves, BiquadShelf,
                         ::testing::Values(ShelfCase{kQSDBiquadLowShelf, 200, 6, 1},
                                           ShelfCase{kQSDBiquadLowShelf, 100, -12, 0.5},
                                           ShelfCase{kQSDBiquadHighShelf, 5000, -12, 1},
                                           ShelfCase{kQSDBiquadHighShelf, 3000, 9, 0.7}));

// setCoefFromSpecs reports whether it produced a new pending design; an identical specification
// produces none.
TEST(BiquadDesign, SameSpecificationTwiceIsSkipped) {
    QSDBiquad<double> bq(2, kMaxFrames, kRate, false);
    EXPECT_TRUE(bq.setCoefFromSpecs(1000, 0, 0, 2, kQSDBiquadLowPass));
    std::vector<double> x(kMaxFrames, 1.0);
    // Processing takes up the pending design, which clears mPending.
    bq.process(x.data(), kMaxFrames);
    EXPECT_FALSE(bq.mPending);
    EXPECT_FALSE(bq.setCoefFromSpecs(1000, 0, 0, 2, kQSDBiquadLowPass));
    EXPECT_FALSE(bq.mPending);
    // Changing only the order is a new specification.
    EXPECT_TRUE(bq.setCoefFromSpecs(1000, 0, 0, 3, kQSDBiquadLowPass));
    EXPECT_TRUE(bq.mPending);
}

// Inputs the design must not trust: the result is either the nearest design that makes sense or
// no change at all, and always a stable filter whose coefficients stay inside the cascade.
TEST(BiquadDesign, OutOfRangeInputsAreClampedOrRefused) {
    // One hostile specification, whether it must be accepted, and the plain specification it must
    // then equal.
    struct Case {
        const char* what;
        double f, gain, q, order;
        QSDBiquadType type;
        bool accepted;
        double sameAsF, sameAsOrder;  // the design it must equal when accepted
    };
    // Above Nyquist 40 kHz becomes 0.99 x 24 kHz = 23760 Hz; order 9 in 2 sections is cut to 4; an
    // order-1 design ignores gain, since the reference is built with gain 0.
    const Case cases[] = {
        {"above Nyquist", 40000, 0, 0, 2, kQSDBiquadLowPass, true, 0.99 * kRate / 2, 2},
        {"order beyond the sections (2 max)", 1000, 0, 0, 9, kQSDBiquadLowPass, true, 1000, 4},
        {"order 1 with a gain", 1000, 9, 0, 1, kQSDBiquadHighPass, true, 1000, 1},
        {"order below 1", 1000, 0, 0, 0.5, kQSDBiquadLowPass, false, 0, 0},
        {"NaN frequency", std::nan(""), 0, 0, 2, kQSDBiquadLowPass, false, 0, 0},
        {"infinite gain", 1000, INFINITY, 1, 0, kQSDBiquadLowShelf, false, 0, 0},
        {"shelf slope zero", 1000, 6, 0, 0, kQSDBiquadHighShelf, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSDBiquad<double> bq(2, kMaxFrames, kRate, false);
        // The return value and the pending flag agree: a refused specification leaves nothing
        // pending.
        EXPECT_EQ(bq.setCoefFromSpecs(c.f, c.gain, c.q, c.order, c.type), c.accepted);
        EXPECT_EQ(bq.mPending, c.accepted);
        if (!c.accepted) continue;
        // The reference is built with zero gain and q; only frequency, order and type come from
        // the case.
        QSDBiquad<double> reference(2, kMaxFrames, kRate, false);
        reference.setCoefFromSpecs(c.sameAsF, 0, 0, c.sameAsOrder, c.type);
        EXPECT_EQ(bq.mPendingSections, reference.mPendingSections);
        // Two sections of five coefficients each; the relative tolerance gets a 1e-15 floor so
        // coefficients that are zero in the reference still compare.
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(bq.mPendingCoefs[i], reference.mPendingCoefs[i],
                        1e-6 * std::fabs(reference.mPendingCoefs[i]) + 1e-15);
    }
    // Frequencies at or below zero become a very low corner: a stable filter, not a runaway one.
    for (double f : {0.0, -500.0}) {
        // Zero and negative corners for each kind of design must still give a bounded, finite
        // impulse response.
        for (QSDBiquadType type : {kQSDBiquadLowPass, kQSDBiquadHighPass, kQSDBiquadLowShelf}) {
            QSDBiquad<double> bq(2, kMaxFrames, kRate, false);
            ASSERT_TRUE(bq.setCoefFromSpecs(f, 3, 1, 4, type));
            std::vector<double> h = impulseResponse(bq, 1 << 16);
            // Over 65536 samples every value stays finite and below 10 in magnitude.
            EXPECT_TRUE(std::all_of(h.begin(), h.end(), [](double v) { return std::isfinite(v) && std::fabs(v) < 10; }))
                << "f " << f << " type " << type;
        }
    }
}

TEST(BiquadDesign, RawSectionsAreNormalisedByTheirLeadingDenominator) {
    QSDBiquad<double> bq(3, kMaxFrames, kRate, false);
    const double num[3] = {1, 1, 0}, den[3] = {2, 0, 0};  // y = (x + x[n-1]) / 2
    // Only section 1 is written; section 0 stays a pass-through, yet the pending count becomes all
    // 3 sections.
    bq.setCoefFromNumDen(num, den, 1);
    EXPECT_EQ(bq.mPendingSections, 3u);  // the other sections stay pass-throughs
    std::vector<double> x = {1, 0, 0, 4, 4};
    x = run(bq, x);
    // Traced: 0.5*1 = 0.5, 0.5*0 + 0.5*1 = 0.5, 0, 0.5*4 = 2, 0.5*4 + 0.5*4 = 4.
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.5, 0, 2, 4}));
}

TEST(BiquadDesignDeathTest, SectionBeyondTheCascadeStopsTheProcess) {
    QSDBiquad<double> bq(2, kMaxFrames, kRate, false);
    const double num[3] = {1, 0, 0}, den[3] = {1, 0, 0};
    // Index 2 lies past a 2-section cascade; the process must abort with a message naming
    // setCoefFromNumDen.
    EXPECT_DEATH(bq.setCoefFromNumDen(num, den, 2), "setCoefFromNumDen");
}

// Level of each consecutive 256-sample window of y (root mean square).
std::vector<double> windowRMS(const std::vector<double>& y, std::size_t window = 256) {
    // A trailing window shorter than `window` is dropped.
    std::vector<double> out;
    for (std::size_t pos = 0; pos + window <= y.size(); pos += window) {
        double s = 0;
        for (std::size_t i = 0; i < window; ++i) s += y[pos + i] * y[pos + i];
        out.push_back(std::sqrt(s / window));
    }
    return out;
}

TEST(BiquadTakeUp, NonPliableSwitchesAtTheNextBlockAndStartsFromSilence) {
    QSDBiquad<double> bq(2, kMaxFrames, kRate, false);
    bq.setCoefFromSpecs(500, 0, 0, 2, kQSDBiquadLowPass);
    // 100 ms of DC lets the 500 Hz low-pass reach 1.
    std::vector<double> y = run(bq, std::vector<double>(4800, 1.0));
    EXPECT_NEAR(y.back(), 1.0, 1e-9);  // settled on the DC input
    // The non-pliable cascade takes the new design at the next process with zeroed state, so the
    // step response starts again from 0 instead of staying near 1.
    bq.setCoefFromSpecs(600, 0, 0, 2, kQSDBiquadLowPass);
    std::vector<double> x(64, 1.0);
    bq.process(x.data(), 64);
    // The new coefficients start from a zero state: the step response begins again.
    EXPECT_LT(x[0], 0.01);
}

TEST(BiquadTakeUp, PliableGlidesOver150msWithoutAJump) {
    // A 4 kHz sine through a high shelf switched from +12 dB to -12 dB: the level moves smoothly
    // from one to the other within 150 ms and the waveform never jumps.
    QSDBiquad<double> bq(1, kMaxFrames, kRate, true);
    bq.setCoefFromSpecs(1000, 12, 1, 0, kQSDBiquadHighShelf);
    std::vector<double> x(48000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.25 * std::sin(2 * M_PI * 4000 * double(i) / kRate);
    // The first 200 ms run under the +12 dB shelf.
    std::vector<double> before(x.begin(), x.begin() + 9600);
    before = run(bq, before);
    EXPECT_FALSE(bq.isCrossfading()) << "the first design is taken up at once";
    bq.setCoefFromSpecs(1000, -12, 1, 0, kQSDBiquadHighShelf);
    std::vector<double> after(x.begin() + 9600, x.end());
    // The glide is run in 100-frame blocks, shorter than kMaxFrames.
    after = run(bq, after, 100);
    EXPECT_FALSE(bq.isCrossfading());

    // Expected sine RMS raised or lowered by 11.5 dB, half a decibel short of the full 12 dB, as a
    // margin.
    const double loud = 0.25 / std::sqrt(2.0) * std::pow(10, 11.5 / 20);
    const double quiet = 0.25 / std::sqrt(2.0) * std::pow(10, -11.5 / 20);
    const std::vector<double> rms = windowRMS(after);
    EXPECT_GT(rms[0], 0.9 * loud);
    // 0.150 x 48000 / 256 = 28.125 windows, truncated to 28, plus one.
    const std::size_t fadeWindows = std::size_t(0.150 * kRate / 256) + 1;  // 29
    // The level never rises by more than 2% from one window to the next during the fall.
    for (std::size_t i = 1; i < rms.size(); ++i) EXPECT_LE(rms[i], rms[i - 1] * 1.02) << "window " << i;
    EXPECT_GT(rms[fadeWindows / 2], quiet * 1.5) << "still gliding half-way";
    EXPECT_LT(rms[fadeWindows + 1], quiet * 1.1) << "arrived after 150 ms";
    // No sample-to-sample step larger than the loud sine itself makes (4 kHz: 2 sin(pi/12) A).
    double largestStep = std::fabs(after[0] - before.back());
    for (std::size_t i = 1; i < after.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(after[i] - after[i - 1]));
    // Bound: the largest step of a 4 kHz sine of amplitude 0.25 raised by 12.5 dB.
    EXPECT_LT(largestStep, 2 * std::sin(M_PI * 4000 / kRate) * 0.25 * std::pow(10, 12.5 / 20));
}

TEST(BiquadTakeUp, DesignDuringACrossfadeWaitsForItToEnd) {
    QSDBiquad<double> bq(2, kMaxFrames, kRate, true);
    bq.setCoefFromSpecs(1000, 0, 0, 2, kQSDBiquadLowPass);
    std::vector<double> x(kMaxFrames, 0.5);
    bq.process(x.data(), kMaxFrames);
    // The first design was taken at once, so this second one starts a glide.
    bq.setCoefFromSpecs(2000, 0, 0, 2, kQSDBiquadLowPass);
    bq.process(x.data(), kMaxFrames);
    ASSERT_TRUE(bq.isCrossfading());
    // Arriving mid-glide, this design stays pending and the incoming cascade keeps its single
    // section until the glide ends.
    bq.setCoefFromSpecs(3000, 0, 0, 4, kQSDBiquadLowPass);
    std::size_t blocks = 1;
    while (bq.isCrossfading()) {
        bq.process(x.data(), kMaxFrames);
        EXPECT_TRUE(bq.mPending);
        EXPECT_EQ(bq.mIncoming.mNumSections, 1u);
        ++blocks;
    }
    // ceil(7200 / 512) = 15 blocks of glide, plus the block counted before the loop: 16.
    EXPECT_EQ(blocks, std::size_t(std::ceil(0.150 * kRate / kMaxFrames)) + 1);
    // Only now is the pending order-4 design taken, starting a new glide towards 2 sections.
    bq.process(x.data(), kMaxFrames);
    EXPECT_TRUE(bq.isCrossfading());
    EXPECT_FALSE(bq.mPending);
    EXPECT_EQ(bq.mIncoming.mNumSections, 2u);
}

// Order 8 in 4 sections with a gain, fed one impulse and then 200000 samples of silence, pliable
// and not.
TEST(BiquadState, SilenceAfterASignalLeavesNoDenormalsAndEndsAtExactZero) {
    for (bool pliable : {false, true}) {
        QSDBiquad<double> bq(4, kMaxFrames, kRate, pliable);
        bq.setCoefFromSpecs(1000, 6, 0, 8, kQSDBiquadLowPass);
        std::vector<double> x(200000, 0.0);
        x[0] = 1.0;
        std::size_t lastBlockWithSubnormal = 0;
        for (std::size_t pos = 0; pos < x.size(); pos += 64) {
            bq.process(x.data() + pos, 64);
            for (std::size_t i = pos; i < pos + 64; ++i)
                if (std::fpclassify(x[i]) == FP_SUBNORMAL) lastBlockWithSubnormal = pos / 64;
        }
        // State of 4 sections is 2 x 4 + 2 = 10 values, each of which must end at exactly 0.0.
        for (std::uint32_t i = 0; i < 2 * 4 + 2; ++i) EXPECT_EQ(bq.mActive.mState[i], 0.0);
        EXPECT_EQ(x.back(), 0.0);
        // Denormals may appear inside the one block in which the decay crosses into their range,
        // never in the blocks after it.
        std::size_t lastNonZero = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0) lastNonZero = i;
        // Subnormal outputs are allowed only up to the 64-sample block holding the last non-zero
        // output.
        EXPECT_LE(lastBlockWithSubnormal, lastNonZero / 64) << "pliable " << pliable;
        // The decay reaches exact zero within the first 100000 samples.
        EXPECT_LT(lastNonZero, x.size() / 2);
    }
}

TEST(BiquadState, NaNInputPoisonsOnlyItsOwnBlock) {
    for (bool pliable : {false, true}) {
        QSDBiquad<double> bq(2, kMaxFrames, kRate, pliable);
        bq.setCoefFromSpecs(300, 0, 0, 4, kQSDBiquadHighPass);
        std::vector<double> x(128, 0.1);
        x[5] = std::nan("");
        x[6] = INFINITY;
        // NaN at sample 5 and infinity at 6 fall in the first block only.
        bq.process(x.data(), 128);
        std::vector<double> y(128, 0.1);
        bq.process(y.data(), 128);
        // A finite block after the bad one must give finite output throughout.
        EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); }));
    }
}

TEST(BiquadBlocks, AnyBlockSizeGivesTheSameOutput) {
    // Blocks from 1 frame to the maximum, with a redesign (and, when pliable, its glide) half-way.
    std::vector<double> x(20000);
    // i*i % 7919 gives an irregular, non-periodic test signal.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * double(i * i % 7919));
    auto runWith = [&](bool pliable, const std::vector<std::uint32_t>& sizes) {
        QSDBiquad<double> bq(4, kMaxFrames, kRate, pliable);
        bq.setCoefFromSpecs(700, 3, 0, 7, kQSDBiquadLowPass);
        std::vector<double> y(x);
        std::size_t pos = 0;
        for (std::size_t k = 0; pos < y.size(); ++k) {
            // The redesign is issued when exactly 4096 samples are done, whatever the block sizes.
            if (pos == 4096) bq.setCoefFromSpecs(2000, 0, 0, 2, kQSDBiquadHighPass);
            // Blocks are clipped so one always ends at sample 4096, placing the redesign at the
            // same sample in every run.
            const std::size_t toRedesign = pos < 4096 ? 4096 - pos : y.size() - pos;
            const std::uint32_t n = std::uint32_t(std::min<std::size_t>(sizes[k % sizes.size()], toRedesign));
            bq.process(y.data() + pos, n);
            pos += n;
        }
        return y;
    };
    for (bool pliable : {false, true}) {
        const std::vector<double> reference = runWith(pliable, {kMaxFrames});
        for (const std::vector<std::uint32_t>& sizes :
             std::vector<std::vector<std::uint32_t>>{{1}, {3, kMaxFrames, 100}, {kMaxFrames - 1, 2}}) {
            const std::vector<double> y = runWith(pliable, sizes);
            double worst = 0;
            for (std::size_t i = 0; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - reference[i]));
            // Block sizes may change the outputs only by rounding, within 1e-12.
            EXPECT_LT(worst, 1e-12) << "pliable " << pliable << ", first block " << sizes[0];
        }
    }
}

TEST(BiquadM, ChannelsShareTheDesignAndKeepTheirOwnState) {
    // Three channels, each with a cascade of 2 sections.
    QSDBiquadM<double> m(3, 2, kMaxFrames, kRate, false);
    EXPECT_TRUE(m.setCoefFromSpecs(1000, 0, 0, 3, kQSDBiquadLowPass));
    // A repeat of the same specification is skipped for the wrapper too.
    EXPECT_FALSE(m.setCoefFromSpecs(1000, 0, 0, 3, kQSDBiquadLowPass));
    QSDAudioBuffer<double> buf(3);
    buf.alloc(kMaxFrames);
    buf.mData[0][0] = 1.0;
    buf.mData[1][0] = 1.0;  // channel 2 stays silent
    m.process(&buf, kMaxFrames);
    // Identical input on channels 0 and 1 gives identical output: one design shared.
    EXPECT_TRUE(std::equal(buf.mData[0], buf.mData[0] + kMaxFrames, buf.mData[1]));
    EXPECT_NE(buf.mData[0][10], 0.0);
    // Silent channel 2 stays exactly silent, so no state passes between channels.
    EXPECT_TRUE(std::all_of(buf.mData[2], buf.mData[2] + kMaxFrames, [](double v) { return v == 0.0; }));
    m.clear();
    buf.clear();
    m.process(&buf, kMaxFrames);
    // After clear, silent input gives exactly zero output: every channel's state was reset.
    EXPECT_TRUE(std::all_of(buf.mData[0], buf.mData[0] + kMaxFrames, [](double v) { return v == 0.0; }));

    const double num[3] = {0.5, 0, 0}, den[3] = {1, 0, 0};
    m.setCoefFromNumDen(num, den, 1);  // every channel now runs both sections
    buf.mData[2][0] = 1.0;
    m.process(&buf, kMaxFrames);
    // Once processed, each channel's active cascade has both sections.
    for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(m.mBiquads[c]->mActive.mNumSections, 2u);
}

TEST(BiquadRealtime, DesignAndProcessingStayOffTheAllocatorLocksAndSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    // Two channels, 4 sections each, pliable, so glides run under the checker.
    QSDBiquadM<double> m(2, 4, kMaxFrames, kRate, true);
    QSDAudioBuffer<double> buf(2);
    buf.alloc(kMaxFrames);
    qsd::test::RealtimeScope scope;
    for (int block = 0; block < 40; ++block) {
        // The corner steps by 50 Hz every 8 blocks, 100 to 300 Hz; the repeats in between are
        // skipped designs.
        m.setCoefFromSpecs(100.0 + 50 * (block / 8), 0, 0, 8, kQSDBiquadHighPass);
        // Blocks alternate between 1 and kMaxFrames frames.
        m.process(&buf, block % 2 ? 1 : kMaxFrames);
    }
    scope.stop();
    // Everything between the scope's creation and stop must have stayed off the allocator, locks
    // and system calls.
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
