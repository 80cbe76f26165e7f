// Wow and flutter (stage 8 of PX9) on its own: the fixed read delay, the modulated read point
// measured from a ramp signal (any interpolator reads a straight line exactly, so the output tells
// the read position sample by sample), stereo phase, HQ instances, the line's reach, LFO state
// across reset and bypass, and render-thread safety.
#include <gtest/gtest.h>

#include <QSDPX9DSP.h>
#include <QSDPX9WowFlutter.h>
#include <QSDRealtimeChecker.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "PX9StageRig.h"

namespace {

using P = QSDPX9DSP;

// The stage fed block by block as the processor feeds it.
struct Stage {
    Stage(double fs, UInt32 channels, UInt32 oversampling, UInt32 maxFrames = 512)
        : rig(fs, channels, maxFrames, oversampling), fs(fs), channels(channels), maxFrames(maxFrames), x(rig.work) {
        wf.init(rig.setup());
        set(P::kWowFlutterAmount, 100);  // the defaults, apart from a full amount
    }
    ~Stage() { wf.cleanup(); }
    void set(UInt32 id, float v) { rig.set(id, v); }
    // One block of n frames from the input signal in(c, i) (i counts samples since the start);
    // appends the output to out[c].
    template <typename In>
    void block(UInt32 n, In in) {
        for (UInt32 c = 0; c < channels; ++c)
            for (UInt32 k = 0; k < n; ++k) x.mData[c][k] = in(c, position + k);
        wf.process(x, n, rig.begin(n));
        out.resize(channels);
        for (UInt32 c = 0; c < channels; ++c) out[c].insert(out[c].end(), x.mData[c], x.mData[c] + n);
        position += n;
    }
    template <typename In>
    void run(size_t frames, In in, UInt32 n = 512) {
        for (size_t done = 0; done < frames; done += n) block(UInt32(std::min<size_t>(n, frames - done)), in);
    }
    // Runs a ramp (input = sample index) and returns, per channel, the modulation delay in samples
    // of every output sample: index - fixed delay - output.
    std::vector<std::vector<double>> rampDelays(size_t frames, UInt32 n = 512) {
        const size_t from = out.empty() ? 0 : out[0].size();
        run(
            frames, [](UInt32, size_t i) { return double(i); }, n);
        std::vector<std::vector<double>> d(channels);
        for (UInt32 c = 0; c < channels; ++c)
            for (size_t i = from; i < out[c].size(); ++i) d[c].push_back(double(i) - wf.fixedDelay() - out[c][i]);
        return d;
    }

    PX9StageRig rig;
    double fs;
    UInt32 channels, maxFrames;
    QSDAudioBuffer<double>& x;
    QSDPX9WowFlutter wf;
    std::vector<std::vector<double>> out;
    size_t position = 0;
};

// The line must be full of the ramp before a read can tell its position.
constexpr size_t kPreRoll = 4096;

TEST(PX9WowFlutter, LineLengthAndFixedDelayFollowTheRate) {
    struct Case {
        double fs;
        UInt32 f, fixed, line;
    } cases[] = {
        // 512 + ceil(13.8 fs / 500) + ceil(2.14 fs / 9000) + 4
        {44100, 1, 4, 512 + 1218 + 11 + 4},
        {48000, 1, 4, 512 + 1325 + 12 + 4},
        {176400, 4, 2, 512 + 4869 + 42 + 4},
        {384000, 2, 2, 512 + 10599 + 92 + 4},
    };
    for (const Case& c : cases) {
        PX9StageRig rig(c.fs, 2, 512, c.f);
        QSDPX9WowFlutter wf;
        wf.init(rig.setup());
        EXPECT_EQ(wf.fixedDelay(), c.fixed) << c.fs;
        EXPECT_EQ(wf.lineLength(), c.line) << c.fs;
        wf.cleanup();
    }
    EXPECT_EQ(QSDPX9WowFlutter::wfCalcMaxDelayInSamps(13.8, 1, 44100), 1218u);
    EXPECT_EQ(QSDPX9WowFlutter::wfCalcMaxDelayInSamps(2.14, 18, 44100), 11u);
}

// No depth (Amount 0, or Master Mix 0, which scales the depth) or no mix: the output is the input
// delayed by exactly the fixed read offset, bit for bit, and the LFOs stand still.
TEST(PX9WowFlutter, NoDepthOrNoMixIsAPureFixedDelay) {
    struct Case {
        float amount, masterMix, mix;
    } settings[] = {{0, 100, 100}, {100, 0, 100}, {100, 100, 0}, {0, 0, 0}};
    for (const Case& s : settings)
        for (UInt32 f : {1u, 4u}) {
            SCOPED_TRACE(::testing::Message()
                         << "amount " << s.amount << " master " << s.masterMix << " mix " << s.mix << " f " << f);
            Stage st(48000.0 * f, 2, f);
            st.set(P::kWowFlutterAmount, s.amount);
            st.set(P::kMasterMix, s.masterMix);
            st.set(P::kWowFlutterMix, s.mix);
            std::mt19937 rng(7);
            std::normal_distribution<double> noise;
            std::vector<std::vector<double>> in(2, std::vector<double>(20000));
            for (auto& ch : in)
                for (double& v : ch) v = noise(rng);
            // Uneven block sizes: the read offset must not depend on them.
            const UInt32 sizes[] = {512, 1, 300, 77, 512, 13};
            size_t done = 0;
            for (int b = 0; done < 20000; ++b) {
                const UInt32 n = UInt32(std::min<size_t>(sizes[b % 6], 20000 - done));
                st.block(n, [&](UInt32 c, size_t i) { return in[c][i]; });
                done += n;
                EXPECT_TRUE(st.wf.bypassed());
            }
            const UInt32 D = st.wf.fixedDelay();
            EXPECT_EQ(D, f < 2 ? 4u : 2u);
            for (UInt32 c = 0; c < 2; ++c) {
                for (size_t i = 0; i < D; ++i) ASSERT_EQ(st.out[c][i], 0.0);
                for (size_t i = D; i < 20000; ++i) ASSERT_EQ(st.out[c][i], in[c][i - D]) << c << " " << i;
            }
            EXPECT_EQ(st.wf.wow().phase, 0.0);
            EXPECT_EQ(st.wf.flutter().phase, 0.0);
        }
}

// At full amount the read point swings from 0 to amount * 13.8 ms / speed (the wow) plus up to
// 2.14 ms / (18 * speed) (the flutter). The wow peaks half a wow period in, where the flutter,
// eighteen times faster and started together with it, is back at 0; the flutter's own peaks lie
// 1/36 of a wow period either side. Wow/Flutter Mix blends the delayed reads, so at 50 % a straight
// line comes out at half the delay.
TEST(PX9WowFlutter, ReadPointSwingsByTheDepthOverTheSpeed) {
    const double fs = 48000;
    struct Case {
        float speedIndex, mix;
        double hz;
    } cases[] = {{0, 100, 0.555555555555}, {1, 100, 0.75}, {2, 100, 1.3}, {0, 50, 0.555555555555}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speedIndex << " mix " << c.mix);
        Stage st(fs, 1, 1);
        st.set(P::kWowFlutterSpeed, c.speedIndex);
        st.set(P::kWowFlutterMix, c.mix);
        const double period = fs / c.hz;  // samples per wow cycle
        const auto d = st.rampDelays(size_t(2 * period) + 1024)[0];
        const double mixed = c.mix / 100.0;
        const double wowMs = 13.8 / c.hz * mixed, flutterMs = 2.14 / (18 * c.hz) * mixed;
        auto ms = [&](double samples) { return samples * 1000.0 / fs; };

        // The phase after sample i is (i + 1) * speed / fs: half a cycle at i = period / 2 - 1.
        for (double cycles : {0.5, 1.5}) {
            const size_t i = size_t(std::lround(cycles * period)) - 1;
            EXPECT_NEAR(ms(d[i]), wowMs, 2e-4) << "wow peak, cycle " << cycles;
        }
        for (double cycles : {1.0, 2.0}) {
            const size_t i = size_t(std::lround(cycles * period)) - 1;
            EXPECT_NEAR(ms(d[i]), 0.0, 2e-4) << "rest point, cycle " << cycles;
        }
        // A flutter peak next to the wow peak: wow shape 1 - 8 / 36^2 there.
        const size_t flutterPeak = size_t(std::lround((0.5 + 1.0 / 36) * period)) - 1;
        EXPECT_NEAR(ms(d[flutterPeak]), wowMs * (1 - 8.0 / 1296) + flutterMs, 2e-3);
        const auto [lo, hi] = std::minmax_element(d.begin() + kPreRoll, d.end());
        EXPECT_GE(ms(*lo), -1e-9);
        EXPECT_LE(ms(*hi), wowMs + flutterMs + 1e-9);
        EXPECT_GT(ms(*hi), wowMs);
    }
}

// Wow/Flutter Phase offsets channel 1's LFOs against channel 0's. The shape is symmetric, so at 180
// degrees each LFO's two shapes add up to 1 and the two read points always sum to the full depth;
// at 0 both channels read the same point.
TEST(PX9WowFlutter, PhaseOffsetsTheSecondChannel) {
    const double fs = 48000, hz = 0.75;
    const double period = fs / hz;  // 64000 samples
    const double full = (13.8 / hz + 2.14 / (18 * hz)) * fs / 1000.0;
    struct Case {
        float degrees;
    } cases[] = {{0}, {180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        Stage st(fs, 2, 1);
        st.set(P::kWowFlutterSpeed, 1);
        st.set(P::kWowFlutterPhase, c.degrees);
        const auto d = st.rampDelays(size_t(period * 1.5));
        double swing = 0;
        for (size_t i = kPreRoll; i < d[0].size(); ++i) {
            swing = std::max(swing, d[0][i]);
            if (c.degrees == 0) {
                ASSERT_NEAR(d[1][i], d[0][i], 1e-6) << i;
            } else {
                ASSERT_NEAR(d[0][i] + d[1][i], full, 1e-4) << i;
            }
        }
        EXPECT_GT(swing, 0.95 * 13.8 / hz * fs / 1000.0);
    }
}

// An HQ instance runs at f times the rate and reads with a three-point kernel instead of the
// six-point one; the read point must move by the same time as at the host rate. (A kernel handed the
// block length as the line's length would pin every read near the start of the line.) The host-rate
// sample k and the HQ sample f k + f - 1 close the same stretch of time.
TEST(PX9WowFlutter, HQReadPointMatchesTheHostRateInSeconds) {
    const double fs = 48000;
    for (UInt32 f : {2u, 4u}) {
        SCOPED_TRACE(f);
        Stage host(fs, 2, 1), hq(fs * f, 2, f, 512 * f);
        for (Stage* s : {&host, &hq}) {
            s->set(P::kWowFlutterSpeed, 1);
            s->set(P::kWowFlutterPhase, 90);
            s->set(P::kWowFlutterAmount, 80);
        }
        const size_t frames = 96000;
        const auto dh = host.rampDelays(frames);
        const auto dq = hq.rampDelays(frames * f, 512 * f);
        double largest = 0;
        for (UInt32 c = 0; c < 2; ++c)
            for (size_t k = kPreRoll; k < frames; ++k) {
                const double hostSeconds = dh[c][k] / fs, hqSeconds = dq[c][f * k + f - 1] / (fs * f);
                ASSERT_NEAR(hqSeconds, hostSeconds, 1e-9) << c << " " << k;
                largest = std::max(largest, hostSeconds);
            }
        EXPECT_GT(largest, 0.8 * 13.8 / 0.75 / 1000 * 0.95);
        // The fixed part: 4 samples at the host rate, 2 at the HQ rate.
        EXPECT_EQ(host.wf.fixedDelay(), 4u);
        EXPECT_EQ(hq.wf.fixedDelay(), 2u);
    }
}

// However the ramps are pushed around (a new destination taken with the old ramp's slope can
// overshoot it), no read reaches beyond what the line holds: the modulation delay stays within
// the two LFOs' reach.
TEST(PX9WowFlutter, ReadsNeverLeaveTheLine) {
    struct Case {
        double fs;
        UInt32 f;
    } cases[] = {{44100, 1}, {48000, 1}, {176400, 4}, {384000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        Stage st(c.fs, 2, c.f, 512 * std::max(c.f, 1u));
        const double reach = QSDPX9WowFlutter::wfCalcMaxDelayInSamps(13.8, 1, c.fs) +
                             QSDPX9WowFlutter::wfCalcMaxDelayInSamps(2.14, 18, c.fs);
        EXPECT_LE(st.wf.maxModulationDelay(), reach);
        const UInt32 n = 512 * c.f;
        double largest = 0;
        const size_t blocks = size_t(6 * c.fs / n);
        for (size_t b = 0; b < blocks; ++b) {
            // Two seconds at the slowest speed and full amount reach the natural deepest read; then
            // speed and amount flip every few blocks, the amount between nearby values near the top.
            if (b * n > 2 * c.fs) {
                if (b % 7 == 0) st.set(P::kWowFlutterSpeed, (b / 7) % 2 ? 0 : 2);
                if (b % 5 == 0) st.set(P::kWowFlutterAmount, (b / 5) % 2 ? 100 : 96);
                if (b % 11 == 0) st.set(P::kWowFlutterPhase, (b / 11) % 2 ? 180 : 0);
            }
            const auto d = st.rampDelays(n, n);
            if (st.position <= kPreRoll * c.f) continue;
            for (UInt32 ch = 0; ch < 2; ++ch)
                for (double v : d[ch]) {
                    ASSERT_GE(v, -1e-6);
                    largest = std::max(largest, v);
                }
        }
        EXPECT_LE(largest, st.wf.maxModulationDelay() + 1e-6);
        EXPECT_GT(largest, 0.8 * 13.8 / 0.555555555555 * c.fs / 1000.0);
    }
}

// reset clears the line but not the LFOs: once the line has refilled, the output is what an
// instance that was never reset gives. A reset that restarted the LFOs would put the read point
// back at 0 near the wow's peak.
TEST(PX9WowFlutter, ResetClearsTheLineAndKeepsTheLFOs) {
    const double fs = 48000;
    Stage a(fs, 2, 1), b(fs, 2, 1);
    for (Stage* s : {&a, &b}) s->set(P::kWowFlutterPhase, 45);
    auto ramp = [](UInt32, size_t i) { return double(i); };
    a.run(43008, ramp);  // about half a wow cycle: the read point near its deepest
    b.run(43008, ramp);
    b.wf.reset();
    EXPECT_EQ(b.wf.wow().phase, a.wf.wow().phase);
    a.run(8192, ramp);
    b.run(8192, ramp);
    for (UInt32 c = 0; c < 2; ++c) {
        // Right after the reset the delayed reads find the cleared line.
        EXPECT_EQ(b.out[c][43008 + 10], 0.0);
        for (size_t i = 43008 + 2048; i < a.out[c].size(); ++i) ASSERT_EQ(b.out[c][i], a.out[c][i]) << c << " " << i;
    }
    EXPECT_GT(double(43008 + 4000 - 4) - a.out[0][43008 + 4000], 1000.0) << "the read point is deep in the line";
}

// While the stage rests in bypass (Wow/Flutter Mix at 0) the LFOs stand still; when the mix comes
// back, they go on from where they stopped.
TEST(PX9WowFlutter, LFOsFreezeWhileBypassed) {
    const double fs = 48000;
    Stage st(fs, 1, 1);
    auto ramp = [](UInt32, size_t i) { return double(i); };
    st.run(24576, ramp);
    st.set(P::kWowFlutterMix, 0);
    // The mix ramps down over 150 ms; the LFOs run until it rests at 0.
    size_t blocks = 0;
    while (!st.wf.bypassed() && blocks < 100) {
        st.block(512, ramp);
        ++blocks;
    }
    ASSERT_TRUE(st.wf.bypassed());
    const double wow = st.wf.wow().phase, flutter = st.wf.flutter().phase;
    EXPECT_GT(wow, 0.0);
    st.run(48000, ramp);
    EXPECT_EQ(st.wf.wow().phase, wow);
    EXPECT_EQ(st.wf.flutter().phase, flutter);
    // Back on: one block advances each phase by speed * multiplier * n / fs.
    st.set(P::kWowFlutterMix, 100);
    st.block(512, ramp);
    EXPECT_FALSE(st.wf.bypassed());
    EXPECT_NEAR(st.wf.wow().phase, wow + 0.555555555555 * 512 / fs, 1e-12);
    EXPECT_NEAR(st.wf.flutter().phase, std::fmod(flutter + 18 * 0.555555555555 * 512 / fs, 1.0), 1e-12);
}

// Each block advances the LFOs by the speed it plays at, whatever the block sizes before it: a
// speed resting over blocks of a few frames, a longer block after shorter ones, a new speed once
// its glide has ended, and a glide between speeds.
TEST(PX9WowFlutter, EveryBlockAdvancesTheLFOsByItsSpeed) {
    const double fs = 48000;
    Stage st(fs, 2, 1);
    auto ramp = [](UInt32, size_t i) { return double(i); };
    const auto advance = [](double before, double after) { return std::fmod(after - before + 2.0, 1.0); };
    const auto check = [&](double hz, const std::vector<UInt32>& sizes) {
        for (UInt32 n : sizes) {
            const double wow = st.wf.wow().phase, flutter = st.wf.flutter().phase;
            st.block(n, ramp);
            ASSERT_NEAR(advance(wow, st.wf.wow().phase), hz * n / fs, 1e-12) << hz << " " << n;
            ASSERT_NEAR(advance(flutter, st.wf.flutter().phase), 18 * hz * n / fs, 1e-12) << hz << " " << n;
        }
    };
    const std::vector<UInt32> sizes = {16, 16, 32, 7, 16, 512, 1, 64};
    st.block(16, ramp);
    check(0.555555555555, sizes);
    st.set(P::kWowFlutterSpeed, 2);
    // A glide takes at least a quarter of the 1000 ms ramp time; during it the advance lies between
    // the two speeds.
    for (int b = 0; b < 3; ++b) {
        const double wow = st.wf.wow().phase;
        st.block(16, ramp);
        const double a = advance(wow, st.wf.wow().phase) * fs / 16;
        EXPECT_GT(a, 0.555555555555 - 1e-9);
        EXPECT_LT(a, 1.3 + 1e-9);
    }
    st.run(size_t(1.1 * fs), ramp, 16);
    check(1.3, sizes);
    st.set(P::kWowFlutterSpeed, 1);
    st.run(size_t(1.1 * fs), ramp, 512);
    check(0.75, sizes);
}

TEST(PX9WowFlutter, ProcessIsRealtimeSafe) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    for (UInt32 f : {1u, 4u}) {
        Stage st(48000.0 * f, 2, f, 512 * f);
        st.run(
            512 * f, [](UInt32, size_t) { return 0.0; }, 512 * f);  // the output vectors grow outside
        QSDAudioBuffer<double>& x = st.x;
        qsd::test::RealtimeScope scope;
        for (int b = 0; b < 200; ++b) {
            // Every trigger moves now and then, including into and out of bypass.
            if (b % 9 == 0) st.set(P::kWowFlutterMix, b % 18 ? 0 : 100);
            if (b % 4 == 0) st.set(P::kWowFlutterSpeed, float(b % 3));
            if (b % 5 == 0) st.set(P::kWowFlutterPhase, float(b % 360));
            if (b % 6 == 0) st.set(P::kMasterMix, float(b % 100));
            for (UInt32 c = 0; c < 2; ++c)
                for (UInt32 k = 0; k < 512 * f; ++k) x.mData[c][k] = std::sin(0.01 * k);
            st.wf.process(x, 512 * f, st.rig.begin(512 * f));
            if (b == 100) st.wf.reset();
        }
        scope.stop();
        EXPECT_TRUE(scope.clean()) << scope.describe();
    }
}

}  // namespace
