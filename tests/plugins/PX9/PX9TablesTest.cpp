// PX9's generated tables: the committed data is what the generator makes, every curve shows its
// stated values when read the way the processor reads it, and with the compressor's coefficient
// tables PX9's compressor settles on its targets, releases in time and never overshoots for long.
#include "../../../tools/px9-tables/PX9TableGen.h"

#include <Accelerate/Accelerate.h>
#include <QSDAirRespTable.h>
#include <QSDPX9Tables.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PX9CompressorRig.h"

namespace {

namespace gen = QSDPX9TableGen;
namespace px9 = QSDPX9Tables;

constexpr double kRespScale = 0.08533333333333333;

// The processor's reading: the platform's interpolating table lookup.
double readTable(const double* table, int size, double scale, double offset, double x) {
    double y = 0;
    vDSP_vtabiD(&x, 1, &scale, &offset, table, static_cast<vDSP_Length>(size), &y, 1, 1);
    return y;
}
double readResp(const double* table, int size, double hz) { return readTable(table, size, kRespScale, 0, hz); }
double readClip(double x) { return readTable(px9::softClipTable, px9::kSoftClipSize, 511.5, 1023, x); }

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool sameBits(const double* a, const double* b, size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

const gen::Tables& generated() {
    static const gen::Tables t = gen::buildAll();
    return t;
}

TEST(PX9Tables, CommittedDataIsWhatTheGeneratorMakes) {
    const gen::Tables& t = generated();
    EXPECT_TRUE(sameBits(t.softClip.data(), px9::softClipTable, px9::kSoftClipSize));
    EXPECT_TRUE(sameBits(gen::kCompThresh.data(), px9::compThreshTable, px9::kKnobSteps));
    EXPECT_TRUE(sameBits(gen::kCompMakeup.data(), px9::compMakeupTable, px9::kKnobSteps));
    EXPECT_TRUE(sameBits(t.grTarget[0].data(), px9::compGrTargetTable[0], px9::kKnobSteps * px9::kOvershootColumns));
    EXPECT_TRUE(sameBits(t.v0[0].data(), px9::compV0Table[0], px9::kKnobSteps * px9::kLevelColumns));
    EXPECT_TRUE(sameBits(t.v1[0].data(), px9::compV1Table[0], px9::kKnobSteps * px9::kLevelColumns));
    EXPECT_TRUE(sameBits(t.v2[0].data(), px9::compV2Table[0], px9::kKnobSteps * px9::kLevelColumns));
    EXPECT_TRUE(sameBits(t.airResp.data(), QSDAirRespTable, kQSDAirRespSize));
    EXPECT_TRUE(sameBits(t.lofiResp.data(), px9::lofiRespTable, px9::kLofiRespSize));
    EXPECT_TRUE(sameBits(t.longResp.data(), px9::longRespTable, px9::kLongRespSize));
    // The committed sources are byte for byte the generator's output (rerun tools/px9-tables if not).
    EXPECT_EQ(fileText(QSD_SOURCE_DIR "/plugins/PX9/QSDPX9Tables.cpp"), gen::px9TablesSource(t));
    EXPECT_EQ(fileText(QSD_SOURCE_DIR "/dsp/QSDAirRespTable.cpp"), gen::airRespSource(t));
    // A second construction gives the same bits.
    const gen::Tables again = gen::buildAll();
    EXPECT_EQ(gen::px9TablesSource(again), gen::px9TablesSource(t));
}

TEST(PX9Tables, MeasuredKnobRowsAreCarriedThrough) {
    EXPECT_EQ(px9::compThreshTable[0], -62.2480096474135);
    EXPECT_EQ(px9::compThreshTable[9], -61.6143462810768);
    EXPECT_EQ(px9::compThreshTable[20], -59.0788799381962);
    EXPECT_EQ(px9::compMakeupTable[0], 11.6870523556169);
    EXPECT_EQ(px9::compMakeupTable[10], 22.2914781824104);
    EXPECT_EQ(px9::compMakeupTable[20], 29.7593703636323);
}

TEST(PX9Tables, SoftClipReadings) {
    const struct {
        double x, y, tol;
    } cases[] = {
        {0.5, 0.500488742329219, 1e-15},
        {-0.5, -0.500488742329219, 1e-15},
        {3.0, 1.04612836847005, 0},
        {-3.0, -1.04612836847005, 0},
        {2.0, 1.04612836847005, 0},
        {1e9, 1.04612836847005, 0},
        {0.0, 0.0, 0},
        {0.95, 0.99 * 0.95, 1e-5},  // 1 % below the identity
    };
    for (const auto& c : cases) EXPECT_NEAR(readClip(c.x), c.y, c.tol) << "x = " << c.x;
    // Slope 1 at 0; nearly the identity below the knee, then bending.
    EXPECT_NEAR((readClip(1e-3) - readClip(-1e-3)) / 2e-3, 1.0, 1e-5);
    EXPECT_NEAR(readClip(0.3) / 0.3, 1.0, 1e-3);
    EXPECT_LT(readClip(1.2) / 1.2, 0.9);
}

TEST(PX9Tables, SoftClipIsOddMonotonicAndSmooth) {
    const double* t = px9::softClipTable;
    const int n = px9::kSoftClipSize;
    double prevSlope = (t[1] - t[0]) * 511.5;
    double worstSlopeStep = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(t[i], -t[n - 1 - i]) << i;
        if (i == 0) continue;
        EXPECT_GE(t[i], t[i - 1]) << i;
        const double slope = (t[i] - t[i - 1]) * 511.5;
        worstSlopeStep = std::max(worstSlopeStep, std::fabs(slope - prevSlope));
        prevSlope = slope;
    }
    // A corner anywhere would change the slope by a large step between neighbouring entries.
    EXPECT_LT(worstSlopeStep, 0.02);
}

TEST(PX9Tables, TargetRowsRiseFromZeroThroughTheirStatedValues) {
    const auto& g = px9::compGrTargetTable;
    EXPECT_EQ(g[0][10], 5.32998718231384);
    const struct {
        int row, col;
        double value, tol;
    } cases[] = {
        {0, 63, 12.33, 0.005}, {10, 63, 26.32, 0.005}, {20, 63, 51.40, 0.005},
        {20, 1, 0.7299, 5e-5}, {20, 2, 1.4508, 5e-5},  {20, 3, 2.1711, 5e-5},
    };
    for (const auto& c : cases) EXPECT_NEAR(g[c.row][c.col], c.value, c.tol) << c.row << "," << c.col;
    for (int k = 0; k < px9::kKnobSteps; ++k) {
        EXPECT_EQ(g[k][0], 0.0) << k;
        for (int o = 1; o < px9::kOvershootColumns; ++o) EXPECT_GT(g[k][o], g[k][o - 1]) << k << "," << o;
        // The reduction never exceeds the overshoot: the output level keeps rising with the input.
        for (int o = 0; o < px9::kOvershootColumns; ++o) EXPECT_LE(g[k][o], o) << k << "," << o;
    }
    // Across knob steps every column rises, so reading between rows adds no bumps.
    for (int k = 1; k < px9::kKnobSteps; ++k)
        for (int o = 1; o < px9::kOvershootColumns; ++o) EXPECT_GE(g[k][o], g[k - 1][o]) << k << "," << o;
}

TEST(PX9Tables, CoefficientTablesSpanTheirRanges) {
    const struct {
        const char* name;
        const double (*table)[px9::kLevelColumns];
        double lo, hi, first, tol;
    } cases[] = {
        {"V0", px9::compV0Table, -0.407, 0.031, -0.321, 5e-4},
        {"V1", px9::compV1Table, -0.301, 0.031, -0.2475, 5e-5},
        {"V2", px9::compV2Table, -0.425, 34.14, 0.5154, 5e-5},
    };
    for (const auto& c : cases) {
        double lo = 1e300, hi = -1e300;
        for (int k = 0; k < px9::kKnobSteps; ++k)
            for (int r = 0; r < px9::kLevelColumns; ++r) {
                lo = std::min(lo, c.table[k][r]);
                hi = std::max(hi, c.table[k][r]);
            }
        EXPECT_NEAR(lo, c.lo, c.tol) << c.name;
        EXPECT_NEAR(hi, c.hi, c.tol) << c.name;
        EXPECT_NEAR(c.table[0][0], c.first, c.tol) << c.name;
    }
}

struct RespCase {
    const char* name;
    const double* table;
    int size;
    double hz, db, tol;
};

TEST(PX9Tables, ResponsesPassThroughTheirStatedValues) {
    const double* air = QSDAirRespTable;
    const int na = kQSDAirRespSize;
    const double* lofi = px9::lofiRespTable;
    const int nl = px9::kLofiRespSize;
    const double* lng = px9::longRespTable;
    const int ng = px9::kLongRespSize;
    const RespCase cases[] = {
        {"air", air, na, 0, 0.0, 0},
        {"air", air, na, 20, 0.0, 0},
        {"air", air, na, 100, -0.10, 5e-3},
        {"air", air, na, 1000, -1.35, 5e-3},
        {"air", air, na, 5000, -1.50, 5e-3},
        {"air", air, na, 10000, -2.04, 5e-3},
        {"air", air, na, 15000, -4.74, 5e-3},
        {"air", air, na, 20000, -16.73, 5e-3},
        {"air", air, na, 22050, -33.38, 5e-3},
        {"air", air, na, 24000, -38.32, 5e-3},
        {"air", air, na, 35484.375, -45.0, 0},
        {"air", air, na, 1e6, -45.0, 0},
        {"lofi", lofi, nl, 0, 0.0, 0},
        {"lofi", lofi, nl, 5000, -1.92, 5e-3},
        {"lofi", lofi, nl, 10000, -13.11, 5e-3},
        {"lofi", lofi, nl, 15000, -26.31, 5e-3},
        {"lofi", lofi, nl, 20000, -54.22, 5e-3},
        {"lofi", lofi, nl, 20062.5, -61.845070326391, 0},
        {"lofi", lofi, nl, 30000, -61.845070326391, 0},
        {"long", lng, ng, 0, 0.0, 0},
        {"long", lng, ng, 5000, 0.14, 5e-3},
        {"long", lng, ng, 10000, -2.67, 5e-3},
        {"long", lng, ng, 15000, -14.00, 5e-3},
        {"long", lng, ng, 20000, -39.74, 5e-3},
        {"long", lng, ng, 21152.34375, -60.1230272477389, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(readResp(c.table, c.size, c.hz), c.db, c.tol) << c.name << " at " << c.hz;
    EXPECT_NEAR(*std::max_element(lofi, lofi + nl), 0.072, 5e-4);
    EXPECT_NEAR(*std::max_element(lng, lng + ng), 0.167, 5e-4);
    EXPECT_LE(*std::max_element(air, air + na), 0.0);
    // Flat (within a twentieth of a decibel) up to about 1 kHz.
    for (double hz = 0; hz <= 1000; hz += 50) {
        EXPECT_LT(std::fabs(readResp(lofi, nl, hz)), 0.05) << hz;
        EXPECT_LT(std::fabs(readResp(lng, ng, hz)), 0.05) << hz;
    }
}

// Smooth curves rise to at most one gentle peak and then fall: any ringing around an anchor would
// break the monotonic runs on either side of the peak.
TEST(PX9Tables, ResponsesHaveNoRipple) {
    const struct {
        const char* name;
        const double* t;
        int n;
    } tables[] = {
        {"air", QSDAirRespTable, kQSDAirRespSize},
        {"lofi", px9::lofiRespTable, px9::kLofiRespSize},
        {"long", px9::longRespTable, px9::kLongRespSize},
    };
    for (const auto& c : tables) {
        const int peak = static_cast<int>(std::max_element(c.t, c.t + c.n) - c.t);
        for (int i = 1; i <= peak; ++i) EXPECT_GE(c.t[i], c.t[i - 1]) << c.name << " " << i;
        for (int i = peak + 1; i < c.n; ++i) EXPECT_LE(c.t[i], c.t[i - 1]) << c.name << " " << i;
    }
}

// The equaliser's curve at its defaults: long response + air response + 1.32 dB.
TEST(PX9Tables, DefaultEqualiserCurve) {
    const struct {
        double hz, db, tol;
    } cases[] = {
        {20, 1.3, 0.05},  {100, 1.2, 0.05},    {1000, 0.0, 0.1},    {3000, 0.0, 0.1},
        {5000, 0.0, 0.1}, {10000, -3.4, 0.05}, {20000, -55.1, 0.1},
    };
    for (const auto& c : cases) {
        const double db = readResp(px9::longRespTable, px9::kLongRespSize, c.hz) +
                          readResp(QSDAirRespTable, kQSDAirRespSize, c.hz) + 1.32;
        EXPECT_NEAR(db, c.db, c.tol) << c.hz;
    }
}

// ---------------------------------------------------------------------------------------------
// PX9's compressor run on a 1 kHz tone burst, its reduction read sample by sample.
struct BurstRun {
    double target = 0;           // the target reduction for the burst's level
    double endOfBurst = 0;       // the mean reduction over the burst's last 50 ms
    double longestExcessMs = 0;  // longest stretch with the reduction above target + 6 dB
    double releaseMs = -1;       // from the end of the burst until the reduction is below 1 dB
};

// Silence (0.1 s), a burst and silence again.
std::vector<double> burstSignal(double fs, double levelDb, double burstS, double afterS) {
    const int pre = static_cast<int>(0.1 * fs), burst = static_cast<int>(burstS * fs);
    std::vector<double> x(static_cast<size_t>(pre + burst + static_cast<int>(afterS * fs)), 0.0);
    const double amp = std::pow(10, levelDb / 20);
    for (int i = pre; i < pre + burst; ++i)
        x[static_cast<size_t>(i)] = amp * std::sin(2 * M_PI * 1000 * (i - pre) / fs);
    return x;
}

// The target reduction the tables give a steady level at knob step k: the overshoot above the
// step's threshold, read bilinearly in the target table.
double targetFor(double k, double levelDb) {
    const auto row = [k](const double* t, int stride, int j) {
        const int k0 = static_cast<int>(k), k1 = std::min(k0 + 1, 20);
        return (1 - (k - k0)) * t[k0 * stride + j] + (k - k0) * t[k1 * stride + j];
    };
    const double over = levelDb - row(px9::compThreshTable, 1, 0);
    if (!(over > 0)) return 0.0;
    const double o = std::min(over, 63.0);
    const int o0 = static_cast<int>(o), o1 = std::min(o0 + 1, 63);
    const double* g = &px9::compGrTargetTable[0][0];
    return (1 - (o - o0)) * row(g, 64, o0) + (o - o0) * row(g, 64, o1);
}

BurstRun runBurst(const std::vector<double>& x, double fs, double levelDb, double burstS, double knob, double attack,
                  double release) {
    PX9CompressorRig rig(1, 1, fs);
    rig.set(QSDPX9Parameters::kCompressionAmount, float(knob * 5));
    rig.set(QSDPX9Parameters::kCompAttackTimeConstant, float(attack));
    rig.set(QSDPX9Parameters::kCompReleaseTimeConstant, float(release));
    // The reduction of output sample i belongs to input sample i - look-ahead: run the look-ahead
    // further and drop its first samples.
    const size_t lambda = rig.comp.lookAhead();
    std::vector<double> y;
    for (size_t pos = 0; pos < x.size() + lambda; pos += 512) {
        const UInt32 n = UInt32(std::min<size_t>(512, x.size() + lambda - pos));
        for (UInt32 k = 0; k < n; ++k) rig.stage.work.mData[0][k] = pos + k < x.size() ? x[pos + k] : 0.0;
        rig.block(n, &y);
    }
    y.erase(y.begin(), y.begin() + std::ptrdiff_t(lambda));

    BurstRun r;
    r.target = targetFor(knob, levelDb);
    const int pre = static_cast<int>(0.1 * fs), end = pre + static_cast<int>(burstS * fs);
    const int tail = end - static_cast<int>(0.05 * fs);
    int run = 0, longest = 0;
    double sum = 0;
    for (int i = 0; i < static_cast<int>(x.size()); ++i) {
        const double v = y[static_cast<size_t>(i)];
        run = v > r.target + 6 ? run + 1 : 0;
        longest = std::max(longest, run);
        if (i >= tail && i < end) sum += v;
        if (i >= end && r.releaseMs < 0 && v < 1) r.releaseMs = (i - end) * 1000 / fs;
    }
    r.endOfBurst = sum / (end - tail);
    r.longestExcessMs = longest * 1000 / fs;
    return r;
}

TEST(PX9Tables, CompressorSettlesAndReleasesAtDefaultTimes) {
    for (double fs : {44100.0, 96000.0}) {
        for (double levelDb : {-40.0, -20.0, 0.0}) {
            const auto x = burstSignal(fs, levelDb, 0.5, 2.0);
            for (double knob : {0.0, 5.0, 10.0, 15.0, 20.0}) {
                const BurstRun r = runBurst(x, fs, levelDb, 0.5, knob, 1.0, 1.0);
                SCOPED_TRACE(testing::Message() << "fs " << fs << " level " << levelDb << " knob " << knob);
                EXPECT_GT(r.target, 8.0);
                EXPECT_NEAR(r.endOfBurst, r.target, 1.5);  // reached the target within the burst
                EXPECT_GE(r.releaseMs, 0.0);               // below 1 dB within 2 s ...
                EXPECT_LT(r.releaseMs, 1500.0);            // ... and in fact within 1.5 s
                EXPECT_EQ(r.longestExcessMs, 0.0);
            }
        }
    }
}

TEST(PX9Tables, CompressorNeverOvershootsForLong) {
    const double fs = 44100;
    for (double levelDb = -60; levelDb <= 0; levelDb += 10) {
        const auto x = burstSignal(fs, levelDb, 0.3, 0.1);
        for (double attack : {0.1, 1.0, 8.0})
            for (double release : {0.1, 1.0, 8.0})
                for (double knob = 0; knob <= 20; knob += 2.5) {
                    const BurstRun r = runBurst(x, fs, levelDb, 0.3, knob, attack, release);
                    EXPECT_LT(r.longestExcessMs, 5.0)
                        << "level " << levelDb << " knob " << knob << " attack " << attack << " release " << release;
                }
    }
}

}  // namespace
