// Sample-rate converter: filter design numbers, timing of impulses through one converter and
// through an up-then-down pair, pass band and image rejection measured on sines, block-size
// independence, refusals, and real-time behaviour.
#include <QSDSRC.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <CoreFoundation/QSDLog.h>
#include <QSDRealtimeChecker.h>

namespace {

// A buffer of channels x frames owning its arrays.
std::unique_ptr<QSDAudioBuffer<float>> makeBuffer(std::uint32_t channels, std::uint32_t frames) {
    // The constructor takes the channel count and alloc gives each channel `frames` samples;
    // callers size these from the converter's own maxima so every block fits.
    auto b = std::make_unique<QSDAudioBuffer<float>>(channels);
    b->alloc(frames);
    return b;
}

// Pushes `signal` (one channel) through `src` in blocks whose sizes cycle through `blocks`,
// collecting the output of channel 0.
std::vector<float> run(QSDSRC<float>& src, const std::vector<float>& signal, const std::vector<std::uint32_t>& blocks) {
    // Input and output are sized from the converter's own limits, so any entry of `blocks` larger
    // than maxInputFrames would be refused and trip the EXPECT below.
    auto in = makeBuffer(1, src.maxInputFrames());
    auto out = makeBuffer(1, src.maxOutputFrames());
    std::vector<float> result;
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < signal.size(); ++b) {
        // The last block is cut to what is left. For example, 1024 samples in blocks of {300} go
        // in as 300, 300, 300 and 124.
        const std::uint32_t n = std::min<std::uint32_t>(blocks[b % blocks.size()], std::uint32_t(signal.size() - pos));
        std::copy_n(signal.begin() + pos, n, in->mData[0]);
        std::uint32_t frames = 0;
        // A return of 0 means accepted. Only the `frames` samples the converter reports are
        // appended, so an up-conversion by 4 adds four output samples per input sample.
        EXPECT_EQ(src.process(in.get(), n, out.get(), &frames), 0);
        result.insert(result.end(), out->mData[0], out->mData[0] + frames);
        pos += n;
    }
    return result;
}

// max_element returns the first of equal maxima, so ties resolve to the earliest index. The
// impulse tests use this to find where the peak landed.
std::size_t argmaxAbs(const std::vector<float>& v) {
    return std::size_t(
        std::max_element(v.begin(), v.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) - v.begin());
}

// Phase is zero at sample 0. The default amplitude of 0.5 leaves headroom for filter overshoot.
std::vector<float> sine(double freq, double rate, std::size_t frames, double amplitude = 0.5) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = float(amplitude * std::sin(2.0 * M_PI * freq * double(i) / rate));
    return s;
}

// Level in dB (relative to a full-scale sine's amplitude 1) of frequency f in x, with a Blackman-
// Harris window so that leakage from other components stays below about -90 dB... and further
// down with the 7-term window below.
double levelDB(const std::vector<float>& x, std::size_t from, std::size_t count, double f, double rate) {
    // 7-term Blackman-Harris: sidelobes below -180 dB.
    static const double a[7] = {0.27105140069342, -0.43329793923448, 0.21812299954311, -0.06592544638803,
                                0.01081174209837, -0.00077658482522, 0.00001388721735};
    // Correlates the windowed signal with a complex exponential at f. A sine of amplitude A at
    // exactly f gives |re + i im| = A * wsum / 2, so amp comes back as A and amplitude 1 reads 0
    // dB. The 1e-30 floor keeps the logarithm finite for a zero result.
    double re = 0, im = 0, wsum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The window spans exactly one period across `count` samples, so w is largest at the
        // middle of the analysed stretch and tapers to the ends.
        const double t = 2.0 * M_PI * double(i) / double(count);
        double w = 0;
        for (int k = 0; k < 7; ++k) w += a[k] * std::cos(k * t);
        const double ph = 2.0 * M_PI * f * double(i) / rate;
        re += w * x[from + i] * std::cos(ph);
        im -= w * x[from + i] * std::sin(ph);
        wsum += w;
    }
    const double amp = 2.0 * std::hypot(re, im) / wsum;
    return 20.0 * std::log10(std::max(amp, 1e-30));
}

// Latency is half the kernel length counted at the high rate, divided by the ratio when converting
// down. For 48000 to 192000 that is (217 - 1) / 2 = 108, and for 192000 to 48000 it is 108 / 4 =
// 27.
struct DesignCase {
    double in, out;
    std::uint32_t taps;
    double latency;
};

class SRCDesign : public ::testing::TestWithParam<DesignCase> {};

TEST_P(SRCDesign, TapsLatencyAndWindowMatchTheDesignTable) {
    const DesignCase c = GetParam();
    QSDSRC<float> src;
    // Arguments are input rate, output rate, channels, maximum frames, quality and minimum phase.
    // A result of 0 means the setup was accepted.
    ASSERT_EQ(src.setup(c.in, c.out, 2, 4096, 0, false, false), 0);
    EXPECT_TRUE(src.isSetUp());
    EXPECT_EQ(src.taps(), c.taps);
    EXPECT_DOUBLE_EQ(src.getLatenctyInSamps(), c.latency);
    EXPECT_NEAR(src.kaiserBeta(), 12.92646, 1e-5);
    // The kernel is symmetric and sums to one (unity gain at DC).
    const float* h = src.kernel();
    double sum = 0;
    for (std::uint32_t i = 0; i < src.taps(); ++i) {
        sum += h[i];
        // Exact equality: the kernel must be built mirror-symmetric bit for bit, not merely close.
        EXPECT_EQ(h[i], h[src.taps() - 1 - i]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // The outermost taps are tiny (the window's edge), the centre is the cutoff.
    EXPECT_LT(std::fabs(h[0]), 1e-6);
    // An odd tap count makes (taps - 1) / 2 the exact centre, for example tap 152 of 305.
    EXPECT_NEAR(h[(src.taps() - 1) / 2], src.cutoff(), 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Quality0, SRCDesign,
                         ::testing::Values(DesignCase{44100, 176400, 305, 152}, DesignCase{176400, 44100, 305, 38},
                                           DesignCase{48000, 192000, 217, 108}, DesignCase{192000, 48000, 217, 27},
                                           DesignCase{88200, 352800, 189, 94}, DesignCase{384000, 96000, 189, 23.5},
                                           DesignCase{176400, 352800, 107, 53}, DesignCase{384000, 192000, 107, 26.5}));

// Every refusal must return 1, log exactly one line tagged "QSDSRC: ", leave the converter not set
// up with zero latency, and make clear and process fail without producing frames or touching the
// output.
TEST(SRCSetup, RefusesWhatItCannotServeAndThenProducesNothing) {
    struct Case {
        const char* what;
        double in, out;
        std::uint32_t channels, maxFrames, quality;
        bool minimumPhase;
    };
    const Case cases[] = {
        {"input rate below 8000", 7999, 31996, 1, 512, 0, false},
        {"output rate above 1536000", 768000, 1536001, 1, 512, 0, false},
        {"ratio not whole", 44100, 48000, 1, 512, 0, false},
        {"ratio not whole, down", 48000, 44100, 1, 512, 0, false},
        {"minimum phase", 44100, 88200, 1, 512, 0, true},
        {"unknown quality", 44100, 88200, 1, 512, 4, false},
        {"no channels", 44100, 88200, 0, 512, 0, false},
        {"fewer frames than the ratio", 44100, 176400, 1, 3, 0, false},
        {"a line longer than a ring can be", 192000, 48000, 1, 0x7fffffffu, 0, false},
        {"a line longer than 32 bits can count", 192000, 48000, 1, 0xffffffffu, 0, false},
        {"NaN rate", std::nan(""), 88200, 1, 512, 0, false},
    };
    // The sink lambda captures nothing, so the vector it fills has to be static to be reachable
    // from inside it.
    static std::vector<std::string> logged;
    QSDSetLogSink([](const char* line, void*) { logged.emplace_back(line); }, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSDSRC<float> src;
        logged.clear();
        EXPECT_EQ(src.setup(c.in, c.out, c.channels, c.maxFrames, c.quality, c.minimumPhase, false), 1);
        // logged is cleared before each setup, so a count of one means one reason line per
        // refusal.
        ASSERT_EQ(logged.size(), 1u) << "one line says why";
        EXPECT_NE(logged[0].find("QSDSRC: "), std::string::npos) << logged[0];
        EXPECT_FALSE(src.isSetUp());
        EXPECT_EQ(src.getLatenctyInSamps(), 0.0);
        EXPECT_EQ(src.clear(), 1);
        auto in = makeBuffer(1, 64);
        auto out = makeBuffer(1, 256);
        std::fill_n(in->mData[0], 64, 1.0f);
        // frames starts at a nonzero value so the check below proves a refused process resets it
        // to 0.
        std::uint32_t frames = 12345;
        EXPECT_EQ(src.process(in.get(), 64, out.get(), &frames), 1);
        EXPECT_EQ(frames, 0u);
        EXPECT_TRUE(std::all_of(out->mData[0], out->mData[0] + 256, [](float v) { return v == 0.0f; }));
    }
    // The global sink is removed so later tests do not write into this vector.
    QSDSetLogSink(nullptr, nullptr);
}

TEST(SRCSetup, AcceptsTheRangeLimitsAndQualitiesOneToThree) {
    QSDSRC<float> src;
    // Both range limits are inclusive: an input of 8000 and an output of 1536000 are accepted.
    EXPECT_EQ(src.setup(8000, 16000, 1, 512, 0, false, false), 0);
    EXPECT_EQ(src.setup(768000, 1536000, 1, 512, 0, false, false), 0);
    for (QSDSRCQuality q = 1; q <= 3; ++q) {
        EXPECT_EQ(src.setup(48000, 96000, 1, 512, q, false, false), 0);
        // Every quality gives an odd tap count, so each kernel has a single centre tap.
        EXPECT_EQ((src.taps() - 1) % 2, 0u);
    }
    // A second setup replaces the first.
    EXPECT_EQ(src.setup(44100, 176400, 1, 2048, 0, false, false), 0);
    // 305 is the 44100-to-176400 design, so nothing from the earlier setups carries over.
    EXPECT_EQ(src.taps(), 305u);
}

TEST(SRCSameRate, PassesTheBlockThrough) {
    QSDSRC<float> src;
    // With equal floored rates the converter becomes a plain copy with zero latency.
    ASSERT_EQ(src.setup(48000.7, 48000.2, 2, 256, 0, false, false), 0);  // both floor to 48000
    EXPECT_EQ(src.getLatenctyInSamps(), 0.0);
    auto in = makeBuffer(2, 256);
    auto out = makeBuffer(2, 256);
    for (std::uint32_t i = 0; i < 100; ++i) {
        in->mData[0][i] = float(i);
        in->mData[1][i] = -float(i);
    }
    std::uint32_t frames = 0;
    ASSERT_EQ(src.process(in.get(), 100, out.get(), &frames), 0);
    EXPECT_EQ(frames, 100u);
    EXPECT_TRUE(std::equal(in->mData[0], in->mData[0] + 100, out->mData[0]));
    EXPECT_TRUE(std::equal(in->mData[1], in->mData[1] + 100, out->mData[1]));
    // 257 exceeds the 256 maximum frames, so the block is refused and no frames are reported.
    EXPECT_EQ(src.process(in.get(), 257, out.get(), &frames), 1);
    EXPECT_EQ(frames, 0u);
}

TEST(SRCUp, ImpulseComesOutAtFourJPlus156AndBlocksOf512GiveFourTimesAsMany) {
    QSDSRC<float> src;
    ASSERT_EQ(src.setup(44100, 176400, 1, 2048, 0, false, false), 0);
    // 2048 maximum frames over a ratio of 4 leaves 512 input frames per block.
    EXPECT_EQ(src.maxInputFrames(), 512u);
    for (std::uint32_t j : {0u, 1u, 100u, 511u}) {
        SCOPED_TRACE(j);
        src.clear();
        std::vector<float> x(1024, 0.0f);
        x[j] = 1.0f;
        const std::vector<float> y = run(src, x, {512});
        ASSERT_EQ(y.size(), 4096u);
        // The peak lands L output samples after the reported latency. For j = 100 that is 4 * 100
        // + 152 + 4 = 556.
        EXPECT_EQ(argmaxAbs(y), 4 * j + 156);
        // Every polyphase branch has unity gain, so the centre tap times L is the peak.
        EXPECT_NEAR(y[4 * j + 156], 4.0f * src.kernel()[152], 1e-6);
    }
}

// 176400 down to 44100 emits one output for each 4 inputs and carries the remainder over to the
// next call.
TEST(SRCDown, RemainderOfABlockWaitsForTheNext) {
    QSDSRC<float> src;
    ASSERT_EQ(src.setup(176400, 44100, 1, 2048, 0, false, false), 0);
    auto in = makeBuffer(1, 2048);
    auto out = makeBuffer(1, 512);
    std::uint32_t frames = 0;
    ASSERT_EQ(src.process(in.get(), 2048, out.get(), &frames), 0);
    EXPECT_EQ(frames, 512u);
    // Traced with a ratio of 4: 2047 gives 511 with 3 held, +1 completes 4 for 1, +2 holds 2 for
    // 0, +2 completes 4 for 1, +5 gives 1 with 1 held, and 2048 + 1 gives 512 with 1 held.
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {{2047, 511}, {1, 1}, {2, 0}, {2, 1}, {5, 1}, {2048, 512}};
    for (auto [n, expected] : steps) {
        ASSERT_EQ(src.process(in.get(), n, out.get(), &frames), 0);
        EXPECT_EQ(frames, expected) << "block of " << n;
    }
}

// An up-then-down pair delays by exactly the sum of the two reported latencies in host samples,
// whatever the block size; the engine's latency compensation relies on that.
struct PairCase {
    double rate;
    std::uint32_t factor;
    std::vector<std::uint32_t> blocks;  // host-rate block sizes, cycled
};

class SRCPair : public ::testing::TestWithParam<PairCase> {
protected:
    void SetUp() override {
        const PairCase& c = GetParam();
        maxHost = 512;
        // maxFrames is factor * maxHost, so each converter takes a full 512-frame host block at
        // the host side and factor times that at the high rate.
        ASSERT_EQ(up.setup(c.rate, c.rate * c.factor, 1, c.factor * maxHost, 0, false, false), 0);
        ASSERT_EQ(down.setup(c.rate * c.factor, c.rate, 1, c.factor * maxHost, 0, false, false), 0);
        upIn = makeBuffer(1, maxHost);
        mid = makeBuffer(1, c.factor * maxHost);
        downOut = makeBuffer(1, maxHost);
        // The up converter's latency is counted at the high rate, so it is divided down to host
        // samples. At 44100 x 4 that gives 152 / 4 + 38 = 76.
        latency = up.getLatenctyInSamps() / c.factor + down.getLatenctyInSamps();
    }
    // Host-rate signal through both converters; every host block gives back as many frames.
    std::vector<float> roundTrip(const std::vector<float>& x) {
        std::vector<float> y;
        std::size_t pos = 0;
        for (std::size_t b = 0; pos < x.size(); ++b) {
            const auto& blocks = GetParam().blocks;
            const std::uint32_t n = std::min<std::uint32_t>(blocks[b % blocks.size()], std::uint32_t(x.size() - pos));
            std::copy_n(x.begin() + pos, n, upIn->mData[0]);
            std::uint32_t m = 0, m2 = 0;
            EXPECT_EQ(up.process(upIn.get(), n, mid.get(), &m), 0);
            EXPECT_EQ(down.process(mid.get(), m, downOut.get(), &m2), 0);
            // Each host block must come back whole: up makes exactly factor * n frames and down
            // turns them back into n, with no remainder left waiting.
            EXPECT_EQ(m2, n);
            y.insert(y.end(), downOut->mData[0], downOut->mData[0] + m2);
            pos += n;
        }
        return y;
    }
    std::uint32_t maxHost = 0;
    QSDSRC<float> up, down;
    std::unique_ptr<QSDAudioBuffer<float>> upIn, mid, downOut;
    double latency = 0;
};

TEST_P(SRCPair, ImpulseArrivesAtTheSumOfTheReportedLatencies) {
    ASSERT_EQ(latency, std::floor(latency)) << "the pair's latency is a whole number of host samples";
    for (std::size_t j : {0u, 3u, 700u}) {
        up.clear();
        down.clear();
        std::vector<float> x(2000, 0.0f);
        x[j] = 1.0f;
        const std::vector<float> y = roundTrip(x);
        // Unlike a single converter, the pair's peak arrives at exactly j + latency with no extra
        // offset.
        EXPECT_EQ(argmaxAbs(y), j + std::size_t(latency)) << "impulse at " << j;
    }
}

TEST_P(SRCPair, SineInThePassBandComesBackAtUnityAndInPhase) {
    const double rate = GetParam().rate;
    for (double f : {1000.0, 0.35 * rate}) {  // 0.35 rate: 15435 Hz at 44100, well inside the pass band
        SCOPED_TRACE(f);
        up.clear();
        down.clear();
        const std::vector<float> x = sine(f, rate, 8192);
        const std::vector<float> y = roundTrip(x);
        const std::size_t d = std::size_t(latency);
        float worst = 0;
        // The first 4096 outputs are skipped so the filters' start-up transient does not count.
        // The comparison is against the input delayed by d.
        for (std::size_t i = 4096; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - x[i - d]));
        EXPECT_LT(worst, 2e-4f);  // about -74 dB below the 0.5 amplitude: unity gain, no phase shift
        // The windowed levels must match within 0.01 dB, which checks the gain separately from the
        // sample-wise error above.
        EXPECT_NEAR(levelDB(y, 4096, 4096, f, rate), levelDB(x, 4096 - d, 4096, f, rate), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SRCPair,
                         ::testing::Values(PairCase{44100, 4, {512}}, PairCase{44100, 4, {1, 7, 300, 512}},
                                           PairCase{48000, 4, {64}}, PairCase{96000, 4, {511, 3}},
                                           PairCase{192000, 2, {512, 1, 33}}));

TEST(SRCRejection, ImagesOfUpConversionAndAliasesOfDownConversionAreFarBelowTheSignal) {
    const double rate = 44100;
    QSDSRC<float> up;
    ASSERT_EQ(up.setup(rate, 4 * rate, 1, 2048, 0, false, false), 0);
    const double f = 1000;
    const std::vector<float> y = run(up, sine(f, rate, 4096, 1.0), {512});
    // Analysis starts at output 4096, past the start-up, and a sine of amplitude 1 should read 0
    // dB.
    const double signal = levelDB(y, 4096, 8192, f, 4 * rate);
    EXPECT_NEAR(signal, 0.0, 0.01);
    // Upsampling a 1 kHz tone leaves images around each multiple of the host rate, which the
    // interpolation filter must suppress.
    for (double image : {rate - f, rate + f, 2 * rate - f, 2 * rate + f, 3 * rate - f}) {
        EXPECT_LT(levelDB(y, 4096, 8192, image, 4 * rate) - signal, -110.0) << "image at " << image;
    }

    // Tones above the host rate's Nyquist frequency at the high rate must not fold into the band.
    QSDSRC<float> down;
    ASSERT_EQ(down.setup(4 * rate, rate, 1, 2048, 0, false, false), 0);
    for (double tone : {25000.0, 30000.0, 60000.0}) {
        down.clear();
        // 4 * 8192 high-rate samples give 8192 host samples. The level is taken over 4096 of them,
        // starting after the first 2048.
        const std::vector<float> z = run(down, sine(tone, 4 * rate, 4 * 8192, 1.0), {2048});
        // std::remainder subtracts the nearest multiple of the host rate, giving where the tone
        // would fold. For example, 30000 - 44100 = -14100 becomes 14100 Hz, and 60000 - 44100 =
        // 15900 Hz.
        const double alias = std::fabs(std::remainder(tone, rate));
        EXPECT_LT(levelDB(z, 2048, 4096, alias, rate), -110.0) << "tone at " << tone;
    }
}

TEST(SRCBlocks, OutputDoesNotDependOnHowTheInputIsCut) {
    // Up and down, blocks from 1 frame to the maximum in different patterns.
    struct Case {
        double in, out;
        std::uint32_t maxFrames;
    };
    for (const Case c : {Case{48000, 192000, 1024}, Case{192000, 48000, 1024}, Case{96000, 192000, 256}}) {
        SCOPED_TRACE(c.in);
        QSDSRC<float> src;
        ASSERT_EQ(src.setup(c.in, c.out, 1, c.maxFrames, 0, false, false), 0);
        const std::vector<float> x = sine(3000, c.in, 3000);
        const std::uint32_t maxIn = src.maxInputFrames();
        // The reference uses maximum-size blocks, and each pattern after clear must reproduce it.
        // The output length matches because down-conversion carries its remainder between blocks.
        const std::vector<float> reference = run(src, x, {maxIn});
        for (const std::vector<std::uint32_t>& pattern :
             std::vector<std::vector<std::uint32_t>>{{1}, {3, maxIn, 5}, {maxIn - 1, 2}, {17}}) {
            src.clear();
            const std::vector<float> y = run(src, x, pattern);
            ASSERT_EQ(y.size(), reference.size());
            float worst = 0;
            for (std::size_t i = 0; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - reference[i]));
            // Only the outermost tap (~3e-8) of a block's last output may differ.
            EXPECT_LT(worst, 1e-6f);
        }
    }
}

TEST(SRCBlocks, ClearMakesTheSameInputGiveTheSameOutput) {
    QSDSRC<float> src;
    ASSERT_EQ(src.setup(44100, 176400, 1, 2048, 0, false, false), 0);
    const std::vector<float> x = sine(440, 44100, 2000);
    const std::vector<float> first = run(src, x, {300});
    src.clear();
    // Vector equality is exact: clear must restore the state bit for bit, not merely
    // approximately.
    EXPECT_EQ(run(src, x, {300}), first);
}

TEST(SRCDown, ANaNBlockDoesNotComeBackFromStaleRingMemory) {
    // After the NaN samples have left the filter's window, nothing of them may reappear. The ring
    // memory one sample past the held input still holds samples from one lap earlier, so a
    // converter that reads there would bring the NaN back once per lap.
    QSDSRC<float> src;
    ASSERT_EQ(src.setup(192000, 48000, 1, 512, 0, false, false), 0);
    std::vector<float> x(40 * 512, 0.25f);
    std::fill_n(x.begin() + 512, 512, std::nanf(""));
    const std::vector<float> y = run(src, x, {512});
    ASSERT_EQ(y.size(), x.size() / 4);
    // The NaNs occupy inputs 512 to 1023, and no output window reaches them after input 1024 +
    // taps. Divided by 4 into output samples with one more for margin, 217 taps give index 311.
    const std::size_t clean = (1024 + src.taps()) / 4 + 1;
    for (std::size_t i = clean; i < y.size(); ++i) ASSERT_TRUE(std::isfinite(y[i])) << "output " << i;
}

TEST(SRCProcess, RefusesBlocksItCannotTakeWithoutDisturbingTheStream) {
    QSDSRC<float> src;
    ASSERT_EQ(src.setup(48000, 96000, 2, 512, 0, false, false), 0);
    auto in2 = makeBuffer(2, 512);
    auto in3 = makeBuffer(3, 512);
    auto out = makeBuffer(2, 512);
    std::uint32_t frames = 99;
    // Up by 2 with 512 maximum frames accepts at most 256 input frames per block.
    EXPECT_EQ(src.process(in2.get(), 257, out.get(), &frames), 1);  // more than 512 / 2 input frames
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(src.process(in3.get(), 16, out.get(), &frames), 1);  // three channels into two
    EXPECT_EQ(frames, 0u);
    // The refused blocks left no trace: an impulse still arrives at the reported latency + L.
    std::fill_n(in2->mData[0], 512, 0.0f);
    in2->mData[0][0] = 1.0f;
    ASSERT_EQ(src.process(in2.get(), 256, out.get(), &frames), 0);
    // 256 inputs up by 2 give 512 outputs, and the peak again lands at the latency plus L, here 2.
    ASSERT_EQ(frames, 512u);
    const std::vector<float> y(out->mData[0], out->mData[0] + 512);
    EXPECT_EQ(argmaxAbs(y), std::size_t(src.getLatenctyInSamps()) + 2);
}

TEST(SRCProcess, MonoInputFeedsEveryChannelAndOutputChannelsFollowTheBufferRule) {
    QSDSRC<float> src;
    ASSERT_EQ(src.setup(48000, 96000, 2, 512, 0, false, false), 0);
    auto mono = makeBuffer(1, 256);
    mono->mData[0][0] = 1.0f;
    auto stereo = makeBuffer(2, 512);
    std::uint32_t frames = 0;
    ASSERT_EQ(src.process(mono.get(), 256, stereo.get(), &frames), 0);
    // A one-channel input is fed to both converter channels, so they produce identical output.
    EXPECT_TRUE(std::equal(stereo->mData[0], stereo->mData[0] + frames, stereo->mData[1]));
    EXPECT_NE(stereo->mData[1][std::size_t(src.getLatenctyInSamps()) + 2], 0.0f);

    auto single = makeBuffer(1, 512);  // two converter channels into a one-channel output: channel 0
    auto in = makeBuffer(2, 256);
    // Only channel 1 carries signal, so an all-zero result shows the single output channel took
    // channel 0.
    std::fill_n(in->mData[1], 256, 1.0f);
    src.clear();
    ASSERT_EQ(src.process(in.get(), 256, single.get(), &frames), 0);
    EXPECT_TRUE(std::all_of(single->mData[0], single->mData[0] + frames, [](float v) { return v == 0.0f; }));
}

TEST(SRCRealtime, ProcessAndClearNeitherAllocateNorLockNorCallTheSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    QSDSRC<float> up, down;
    ASSERT_EQ(up.setup(48000, 192000, 2, 2048, 0, false, false), 0);
    ASSERT_EQ(down.setup(192000, 48000, 2, 2048, 0, false, false), 0);
    auto in = makeBuffer(2, 512);
    auto mid = makeBuffer(2, 2048);
    auto out = makeBuffer(2, 512);
    std::fill_n(in->mData[0], 512, 0.5f);
    std::uint32_t m = 0, m2 = 0;
    // Setup and buffer creation happen before the scope opens, so only process and clear are
    // checked. The block sizes include 1, 100 and 511, which leave partial remainders to carry.
    qsd::test::RealtimeScope scope;
    for (std::uint32_t n : {512u, 1u, 100u, 511u}) {
        up.process(in.get(), n, mid.get(), &m);
        down.process(mid.get(), m, out.get(), &m2);
    }
    up.clear();
    down.clear();
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
