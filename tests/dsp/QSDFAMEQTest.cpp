// FIR equaliser: the design steps (flat curve, constant gain, measured magnitude against the curve,
// minimum and linear phase), how designs are taken up (at once before anything was heard, then a
// 50 ms glide), reset, contract checks, bad input, block sizes and real-time behaviour.
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDFAMEQ.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <complex>
#include <memory>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

// Every equaliser in this file runs at 48 kHz with blocks of at most 512 frames; bin spacing is
// rate / length, e.g. 48000 / 1024 = 46.875 Hz.
constexpr double kRate = 48000.0;
constexpr std::uint32_t kMaxFrames = 512;

// Wraps one QSDFAMEQ<float> with its length and bin frequencies, set up in the order owners use:
// init, phase mode, length, frequency query, then a flat design. freqs holds len / 2 values, one
// per half-spectrum bin.
struct EQ {
    QSDFAMEQ<float> eq;
    std::uint32_t length;
    std::vector<double> freqs;
    EQ(std::uint32_t len, bool linear = false, std::uint32_t channels = 1) : length(len), freqs(len / 2) {
        eq.init(kMaxFrames, kRate, channels, len);
        // In linear-phase mode the tests expect the unit impulse at the centre tap, len / 2, e.g.
        // 256 for 512 taps.
        eq.mLinearPhase = linear ? 1 : 0;
        eq.setLength(len);
        eq.getFreqs(freqs.data());
        const std::vector<double> flat(len / 2, 0.0);
        // After this flat design, a first real design made before any audio is in place from the
        // first sample (see the take-up test).
        eq.calcCurveWithKnownFreqs(flat.data(), len / 2);  // as owners do at init
    }
    // The curve must hold length / 2 values in dB; any other count fails the contract check in the
    // death test.
    void design(const std::vector<double>& curve) { eq.calcCurveWithKnownFreqs(curve.data(), length / 2); }
    // Runs one channel through performFir in blocks of `block` frames.
    std::vector<float> run(std::vector<float> x, std::uint32_t block = kMaxFrames) {
        // A one-channel view borrowing x's storage; performFir filters in place, so the returned x
        // holds the output.
        QSDAudioBuffer<float> view(1);
        for (std::size_t pos = 0; pos < x.size(); pos += block) {
            view.mData[0] = x.data() + pos;
            // The last block is cut to what remains, e.g. 24000 samples in blocks of 100 gives 240
            // full blocks.
            eq.performFir(&view, std::uint32_t(std::min<std::size_t>(block, x.size() - pos)));
        }
        // Drops the borrowed pointer so the view no longer points into x once this function
        // returns.
        view.mData[0] = nullptr;
        return x;
    }
    // A unit impulse of length samples; the output is the taps of the filter in use, including a
    // pending design taken up on this first block.
    std::vector<float> impulseResponse() {
        std::vector<float> x(length, 0.0f);
        x[0] = 1.0f;
        return run(x);
    }
};

// Magnitude in dB of h at frequency f.
double magnitudeDB(const std::vector<float>& h, double f) {
    // Evaluates the transform sum of h[n] e^(-j 2 pi f n / rate) at one frequency; a unit impulse
    // gives 0 dB.
    std::complex<double> sum = 0;
    for (std::size_t n = 0; n < h.size(); ++n) sum += double(h[n]) * std::polar(1.0, -2 * M_PI * f / kRate * double(n));
    return 20 * std::log10(std::abs(sum));
}

// A smooth curve: a +9 dB bell at 1 kHz, a -6 dB shelf above 8 kHz.
std::vector<double> shapedCurve(const std::vector<double>& freqs) {
    std::vector<double> c(freqs.size());
    for (std::size_t k = 0; k < c.size(); ++k) {
        // max(f, 1) keeps log2 finite at bin 0; octaves is 0 at 1 kHz and 1 at 2 kHz.
        const double octaves = std::log2(std::max(freqs[k], 1.0) / 1000.0);
        // The bell gives +9 dB at 1 kHz and 9 / e, about 3.3 dB, one octave away. The logistic
        // shelf gives -3 dB at 8 kHz and nears -6 dB well above it.
        c[k] = 9.0 * std::exp(-octaves * octaves) - 6.0 / (1.0 + std::exp(-(freqs[k] - 8000.0) / 800.0));
    }
    return c;
}

// The default amplitude 0.25 gives an RMS of 0.25 / sqrt(2), about 0.177, the unity level the
// take-up tests compare against.
std::vector<float> sine(double f, std::size_t frames, double amp = 0.25) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = float(amp * std::sin(2 * M_PI * f * double(i) / kRate));
    return s;
}

// RMS of count samples starting at from; the caller keeps the range inside y.
double rms(const std::vector<float>& y, std::size_t from, std::size_t count) {
    double s = 0;
    for (std::size_t i = from; i < from + count; ++i) s += double(y[i]) * y[i];
    return std::sqrt(s / double(count));
}

TEST(FAMEQDesign, FlatOrNearlyFlatCurveGivesTheUnitImpulse) {
    for (bool linear : {false, true}) {
        // 0.0019 dB is about 2e-4 in linear gain, far below what any tap tolerance here could see,
        // yet the filter must still be exactly flat.
        for (double value : {0.0, 0.0019, -0.0019}) {  // 256 bins of 0.0019 dB sum to under 1 dB
            EQ e(512, linear);
            e.design(std::vector<double>(256, value));
            // A design waits as pending until the next performFir takes it up.
            ASSERT_TRUE(e.eq.isPending());
            EXPECT_TRUE(e.eq.mNewCoefs->mFlat);
            const std::vector<float> h = e.impulseResponse();
            for (std::size_t n = 0; n < h.size(); ++n)
                ASSERT_EQ(h[n], n == (linear ? 256u : 0u) ? 1.0f : 0.0f) << "tap " << n << ", linear " << linear;
        }
    }
}

TEST(FAMEQDesign, ConstantSixDecibelsGivesAFirstTapNear1995ThenSmallAlternatingTaps) {
    for (std::uint32_t len : {512u, 2048u}) {
        EQ e(len);
        e.design(std::vector<double>(len / 2, 6.0));
        // Reads the pending design's taps directly, before any audio takes it up.
        const float* h = e.eq.mNewCoefs->mCoefs;
        EXPECT_FALSE(e.eq.mNewCoefs->mFlat);
        // +6 dB is 10^(6/20), about 1.995.
        EXPECT_NEAR(h[0], std::pow(10.0, 6.0 / 20), 0.005) << len;
        for (std::uint32_t n = 1; n < 8; ++n) {
            EXPECT_LT(std::fabs(h[n]), 0.01f) << n;
            // For n = 1 the bound is so loose that any product passes, so only taps 2..7 must
            // change sign from their predecessor.
            EXPECT_LT(h[n] * h[n - 1] * (n > 1 ? 1 : -1), n > 1 ? 0.0f : 1e9f) << "alternating at " << n;
        }
    }
}

TEST(FAMEQDesign, MeasuredMagnitudeFollowsTheCurveInBothPhases) {
    for (bool linear : {false, true}) {
        EQ e(1024, linear);
        const std::vector<double> curve = shapedCurve(e.freqs);
        e.design(curve);
        const std::vector<float> h = e.impulseResponse();
        // Bins 2, 9, ..., 499 (93.75 Hz to about 23.4 kHz) skip DC and bin 1, and each must match
        // the curve within 0.1 dB.
        for (std::size_t k = 2; k < 500; k += 7)
            EXPECT_NEAR(magnitudeDB(h, e.freqs[k]), curve[k], 0.1) << "bin " << k << ", linear " << linear;
    }
}

TEST(FAMEQDesign, MinimumPhaseConcentratesEnergyEarlyAndLinearPhaseIsSymmetric) {
    EQ minimum(1024, false), linear(1024, true);
    const std::vector<double> curve = shapedCurve(minimum.freqs);
    minimum.design(curve);
    linear.design(curve);
    const std::vector<float> hm = minimum.impulseResponse();
    const std::vector<float> hl = linear.impulseResponse();
    // Linear phase must be symmetric about the centre tap 512.
    for (std::size_t n = 1; n < 512; ++n) EXPECT_NEAR(hl[512 + n], hl[512 - n], 1e-6) << n;
    // Among filters with the same magnitude the minimum-phase one has the most energy up to any tap.
    // Compared as fractions of each filter's energy (the cepstrum, computed on 1024 points, aliases
    // a little, so the two magnitudes are equal only to about 1e-4).
    double totalM = 0, totalL = 0;
    for (std::size_t n = 0; n < 1024; ++n) {
        totalM += double(hm[n]) * hm[n];
        totalL += double(hl[n]) * hl[n];
    }
    // Equal magnitude gives equal energy by Parseval, so the two totals agree to the aliasing
    // noted above.
    EXPECT_NEAR(totalM, totalL, 1e-3 * totalL);  // same magnitude, same energy
    // Up to the linear-phase filter's centre; beyond it the aliased tail of the minimum-phase one
    // (a few 1e-4 of its energy) may trail.
    double em = 0, el = 0;
    for (std::size_t n = 0; n < 512; ++n) {
        em += double(hm[n]) * hm[n] / totalM;
        el += double(hl[n]) * hl[n] / totalL;
        // The running energy fraction of the minimum-phase filter must never trail the
        // linear-phase one; by tap 64 it must already exceed 99 %.
        ASSERT_GE(em, el - 1e-6) << "tap " << n;
        if (n == 64) {
            EXPECT_GT(em, 0.99);
        }
    }
}

TEST(FAMEQDesign, SineThroughTheFilterLandsAtTheCurveLevel) {
    EQ e(2048);
    const std::vector<double> curve = shapedCurve(e.freqs);
    e.design(curve);
    for (double f : {1000.0, 12000.0, 250.0}) {
        const std::vector<float> y = e.run(sine(f, 24000));
        // The nearest bin: 1000 Hz gives 42.67, rounded to 43; 12000 Hz gives 512; 250 Hz gives
        // 11.
        const std::size_t k = std::size_t(std::lround(f * 2048 / kRate));
        const double expected = 0.25 / std::sqrt(2.0) * std::pow(10, curve[k] / 20);
        // Measured over the second half, samples 12000..23999, long after the 2048 taps have
        // filled, within 0.15 dB.
        EXPECT_NEAR(20 * std::log10(rms(y, 12000, 12000) / expected), 0.0, 0.15) << f << " Hz";
    }
}

TEST(FAMEQTakeUp, FirstDesignIsInPlaceFromTheFirstSampleAndLaterOnesGlideOver50ms) {
    EQ e(512);
    e.design(std::vector<double>(256, -12.0));  // the owner's first real design, before any audio
    const std::vector<float> x = sine(1000, 24000);
    // Blocks of 100 frames; the -12 dB design must be active from the first block without starting
    // a glide.
    std::vector<float> y = e.run(std::vector<float>(x.begin(), x.begin() + 4800), 100);
    EXPECT_FALSE(e.eq.isCrossfading());
    // -12 dB times 0.177 is about 0.0444.
    const double quiet = 0.25 / std::sqrt(2.0) * std::pow(10, -12.0 / 20);
    EXPECT_NEAR(rms(y, 48, 480), quiet, 0.02 * quiet) << "no fade-in from the flat filter";

    // Audio has now run, so this design glides over 50 ms, 2400 samples at 48 kHz.
    e.design(std::vector<double>(256, 0.0));  // back to flat, while audio runs
    std::vector<float> z = e.run(std::vector<float>(x.begin() + 4800, x.end()), 100);
    const double loud = 0.25 / std::sqrt(2.0);
    std::vector<double> levels;
    // Twenty 5 ms windows; the level may only rise, allowing 2 % for window phase.
    for (std::size_t pos = 0; pos + 240 <= 4800; pos += 240) levels.push_back(rms(z, pos, 240));
    for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_GE(levels[i], levels[i - 1] * 0.98) << i;
    EXPECT_LT(levels[0], 0.5 * loud);
    // Window 5 covers 25 to 30 ms, mid-glide, so the level must lie between the two designs.
    EXPECT_GT(levels[5], 1.2 * quiet) << "gliding 25 ms in";
    EXPECT_LT(levels[5], 0.9 * loud);
    // From sample 2500 on, past the 2400-sample glide, the level must be the flat one within 1 %.
    EXPECT_NEAR(rms(z, 2500, 2000), loud, 0.01 * loud) << "arrived after 50 ms";
    // The waveform never jumps: no step larger than the loud sine's own.
    double step = std::fabs(z[0] - y.back());
    for (std::size_t i = 1; i < z.size(); ++i) step = std::max(step, double(std::fabs(z[i] - z[i - 1])));
    // A 0.25 sine at 1 kHz moves at most 2 sin(pi 1000 / 48000) * 0.25, about 0.0327 per sample; 1
    // % is the margin.
    EXPECT_LT(step, 2 * std::sin(M_PI * 1000 / kRate) * 0.25 * 1.01);
}

TEST(FAMEQTakeUp, RedesigningTheSameCurveEveryBlockChangesNothing) {
    // Owners redesign whenever a parameter is pushed; identical designs must glide between
    // identical filters, which leaves the sound untouched.
    for (std::uint32_t len : {512u, 2048u}) {
        EQ once(len), every(len);
        const std::vector<double> curve = shapedCurve(once.freqs);
        once.design(curve);
        const std::vector<float> x = sine(180, 48000);
        std::vector<float> a, b;
        for (std::size_t pos = 0; pos < x.size(); pos += 300) {
            const std::size_t n = std::min<std::size_t>(300, x.size() - pos);
            // Redesigns before every 300-sample block, starting a glide between identical filters
            // each time.
            every.design(curve);
            const std::vector<float> block(x.begin() + pos, x.begin() + pos + n);
            const std::vector<float> ya = once.run(block, std::uint32_t(n));
            const std::vector<float> yb = every.run(block, std::uint32_t(n));
            a.insert(a.end(), ya.begin(), ya.end());
            b.insert(b.end(), yb.begin(), yb.end());
        }
        float worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
        // Both must agree to 1e-6 through every glide.
        EXPECT_LT(worst, 1e-6f) << len;
    }
}

TEST(FAMEQTakeUp, DesignDuringACrossfadeWaitsForTheFirstBlockAfterIt) {
    EQ e(512);
    // Running audio first makes the next design glide rather than apply at once.
    e.run(std::vector<float>(512, 0.1f));
    e.design(std::vector<double>(256, 3.0));
    e.run(std::vector<float>(512, 0.1f));
    ASSERT_TRUE(e.eq.isCrossfading());
    // Arrives mid-glide and must stay pending until that glide ends.
    e.design(std::vector<double>(256, -3.0));
    std::size_t blocks = 1;
    while (e.eq.isCrossfading()) {
        EXPECT_TRUE(e.eq.isPending());
        e.run(std::vector<float>(512, 0.1f));
        ++blocks;
    }
    // The glide lasts ceil(2400 / 512) = 5 blocks after the one that started it, 6 in all counting
    // that one.
    EXPECT_EQ(blocks, std::size_t(std::ceil(0.050 * kRate / 512)) + 1);
    EXPECT_TRUE(e.eq.isPending());
    // The first block after the glide takes up the waiting design and starts a new glide.
    e.run(std::vector<float>(512, 0.1f));
    EXPECT_FALSE(e.eq.isPending());
    EXPECT_TRUE(e.eq.isCrossfading());
}

TEST(FAMEQTakeUp, ResetPutsAPendingDesignInPlaceAndSilencesTheHistories) {
    // Covers a pending design while at rest and while a glide is running.
    for (bool midFade : {false, true}) {
        EQ e(512);
        e.run(sine(500, 2048));
        if (midFade) {
            e.design(std::vector<double>(256, 3.0));
            e.run(sine(500, 512));
            ASSERT_TRUE(e.eq.isCrossfading());
        }
        e.design(std::vector<double>(256, 6.0));
        // Reset must take up the pending +6 dB design at once, end any glide and clear the
        // histories.
        e.eq.reset();
        EXPECT_FALSE(e.eq.isPending());
        EXPECT_FALSE(e.eq.isCrossfading());
        const std::vector<float> silence = e.run(std::vector<float>(512, 0.0f));
        // Silence in must give exact zeros even though a sine just ran, so no history survives.
        EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float v) { return v == 0.0f; }));
        const std::vector<float> h = e.impulseResponse();
        EXPECT_NEAR(h[0], 1.995, 0.005) << "the +6 dB design, without a fade";
    }
}

TEST(FAMEQContractDeathTest, FrequencyQueryAndCurveNeedTheLengthSet) {
    // Each statement block builds its object inside the dying child. getFreqs before setLength
    // must fail on mLengthSet.
    EXPECT_DEATH(
        {
            QSDFAMEQ<float> eq;
            eq.init(kMaxFrames, kRate, 1, 512);
            double f[256];
            eq.getFreqs(f);
        },
        "getFreqs.*mLengthSet");
    // 255 values for a 512-tap filter (256 bins) must fail the count check.
    EXPECT_DEATH(
        {
            QSDFAMEQ<float> eq;
            eq.init(kMaxFrames, kRate, 1, 512);
            eq.setLength(512);
            const double curve[255] = {};
            eq.calcCurveWithKnownFreqs(curve, 255);
        },
        "calcCurveWithKnownFreqs.*length == mNumFFTBinsHalf");
}

TEST(FAMEQInput, BinFrequenciesAreKTimesRateOverLengthAndFloatCurvesDesignTheSame) {
    EQ e(1024);
    ASSERT_EQ(e.freqs.size(), 512u);
    EXPECT_EQ(e.freqs[0], 0.0);
    // 48000 / 1024 = 46.875 Hz; bin 511 is 23953.125 Hz.
    EXPECT_DOUBLE_EQ(e.freqs[1], 46.875);
    EXPECT_DOUBLE_EQ(e.freqs[511], 511 * 46.875);
    std::vector<float> ffreqs(512);
    e.eq.getFreqs(ffreqs.data());
    // The float overload must give the float rounding of the same frequency.
    EXPECT_EQ(ffreqs[511], float(511 * 46.875));

    const std::vector<double> curve(512, 4.5);  // exactly representable in both precisions
    e.design(curve);
    // Copies the taps before the float design replaces mNewCoefs.
    const std::vector<float> fromDouble(e.eq.mNewCoefs->mCoefs, e.eq.mNewCoefs->mCoefs + 1024);
    const std::vector<float> fcurve(512, 4.5f);
    e.eq.calcCurveWithKnownFreqs(fcurve.data(), 512);
    // Bit-identical taps: the float curve path designs exactly as the double one does for the same
    // values.
    EXPECT_TRUE(std::equal(fromDouble.begin(), fromDouble.end(), e.eq.mNewCoefs->mCoefs));
}

TEST(FAMEQInput, BrokenCurvesAndNaNInputDoNotPoisonTheFilter) {
    EQ e(512);
    e.design(std::vector<double>(256, 3.0));
    // A block of audio takes up the 3 dB design, so nothing is pending before the bad curve.
    e.run(std::vector<float>(512, 0.0f));
    std::vector<double> bad(256, 3.0);
    bad[17] = std::nan("");
    e.design(bad);
    // Nothing pending shows that a curve containing NaN leaves the filter untouched.
    EXPECT_FALSE(e.eq.isPending()) << "a curve with a NaN is ignored";
    e.design(std::vector<double>(256, 1e6));  // absurd but finite: clamped, taps stay finite
    const std::vector<float> hugeTaps(e.eq.mNewCoefs->mCoefs, e.eq.mNewCoefs->mCoefs + 512);
    EXPECT_TRUE(std::all_of(hugeTaps.begin(), hugeTaps.end(), [](float v) { return std::isfinite(v); }));
    e.design(std::vector<double>(256, 3.0));

    std::vector<float> x(2048, 0.1f);
    x[100] = std::nanf("");
    const std::vector<float> y = e.run(x);
    // A NaN leaves the filter once it has passed all 512 taps (and the partition it fell in).
    for (std::size_t i = 100 + 512 + 128; i < y.size(); ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
}

TEST(FAMEQBlocks, AnyBlockSizeGivesTheSameOutputThroughAGlide) {
    const std::vector<float> x = sine(700, 12000);
    // Builds a fresh equaliser per cutting, so every run starts from the same state.
    auto runWith = [&](const std::vector<std::uint32_t>& sizes) {
        EQ e(1024);
        e.design(shapedCurve(e.freqs));
        std::vector<float> y;
        std::size_t pos = 0;
        for (std::size_t k = 0; pos < x.size(); ++k) {
            // Switches to -4 dB at sample 3072 so the glide starts at the same sample in every
            // cutting.
            if (pos == 3072) e.design(std::vector<double>(512, -4.0));
            // Blocks are stopped at 3072, so no cutting straddles the redesign; 512-frame blocks
            // reach it in exactly 6.
            const std::size_t limit = pos < 3072 ? 3072 - pos : x.size() - pos;
            const std::uint32_t n = std::uint32_t(std::min<std::size_t>(sizes[k % sizes.size()], limit));
            const std::vector<float> part = e.run(std::vector<float>(x.begin() + pos, x.begin() + pos + n), n);
            y.insert(y.end(), part.begin(), part.end());
            pos += n;
        }
        return y;
    };
    const std::vector<float> reference = runWith({kMaxFrames});
    for (const std::vector<std::uint32_t>& sizes :
         std::vector<std::vector<std::uint32_t>>{{1}, {kMaxFrames - 1, 3}, {64, 200}}) {
        const std::vector<float> y = runWith(sizes);
        float worst = 0;
        for (std::size_t i = 0; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - reference[i]));
        // Every cutting must match 512-frame blocks within 1e-5 through the glide.
        EXPECT_LT(worst, 1e-5f) << "first block " << sizes[0];
    }
}

// A stereo equaliser filters its two channels together: each must get the bits a one-channel
// equaliser with the same designs and blocks gives it, through a glide, in blocks that end frames
// mid-block.
TEST(FAMEQBlocks, EachChannelOfAStereoEqualiserGetsTheBitsOfAMonoOne) {
    std::vector<float> left = sine(700, 6000), right = sine(2300, 6000, 0.4);
    std::vector<float> refL = left, refR = right;
    // Ref copies keep the same input for the mono filters, since all three filter in place.
    EQ stereo(2048, false, 2), monoL(2048), monoR(2048);
    QSDAudioBuffer<float> both(2), one(1);
    bool glided = false;
    for (std::size_t k = 0, pos = 0; pos < left.size(); ++k) {
        if (k == 0 || k == 60) {
            const std::vector<double> curve = k == 0 ? shapedCurve(stereo.freqs) : std::vector<double>(1024, -4.0);
            // All three get each design at the same block, so their glides line up.
            for (EQ* e : {&stereo, &monoL, &monoR}) e->design(curve);
        }
        // Blocks alternate 16, 37, 37; block 60 starts at sample 20 * 90 = 1800.
        const std::uint32_t n = std::uint32_t(std::min<std::size_t>(k % 3 == 0 ? 16 : 37, left.size() - pos));
        both.mData[0] = left.data() + pos;
        both.mData[1] = right.data() + pos;
        stereo.eq.performFir(&both, n);
        one.mData[0] = refL.data() + pos;
        monoL.eq.performFir(&one, n);
        one.mData[0] = refR.data() + pos;
        monoR.eq.performFir(&one, n);
        // Records that a glide actually ran, so the comparison covers one.
        glided = glided || stereo.eq.isCrossfading();
        pos += n;
    }
    // Clears the borrowed pointers before the buffers go out of scope.
    both.mData[0] = both.mData[1] = one.mData[0] = nullptr;
    EXPECT_TRUE(glided);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Bit patterns are compared, so even a sign-of-zero difference fails.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(refL[i])) << "left " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(refR[i])) << "right " << i;
    }
}

TEST(FIRFilter, DirectConvolutionWithHistoryAcrossBlocks) {
    const std::uint32_t len = 37;
    // Used here with channels 0 and 1 and blocks of at most 64 frames.
    QSDFIRFilter<float> f(2, 64, len);
    QSDFIRCoef<float> coefs(len);
    for (std::uint32_t q = 0; q < len; ++q) coefs.mCoefs[q] = float(std::sin(q * 1.3) / (1 + q));
    f.setCoefs(coefs);
    std::vector<float> x(500);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::cos(i * 0.37) + 0.1 * (i % 5));
    std::vector<float> y(x.size());
    std::size_t pos = 0;
    // Blocks of 1, 64, 5, 37, 63 and 2 frames, each twice, then 64-frame blocks to the end, so the
    // history must bridge every kind of block boundary.
    for (std::uint32_t n : {1u, 64u, 5u, 37u, 63u, 2u}) {
        for (int rep = 0; rep < 2 && pos < x.size(); ++rep) {
            const std::uint32_t m = std::uint32_t(std::min<std::size_t>(n, x.size() - pos));
            f.filter(1, x.data() + pos, y.data() + pos, m);
            pos += m;
        }
    }
    while (pos < x.size()) {
        const std::uint32_t m = std::uint32_t(std::min<std::size_t>(64, x.size() - pos));
        f.filter(1, x.data() + pos, y.data() + pos, m);
        pos += m;
    }
    for (std::size_t k = 0; k < x.size(); ++k) {
        double expected = 0;
        // The reference starts from silence: taps reaching before sample 0 are skipped, e.g. y[2]
        // uses only taps 0..2.
        for (std::uint32_t q = 0; q < len && q <= k; ++q) expected += double(coefs.mCoefs[q]) * x[k - q];
        ASSERT_NEAR(y[k], expected, 1e-5) << k;
    }
    // The other channel's history is untouched; clear silences channel 1 again.
    std::vector<float> z(len + 10, 0.0f);
    // z holds 47 samples, fewer than 64, so all 47 run through channel 0; zeros out show channel
    // 1's input never reached it.
    f.filter(0, z.data(), z.data(), 64 > z.size() ? std::uint32_t(z.size()) : 64);
    EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](float v) { return v == 0.0f; }));
    f.clear();
    std::vector<float> w(len, 0.0f);
    // After clear, channel 1's history is silent again, so zeros in give zeros out.
    f.filter(1, w.data(), w.data(), len);
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](float v) { return v == 0.0f; }));
}

TEST(FIRFilter, PartitionedConvolutionEqualsTheDirectOneThroughTapChangesAndCopies) {
    for (std::uint32_t len : {128u, 512u, 2048u}) {
        SCOPED_TRACE(len);
        QSDFIRFilter<float> direct(2, 300, len, false), partitioned(2, 300, len, true), other(2, 300, len, true);
        ASSERT_TRUE(partitioned.isPartitioned());
        ASSERT_FALSE(direct.isPartitioned());
        QSDFIRCoef<float> a(len), b(len);
        for (std::uint32_t q = 0; q < len; ++q) {
            a.mCoefs[q] = float(std::sin(q * 0.7) * std::exp(-3.0 * q / len));
            b.mCoefs[q] = float(std::cos(q * 0.2) / (1.0 + 0.01 * q));
        }
        // The direct and partitioned filters get the same taps and blocks; the partitioned one
        // must match within float rounding.
        direct.setCoefs(a);
        partitioned.setCoefs(a);
        std::vector<float> x(6000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(i * 0.013) + 0.3 * std::cos(i * 1.7));
        std::vector<float> yd(x.size()), yp(x.size());
        const std::uint32_t sizes[] = {1, 300, 7, 64, 299, 128, 33};
        std::size_t pos = 0;
        for (std::size_t k = 0; pos < x.size(); ++k) {
            const std::uint32_t n = std::uint32_t(std::min<std::size_t>(sizes[k % 7], x.size() - pos));
            if (k == 9) {  // new taps mid-stream, histories kept
                direct.setCoefs(b);
                partitioned.setCoefs(b);
            }
            if (k == 17) {  // a second filter takes the state over, as the equaliser's crossfade does
                // Other gets taps b before taking over the state, matching the taps the
                // partitioned filter holds since block 9.
                other.setCoefs(b);
                other.copyFilterState(partitioned);
            }
            direct.filter(1, x.data() + pos, yd.data() + pos, n);
            (k >= 17 ? other : partitioned).filter(1, x.data() + pos, yp.data() + pos, n);
            pos += n;
        }
        float worst = 0, peak = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            worst = std::max(worst, std::fabs(yd[i] - yp[i]));
            peak = std::max(peak, std::fabs(yd[i]));
        }
        EXPECT_LT(worst, 1e-5f * peak);  // float rounding of the transforms
        // Channel 0 never got input: still silent.
        std::vector<float> z(300, 0.0f);
        // Only channel 1 was ever fed, so channel 0 must still answer silence with zeros.
        partitioned.filter(0, z.data(), z.data(), 300);
        EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](float v) { return v == 0.0f; }));
    }
}

// A new filter is a unit impulse: its tail starts silent without a transform of its zero taps, and
// it must pass every sample through exactly, as the same filter does once given the unit impulse
// explicitly (whose tail spectra are transformed).
TEST(FIRFilter, NewPartitionedFilterPassesItsInputExactlyAsAnExplicitUnitImpulseDoes) {
    for (std::uint32_t len : {128u, 512u, 2048u}) {
        SCOPED_TRACE(len);
        QSDFIRFilter<float> fresh(2, 300, len, true), explicitImpulse(2, 300, len, true);
        explicitImpulse.setCoefs(QSDFIRCoef<float>(len));
        std::vector<float> x(5 * len);
        // Large values and an exact zero every 97 samples; memcmp compares bits, so any rounding
        // or a changed zero sign would show.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = i % 97 == 0 ? 0.0f : float(std::sin(i * 0.013) * 1e3);
        std::vector<float> yf(x.size()), ye(x.size());
        const std::uint32_t sizes[] = {1, 300, 7, 64, 299, 128, 33};
        for (std::size_t k = 0, pos = 0; pos < x.size(); ++k) {
            const auto n = std::uint32_t(std::min<std::size_t>(sizes[k % 7], x.size() - pos));
            fresh.filter(1, x.data() + pos, yf.data() + pos, n);
            explicitImpulse.filter(1, x.data() + pos, ye.data() + pos, n);
            pos += n;
        }
        EXPECT_EQ(std::memcmp(yf.data(), x.data(), x.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(yf.data(), ye.data(), x.size() * sizeof(float)), 0);
    }
}

// Both channels at once must give each channel the bits filter() gives it, in either kernel build
// and either form, through block sizes that end frames mid-block, new taps, and channels that got
// out of step (one filtered alone) until they are back in step.
TEST(FIRFilter, PairGivesEachChannelTheBitsOfFilteringItAlone) {
    for (const bool wide : {true, false}) {
        // The first pass uses the wide kernels, the second forces the baseline ones.
        qsd::forceBaselineKernels(!wide);
        for (const std::uint32_t len : {64u, 1024u}) {
            SCOPED_TRACE(testing::Message() << (wide ? "wide " : "baseline ") << len);
            QSDFIRFilter<float> single(2, 300, len), pair(2, 300, len);
            QSDFIRCoef<float> a(len), b(len);
            for (std::uint32_t q = 0; q < len; ++q) {
                a.mCoefs[q] = float(std::sin(q * 0.9) * std::exp(-4.0 * q / len));
                b.mCoefs[q] = float(std::cos(q * 0.3) / (1.0 + 0.02 * q));
            }
            single.setCoefs(a);
            pair.setCoefs(a);
            std::vector<float> x0(8000), x1(8000);
            for (std::size_t i = 0; i < x0.size(); ++i) {
                x0[i] = float(std::sin(i * 0.021) + 0.5 * std::cos(i * 2.3));
                x1[i] = float(std::cos(i * 0.047) - 0.25 * std::sin(i * 1.1));
            }
            // The pair filters in place, so p0 and p1 start as copies of the inputs.
            std::vector<float> s0(x0.size()), s1(x0.size()), p0 = x0, p1 = x1;  // the pair runs in place
            const std::uint32_t sizes[] = {16, 16, 1, 37, 300, 7, 128, 64, 16, 299};
            std::size_t behindFrom = 0;
            for (std::size_t k = 0, pos = 0; pos < x0.size(); ++k) {
                const auto n = std::uint32_t(std::min<std::size_t>(sizes[k % 10], x0.size() - pos));
                // Marks where channel 1 stops; blocks 20..23 cover 16 + 16 + 1 + 37 = 70 frames.
                if (k == 20) behindFrom = pos;
                if (k == 12) {
                    single.setCoefs(b);
                    pair.setCoefs(b);
                }
                single.filter(0, x0.data() + pos, s0.data() + pos, n);
                if (k >= 20 && k < 24) {  // channel 1 falls behind channel 0 for a while
                    // Only channel 0 of the pair moves on; the single filter also skips channel 1
                    // through continue, so both leave it 70 frames behind.
                    pair.filter(0, p0.data() + pos, p0.data() + pos, n);
                    pos += n;
                    continue;
                }
                if (k == 24) {  // and catches up
                    // Channel 1 catches up in one 70-frame call, within the 300-frame size, before
                    // the pair runs both channels again.
                    const auto behind = std::uint32_t(pos - behindFrom);
                    single.filter(1, x1.data() + behindFrom, s1.data() + behindFrom, behind);
                    pair.filter(1, p1.data() + behindFrom, p1.data() + behindFrom, behind);
                }
                single.filter(1, x1.data() + pos, s1.data() + pos, n);
                pair.filterPair(p0.data() + pos, p1.data() + pos, p0.data() + pos, p1.data() + pos, n);
                pos += n;
            }
            EXPECT_EQ(std::memcmp(s0.data(), p0.data(), s0.size() * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(s1.data(), p1.data(), s1.size() * sizeof(float)), 0);
        }
    }
    // Set back to false so later tests do not stay on the baseline kernels.
    qsd::forceBaselineKernels(false);
}

// A clear skips histories nothing was written into since they were zeroed; whatever came before
// it (filtering, a copied state, another clear), the filter must then answer as a fresh one does.
TEST(FIRFilter, ClearAfterFilteringOrACopiedStateAnswersAsAFreshFilter) {
    for (const bool partitioned : {false, true}) {
        SCOPED_TRACE(partitioned ? "partitioned" : "direct");
        const std::uint32_t len = 1024, maxFrames = 300;
        QSDFIRCoef<float> coefs(len);
        for (std::uint32_t q = 0; q < len; ++q) coefs.mCoefs[q] = float(std::sin(q * 0.9) * std::exp(-4.0 * q / len));
        const auto make = [&] {
            auto f = std::make_unique<QSDFIRFilter<float>>(2, maxFrames, len, partitioned);
            f->setCoefs(coefs);
            return f;
        };
        std::vector<float> x(2000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(i * 0.021) + 0.5 * std::cos(i * 2.3));
        const auto run = [&](QSDFIRFilter<float>& f) {
            std::vector<float> y(x.size());
            for (std::size_t pos = 0; pos < x.size(); pos += maxFrames) {
                const auto n = std::uint32_t(std::min<std::size_t>(maxFrames, x.size() - pos));
                // Both channels read x and write the same y, so y ends as channel 1's output while
                // both histories fill.
                for (std::uint32_t c = 0; c < 2; ++c) f.filter(c, x.data() + pos, y.data() + pos, n);
            }
            return y;
        };
        auto fresh = make();
        const std::vector<float> expected = run(*fresh);

        auto filtered = make();
        run(*filtered);
        filtered->clear();
        // A second clear, with nothing written since the first, must leave the same fresh state.
        filtered->clear();
        EXPECT_EQ(run(*filtered), expected);

        auto copied = make();
        auto source = make();
        run(*source);
        // A copied state, then cleared, must also answer as a fresh filter.
        copied->copyFilterState(*source);
        copied->clear();
        EXPECT_EQ(run(*copied), expected);
    }
}

TEST(FAMEQRealtime, DesignTakeUpAndFilteringStayOffTheAllocatorLocksAndSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    EQ e(2048, false, 2);
    const std::vector<double> curve = shapedCurve(e.freqs);
    QSDAudioBuffer<float> buf(2);
    // The buffer is allocated before the scope opens, so only the processing is checked.
    buf.alloc(kMaxFrames);
    qsd::test::RealtimeScope scope;
    for (int block = 0; block < 20; ++block) {
        // Redesigns at blocks 0, 6, 12 and 18, so take-up and glides happen inside the scope.
        if (block % 6 == 0) e.eq.calcCurveWithKnownFreqs(curve.data(), 1024);
        // Alternates 512- and 1-frame blocks; reset is also checked before the scope stops.
        e.eq.performFir(&buf, block % 2 ? 1 : kMaxFrames);
    }
    e.eq.reset();
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
