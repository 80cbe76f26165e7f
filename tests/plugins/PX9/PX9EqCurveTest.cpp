// The equaliser curve (stage 7 of PX9) on its own: the curve drawn from the response tables by
// Lo-Fi Amount and Master Mix, checked against table look-ups made here and against the measured
// magnitude of the FIR the stage designs (the response of a unit impulse through the stage); the
// transparent Master Mix 0, the take-up of new designs, and render-thread safety.
#include <gtest/gtest.h>

#include <QSDAirRespTable.h>
#include <QSDPX9DSP.h>
#include <QSDPX9EqCurve.h>
#include <QSDPX9Tables.h>
#include <QSDRealtimeChecker.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "PX9StageRig.h"

namespace {

using P = QSDPX9DSP;
namespace T = QSDPX9Tables;

// A response table read at hz: one entry every 11.71875 Hz, linear in between, the end entries
// beyond the ends.
double table(const double* t, int entries, double hz) {
    const double p = hz * 0.08533333333333333;
    if (p <= 0) return t[0];
    if (p >= entries - 1) return t[entries - 1];
    const int q = int(p);
    return t[q] + (p - q) * (t[q + 1] - t[q]);
}

// The curve in dB the stage should ask for at hz.
double expectedCurve(double hz, double lofiAmount, double masterMix) {
    const double a = lofiAmount / 100, m = masterMix / 100;
    const double longResp = table(T::longRespTable, T::kLongRespSize, hz);
    const double lofiResp = table(T::lofiRespTable, T::kLofiRespSize, hz);
    const double lofi = a == 0 ? 0.0 : a > 0.5 ? (2 - 2 * a) * longResp + (2 * a - 1) * lofiResp : 2 * a * longResp;
    const double air = table(QSDAirRespTable, kQSDAirRespSize, hz) + 1.32;
    return (lofi + air) * m;
}

bool tablesGenerated() {
    return T::longRespTable[T::kLongRespSize - 1] != 0.0 && T::lofiRespTable[T::kLofiRespSize - 1] != 0.0 &&
           QSDAirRespTable[kQSDAirRespSize - 1] != 0.0;
}

// Magnitude in dB of the impulse response h at hz.
double magnitudeDB(const std::vector<double>& h, double hz, double fs) {
    std::complex<double> acc = 0;
    for (size_t n = 0; n < h.size(); ++n) acc += h[n] * std::polar(1.0, -2 * M_PI * hz * double(n) / fs);
    return 20 * std::log10(std::abs(acc));
}

struct Stage {
    Stage(double fs, UInt32 channels = 2, UInt32 maxFrames = 512)
        : rig(fs, channels, maxFrames), fs(fs), channels(channels), maxFrames(maxFrames), x(rig.work) {
        eq.init(rig.setup());
    }
    ~Stage() { eq.cleanup(); }
    void set(UInt32 id, float v) { rig.set(id, v); }
    // One block already in x.
    void block(UInt32 n) { eq.process(x, n, rig.begin(n)); }
    // Processes frames of in(c, i), i counted from this call, in blocks; returns the output.
    template <typename In>
    std::vector<std::vector<double>> run(size_t frames, In in) {
        std::vector<std::vector<double>> out(channels);
        for (size_t done = 0; done < frames;) {
            const UInt32 n = UInt32(std::min<size_t>(maxFrames, frames - done));
            for (UInt32 c = 0; c < channels; ++c)
                for (UInt32 k = 0; k < n; ++k) x.mData[c][k] = in(c, done + k);
            block(n);
            for (UInt32 c = 0; c < channels; ++c) out[c].insert(out[c].end(), x.mData[c], x.mData[c] + n);
            done += n;
        }
        return out;
    }
    // The stage's response to a unit impulse over one FIR length (channel 0).
    std::vector<double> impulseResponse() {
        return run(eq.firLength(), [](UInt32, size_t i) { return i == 0 ? 1.0 : 0.0; })[0];
    }

    PX9StageRig rig;
    double fs;
    UInt32 channels, maxFrames;
    QSDAudioBuffer<double>& x;
    QSDPX9EqCurve eq;
};

TEST(PX9EqCurve, FirLengthAndBinsFollowTheRate) {
    struct Case {
        double fs;
        UInt32 length;
    } cases[] = {{44100, 512},   {48000, 512},   {88200, 1024}, {96000, 1024},
                 {176400, 2048}, {192000, 2048}, {384000, 2048}};
    for (const Case& c : cases) {
        PX9StageRig rig(c.fs);
        QSDPX9EqCurve eq;
        eq.init(rig.setup());
        EXPECT_EQ(eq.firLength(), c.length) << c.fs;
        ASSERT_EQ(eq.bins(), c.length / 2) << c.fs;
        for (UInt32 k : {0u, 1u, eq.bins() - 1}) EXPECT_DOUBLE_EQ(eq.binFrequencies()[k], k * c.fs / c.length) << c.fs;
        eq.cleanup();
    }
    PX9StageRig rig(48000);
    QSDPX9EqCurve eq;
    eq.init(rig.setup());
    EXPECT_DOUBLE_EQ(eq.binFrequencies()[1], 93.75);
    EXPECT_DOUBLE_EQ(eq.binFrequencies()[255], 23906.25);
    eq.cleanup();
}

// The FIR equaliser's design gives a magnitude at the bins equal to the curve but for an alternating
// ripple of |curve at the top bin| / FIR length decibels (its log-magnitude spectrum jumps to 0 dB at
// the Nyquist bin): about 0.19 dB for PX9's default curve at 512 taps. The mean of two neighbouring
// bins has no ripple.
double rippleBound(const QSDPX9EqCurve& eq) {
    return std::fabs(eq.totalCurve()[eq.bins() - 1]) / eq.firLength() + 0.01;
}

// The curve follows the tables by the blend rule, and the FIR the stage designs has that magnitude:
// Lo-Fi Amount 0 (air response alone), 25 (half the long response), 50 (the default: long response),
// 75 (halfway to the lo-fi response), 100 (the lo-fi response alone, holding its last entry beyond
// 20062.5 Hz), and Master Mix scaling the decibels.
TEST(PX9EqCurve, CurveFollowsTheTablesAndTheFirHasItsMagnitude) {
    struct Case {
        float lofi, mix;
    } cases[] = {{50, 100}, {0, 100}, {25, 100}, {75, 100}, {100, 100}, {50, 50}, {100, 30}};
    for (double fs : {48000.0, 96000.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << fs << " Hz, Lo-Fi " << c.lofi << " mix " << c.mix);
            Stage st(fs, 2, 1024);
            st.set(P::kLoFiAmount, c.lofi);
            st.set(P::kMasterMix, c.mix);
            const std::vector<double> h = st.impulseResponse();
            const double* f = st.eq.binFrequencies();
            for (UInt32 k = 0; k < st.eq.bins(); ++k)
                ASSERT_NEAR(st.eq.totalCurve()[k], expectedCurve(f[k], c.lofi, c.mix), 1e-9) << f[k] << " Hz";
            // The designed FIR, down to -50 dB and below the top bins where the response falls
            // toward the zero Nyquist bin.
            const double ripple = rippleBound(st.eq);
            for (UInt32 k = 0; k + 1 < st.eq.bins() && f[k + 1] < 0.45 * fs; ++k) {
                const double want = expectedCurve(f[k], c.lofi, c.mix),
                             wantNext = expectedCurve(f[k + 1], c.lofi, c.mix);
                if (wantNext < -50) break;
                const double got = magnitudeDB(h, f[k], fs), gotNext = magnitudeDB(h, f[k + 1], fs);
                EXPECT_NEAR(got, want, ripple) << f[k] << " Hz";
                EXPECT_NEAR(0.5 * (got + gotNext), 0.5 * (want + wantNext), 0.01) << f[k] << " Hz and the next bin";
            }
        }
}

// The telling values of the response, measured on the designed FIR at the frequencies they are
// stated for, within the design's ripple (between bins the FIR interpolates the curve, loosely on
// the steep slope near 20 kHz).
TEST(PX9EqCurve, ResponseAtTheStatedFrequencies) {
    if (!tablesGenerated()) GTEST_SKIP() << "response tables not generated yet";
    struct Point {
        float lofi;
        double hz, dB, tolerance;
    } points[] = {
        // Defaults: long response + air response + 1.32 dB.
        {50, 20, 1.3, 0.05},
        {50, 100, 1.2, 0.05},
        {50, 1000, 0.0, 0.1},
        {50, 2500, 0.0, 0.1},
        {50, 5000, 0.0, 0.1},
        {50, 10000, -3.4, 0.05},
        {50, 20000, -55.1, 1.0},
        // Lo-Fi 100: the lo-fi response replaces the long one.
        {100, 5000, -1.92 - 1.50 + 1.32, 0.05},
        {100, 10000, -13.11 - 2.04 + 1.32, 0.05},
        {100, 15000, -26.31 - 4.74 + 1.32, 0.1},
        // Lo-Fi 25: half the long response's decibels; about -19.87 dB at 20 kHz plus the air.
        {25, 10000, -2.67 / 2 - 2.04 + 1.32, 0.05},
        {25, 15000, -14.00 / 2 - 4.74 + 1.32, 0.1},
        {25, 20000, -19.87 - 16.73 + 1.32, 1.0},
    };
    for (double fs : {48000.0, 96000.0})
        for (const Point& p : points) {
            Stage st(fs, 2, 1024);
            st.set(P::kLoFiAmount, p.lofi);
            const std::vector<double> h = st.impulseResponse();
            EXPECT_NEAR(magnitudeDB(h, p.hz, fs), p.dB, p.tolerance + rippleBound(st.eq))
                << fs << " Hz rate, Lo-Fi " << p.lofi << " at " << p.hz << " Hz";
        }
    // Beyond 20062.5 Hz Lo-Fi 100 holds the lo-fi table's last entry under the air response.
    Stage st(96000, 2, 1024);
    st.set(P::kLoFiAmount, 100);
    st.impulseResponse();
    for (UInt32 k = 0; k < st.eq.bins(); ++k) {
        const double hz = st.eq.binFrequencies()[k];
        if (hz > 20062.5) {
            ASSERT_NEAR(st.eq.totalCurve()[k], -61.845070326391 + table(QSDAirRespTable, kQSDAirRespSize, hz) + 1.32,
                        1e-9)
                << hz;
        }
    }
}

// Master Mix 0 scales every decibel to 0: the FIR is the unit impulse and the stage passes the
// signal unchanged (up to the single-precision FIR path).
TEST(PX9EqCurve, MasterMixZeroIsTransparent) {
    for (float lofi : {0.0f, 50.0f, 100.0f}) {
        Stage st(48000);
        st.set(P::kLoFiAmount, lofi);
        st.set(P::kMasterMix, 0);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> in(4096);
        for (double& v : in) v = u(rng);
        const auto out = st.run(4096, [&](UInt32, size_t i) { return in[i]; });
        for (UInt32 c = 0; c < 2; ++c)
            for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[c][i], double(float(in[i]))) << lofi << " " << i;
    }
}

// A change of Master Mix alone rescales the stored curves: the measured response in dB scales by
// the new mix.
TEST(PX9EqCurve, MasterMixAloneRescalesTheStoredCurve) {
    const double fs = 48000;
    Stage st(fs);
    st.set(P::kLoFiAmount, 75);
    const std::vector<double> full = st.impulseResponse();
    st.set(P::kMasterMix, 40);
    st.run(4096, [](UInt32, size_t) { return 0.0; });  // past the 50 ms crossfade
    const std::vector<double> scaled = st.impulseResponse();
    for (UInt32 k = 0; k < st.eq.bins(); ++k) {
        const double hz = st.eq.binFrequencies()[k];
        ASSERT_NEAR(st.eq.totalCurve()[k], 0.4 * expectedCurve(hz, 75, 100), 1e-9) << hz;
        // The design is linear in the decibels, its ripple included.
        if (expectedCurve(hz, 75, 100) > -50 && hz < 0.45 * fs) {
            EXPECT_NEAR(magnitudeDB(scaled, hz, fs), 0.4 * magnitudeDB(full, hz, fs), 0.01) << hz;
        }
    }
}

// The first design is in place from the first block (the FIR equaliser takes up a design at once
// when nothing has been heard through its flat start); a later change crossfades over 50 ms.
TEST(PX9EqCurve, FirstDesignAppliesAtOnceLaterChangesCrossfade) {
    const double fs = 48000;
    {
        Stage st(fs);
        const std::vector<double> first = st.impulseResponse();
        st.run(2048, [](UInt32, size_t) { return 0.0; });
        const std::vector<double> later = st.impulseResponse();
        for (size_t i = 0; i < first.size(); ++i) ASSERT_NEAR(first[i], later[i], 1e-7) << i;
    }
    if (!tablesGenerated()) GTEST_SKIP() << "the crossfade needs two different designs: tables not generated yet";
    // A 12 kHz tone (four samples a period) through a change of Lo-Fi Amount from 50 to 100.
    Stage st(fs);
    auto tone = [](UInt32, size_t i) { return 0.5 * std::sin(M_PI / 2 * double(i) + 0.3); };
    auto level = [&](const std::vector<double>& y, size_t from) {
        std::complex<double> acc = 0;
        for (size_t k = 0; k < 96; ++k) acc += y[from + k] * std::polar(1.0, -M_PI / 2 * double(from + k));
        return 20 * std::log10(2 * std::abs(acc) / 96);
    };
    const auto before = st.run(4096, tone)[0];
    st.set(P::kLoFiAmount, 100);
    const auto after = st.run(4096, [&](UInt32 c, size_t i) { return tone(c, i + 4096); })[0];
    const double oldLevel = level(before, 4000 - 96);
    const double newLevel = level(after, 4000 - 96);
    ASSERT_GT(oldLevel - newLevel, 3.0) << "the two designs differ at 12 kHz";
    EXPECT_NEAR(level(after, 0), oldLevel, 0.5) << "the fade starts from the old response";
    const double middle = level(after, 1200 - 48);
    EXPECT_LT(middle, oldLevel - 0.5);
    EXPECT_GT(middle, newLevel + 0.5);
    EXPECT_NEAR(level(after, 2400 + 96), newLevel, 0.05) << "done after 50 ms";
}

// The curve around the air response is built for the bins of the rate the stage runs at, also
// when a stage is initialised again at another rate.
TEST(PX9EqCurve, ReinitialisingAtAnotherRateRebuildsTheCurve) {
    QSDPX9EqCurve eq;
    for (double fs : {48000.0, 96000.0}) {
        PX9StageRig rig(fs);  // a new instance's first push marks every record changed
        rig.set(P::kLoFiAmount, 0);
        eq.init(rig.setup());
        eq.process(rig.work, 512, rig.begin(512));
        for (UInt32 k = 0; k < eq.bins(); ++k)
            ASSERT_NEAR(eq.totalCurve()[k], expectedCurve(eq.binFrequencies()[k], 0, 100), 1e-9) << fs << " " << k;
        eq.cleanup();
    }
}

// Designs run on the render thread: with Master Mix automated every block is a redesign, and none
// allocates, locks or calls the system.
TEST(PX9EqCurve, ProcessIsRealtimeSafe) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    for (double fs : {48000.0, 192000.0}) {
        Stage st(fs, 2, 2048);
        st.run(2048, [](UInt32, size_t) { return 0.0; });
        qsd::test::RealtimeScope scope;
        for (int b = 0; b < 60; ++b) {
            st.set(P::kMasterMix, float(b % 100));
            if (b % 3 == 0) st.set(P::kLoFiAmount, float((b * 7) % 101));
            for (UInt32 c = 0; c < 2; ++c)
                for (UInt32 k = 0; k < 2048; ++k) st.x.mData[c][k] = std::sin(0.01 * k);
            st.block(2048);
            if (b == 30) st.eq.reset();
        }
        scope.stop();
        EXPECT_TRUE(scope.clean()) << fs << ": " << scope.describe();
    }
}

}  // namespace
