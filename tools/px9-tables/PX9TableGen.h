// Construction of PX9's static tables (soft clip, compressor curves and coefficients, response
// curves). Header only, so the generator program and the tests share one definition. Every step is
// deterministic: the same build produces the same doubles bit for bit. README.md in this folder
// explains each curve.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace QSDPX9TableGen {

constexpr int kSoftClipSize = 2047;
constexpr int kKnobSteps = 21;
constexpr int kOvershootColumns = 64;
constexpr int kLevelColumns = 23;
constexpr int kAirRespSize = 3029;
constexpr int kLofiRespSize = 1713;
constexpr int kLongRespSize = 1806;

// Response tables are read at index = Hz * kRespScale (one entry every 11.71875 Hz).
constexpr double kRespScale = 0.08533333333333333;
constexpr double kRespStepHz = 11.71875;

// The soft clip is read at index = kClipScale * x + kClipOffset over x in [-2, 2].
constexpr double kClipScale = 511.5;
constexpr double kClipOffset = 1023.0;
constexpr double kClipCeiling = 1.04612836847005;

// The measured knob rows, carried through unchanged.
inline constexpr std::array<double, kKnobSteps> kCompThresh = {
    -62.2480096474135, -62.2408089273415, -62.2240072471734, -62.1544002864774, -62.0979946459133, -62.0103858850372,
    -61.9095758040291, -61.808765723021,  -61.6143462810768, -61.6143462810768, -61.7115560020489, -61.6959544418929,
    -61.2555103974885, -60.6590507515239, -60.3530201484636, -60.2297950297054, -59.5637284230447, -59.0764796981722,
    -59.0836804182442, -59.0860806582682, -59.0788799381962};
inline constexpr std::array<double, kKnobSteps> kCompMakeup = {
    11.6870523556169, 11.6909081797726, 11.7404650686392, 12.6044700152457, 13.6727507172902, 15.0392165406636,
    16.6196205903406, 17.958768500791,  19.745121670226,  20.9046434439754, 22.2914781824104, 23.5734467325889,
    24.8895907657425, 26.2083396308957, 26.8835889637732, 27.6362315838461, 28.4458116911772, 29.1169049643146,
    29.7612178315744, 29.7648842896992, 29.7593703636323};

using Row23 = std::array<double, kLevelColumns>;
using Row64 = std::array<double, kOvershootColumns>;

struct Tables {
    std::vector<double> softClip;                    // kSoftClipSize
    std::array<Row64, kKnobSteps> grTarget{};        // target reduction (dB) per knob step and overshoot
    std::array<Row23, kKnobSteps> v0{}, v1{}, v2{};  // gain-computer coefficients per knob step and level
    std::vector<double> airResp;                     // kAirRespSize, dB
    std::vector<double> lofiResp;                    // kLofiRespSize, dB
    std::vector<double> longResp;                    // kLongRespSize, dB
};

// Linear table lookup with the ends held: the rule every PX9 table is read by.
inline double lookup(const double* table, int size, double p) {
    const double last = size - 1;
    if (p >= 0 && p < last) {
        const auto q = static_cast<int>(p);
        const double f = p - q;
        return table[q] + f * (table[q + 1] - table[q]);
    }
    return p < 0 ? table[0] : table[size - 1];
}
inline double readResponse(const std::vector<double>& t, double hz) {
    return lookup(t.data(), static_cast<int>(t.size()), hz * kRespScale);
}
inline double readSoftClip(const std::vector<double>& t, double x) {
    return lookup(t.data(), kSoftClipSize, kClipScale * x + kClipOffset);
}

// ---------------------------------------------------------------------------------------------
// Response curves: monotone cubic (Fritsch-Carlson) interpolation through anchor points in
// log-frequency. Monotone between anchors, so no ripple and no overshoot beyond the anchors;
// continuous first derivative. Below the first anchor the curve holds the first value (the first
// anchor's slope is zero, so the join is smooth); the last anchor sits on the last entry.
struct Anchor {
    double hz;
    double db;   // the value the table must show when read at hz
    bool fixed;  // the curve's own value here (on an entry, or a flat stretch); not corrected
};

class MonotoneCurve {
public:
    MonotoneCurve(std::vector<double> x, std::vector<double> y) : mX(std::move(x)), mY(std::move(y)) {
        const size_t n = mX.size();
        std::vector<double> h(n - 1), d(n - 1);
        for (size_t i = 0; i + 1 < n; ++i) {
            h[i] = mX[i + 1] - mX[i];
            d[i] = (mY[i + 1] - mY[i]) / h[i];
        }
        mM.assign(n, 0.0);
        mM[0] = 0.0;  // flat join to the held value below the first anchor
        for (size_t i = 1; i + 1 < n; ++i) {
            if (d[i - 1] * d[i] <= 0) continue;  // local extremum or flat: zero slope
            const double w1 = 2 * h[i] + h[i - 1];
            const double w2 = h[i] + 2 * h[i - 1];
            mM[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
        }
        if (n >= 3) {  // three-point end slope, kept shape-preserving
            const double h0 = h[n - 2], h1 = h[n - 3], d0 = d[n - 2], d1 = d[n - 3];
            double m = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
            if (m * d0 <= 0)
                m = 0;
            else if (d0 * d1 <= 0 && std::fabs(m) > 3 * std::fabs(d0))
                m = 3 * d0;
            mM[n - 1] = m;
        } else {
            mM[n - 1] = d[0];
        }
    }
    double operator()(double x) const {
        if (x <= mX.front()) return mY.front();
        if (x >= mX.back()) return mY.back();
        const size_t i = static_cast<size_t>(std::upper_bound(mX.begin(), mX.end(), x) - mX.begin()) - 1;
        const double h = mX[i + 1] - mX[i];
        const double t = (x - mX[i]) / h;
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * mY[i] + (t3 - 2 * t2 + t) * h * mM[i] + (-2 * t3 + 3 * t2) * mY[i + 1] +
               (t3 - t2) * h * mM[i + 1];
    }

private:
    std::vector<double> mX, mY, mM;
};

// Samples the curve through the anchors on the table's grid, then nudges the free anchors until the
// table, read between entries, shows each anchor's value exactly.
inline std::vector<double> buildResponse(const std::vector<Anchor>& anchors, int size) {
    std::vector<double> x, y;
    for (const Anchor& a : anchors) {
        x.push_back(std::log(a.hz));
        y.push_back(a.db);
    }
    std::vector<double> table(size);
    for (int pass = 0; pass < 200; ++pass) {
        const MonotoneCurve curve(x, y);
        table[0] = curve(-1e300);
        for (int i = 1; i < size; ++i) table[i] = curve(std::log(i * kRespStepHz));
        double worst = 0;
        for (size_t k = 0; k < anchors.size(); ++k) {
            if (anchors[k].fixed) continue;
            const double err = anchors[k].db - readResponse(table, anchors[k].hz);
            worst = std::max(worst, std::fabs(err));
            y[k] += err;
        }
        if (worst < 1e-13) break;
    }
    return table;
}

inline std::vector<Anchor> airAnchors() {
    return {{2 * kRespStepHz, 0.0, true}, {100, -0.10, false},
            {1000, -1.35, false},         {5000, -1.50, false},
            {10000, -2.04, false},        {15000, -4.74, false},
            {20000, -16.73, false},       {22050, -33.38, false},
            {24000, -38.32, false},       {(kAirRespSize - 1) * kRespStepHz, -45.0, true}};
}
inline std::vector<Anchor> lofiAnchors() {
    return {{2 * kRespStepHz, 0.0, true},
            {700, 0.0, true},
            {120 * kRespStepHz, 0.072, true},  // the small presence lift, on an entry
            {5000, -1.92, false},
            {10000, -13.11, false},
            {15000, -26.31, false},
            {20000, -54.22, false},
            {(kLofiRespSize - 1) * kRespStepHz, -61.845070326391, true}};
}
inline std::vector<Anchor> longAnchors() {
    return {{2 * kRespStepHz, 0.0, true},
            {1000, 0.0, true},
            {320 * kRespStepHz, 0.167, true},  // the lift's top, on an entry
            {5000, 0.14, false},
            {10000, -2.67, false},
            {15000, -14.00, false},
            {20000, -39.74, false},
            {(kLongRespSize - 1) * kRespStepHz, -60.1230272477389, true}};
}

// ---------------------------------------------------------------------------------------------
// Soft clip, built from its slope: for x >= 0,
//   y'(x) = (1 + e x^2) * s(x),   s = 1 below the knee start xa,
//   s = (1 - t)^p (1 + p t) with t = (x - xa) / (2 - xa) above it,
// and y(x) = integral of y' from 0; odd by mirroring. s falls from 1 with zero slope at xa to 0 with
// zero slope at 2, so the curve is smooth throughout, never falls (y' >= 0) and meets the held
// ceiling at |x| = 2 without a corner. e (a slight lift below the knee), xa and p are solved so that
// the table read at 0.5 (between entries) gives kClipHalfReading, y(0.95) = 0.99 * 0.95 (1 % below
// the identity) and y(2) = the ceiling.
constexpr double kClipHalfReading = 0.500488742329219;
constexpr double kClipKneeX = 0.95;
constexpr double kClipKneeRatio = 0.99;

inline double clipEntryX(int i) { return (i - kClipOffset) / kClipScale; }

// Solves a small dense system by Gaussian elimination with partial pivoting.
template <size_t N>
std::array<double, N> solve(std::array<std::array<double, N + 1>, N> m) {
    for (size_t c = 0; c < N; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < N; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        std::swap(m[c], m[p]);
        for (size_t r = 0; r < N; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (size_t k = c; k <= N; ++k) m[r][k] -= f * m[c][k];
        }
    }
    std::array<double, N> x{};
    for (size_t i = 0; i < N; ++i) x[i] = m[i][N] / m[i][i];
    return x;
}

struct ClipShape {
    double e, xa, p;
    double slope(double x) const {
        const double lift = 1 + e * x * x;
        if (x <= xa) return lift;
        if (x >= 2) return 0;
        const double t = (x - xa) / (2 - xa);
        return lift * std::pow(1 - t, p) * (1 + p * t);
    }
    // Integral of the slope over [x0, x1], by 8-point Gauss-Legendre on pieces of at most one entry.
    double integral(double x0, double x1) const {
        static constexpr double nodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                            0.9602898564975363};
        static constexpr double weights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                              0.1012285362903763};
        const int pieces = std::max(1, static_cast<int>(std::ceil((x1 - x0) * kClipScale)));
        const double h = (x1 - x0) / pieces;
        double sum = 0;
        for (int i = 0; i < pieces; ++i) {
            const double c = x0 + (i + 0.5) * h;
            for (int k = 0; k < 4; ++k)
                sum += weights[k] * 0.5 * h * (slope(c - 0.5 * h * nodes[k]) + slope(c + 0.5 * h * nodes[k]));
        }
        return sum;
    }
    // Below the knee the curve is x + e x^3 / 3 exactly.
    double value(double x) const {
        if (x <= xa) return x + e * x * x * x / 3;
        return xa + e * xa * xa * xa / 3 + integral(xa, std::min(x, 2.0));
    }
};

inline ClipShape softClipShape() {
    // The reading at 0.5 blends entries 1278 and 1279, both below the knee, so it fixes e alone.
    const double pos = kClipScale * 0.5 + kClipOffset;
    const int q = static_cast<int>(pos);
    const double f = pos - q;
    const double xa = clipEntryX(q), xb = clipEntryX(q + 1);
    ClipShape s{};
    s.e = (kClipHalfReading - ((1 - f) * xa + f * xb)) / (((1 - f) * xa * xa * xa + f * xb * xb * xb) / 3);
    // Newton's method on (xa, p) for the two remaining conditions.
    s.xa = 0.8;
    s.p = 8.0;
    auto miss = [](const ClipShape& c) {
        return std::array<double, 2>{c.value(kClipKneeX) - kClipKneeRatio * kClipKneeX, c.value(2.0) - kClipCeiling};
    };
    for (int it = 0; it < 60; ++it) {
        const auto r = miss(s);
        if (std::fabs(r[0]) < 1e-15 && std::fabs(r[1]) < 1e-15) break;
        ClipShape a = s, b = s;
        a.xa += 1e-7;
        b.p += 1e-6;
        const auto ra = miss(a), rb = miss(b);
        std::array<std::array<double, 3>, 2> m = {{{(ra[0] - r[0]) / 1e-7, (rb[0] - r[0]) / 1e-6, -r[0]},
                                                   {(ra[1] - r[1]) / 1e-7, (rb[1] - r[1]) / 1e-6, -r[1]}}};
        const auto d = solve<2>(m);
        s.xa += d[0];
        s.p += d[1];
    }
    return s;
}

inline std::vector<double> buildSoftClip() {
    const ClipShape s = softClipShape();
    std::vector<double> t(kSoftClipSize);
    const int mid = static_cast<int>(kClipOffset);
    t[mid] = 0.0;
    double y = 0.0;
    for (int i = mid + 1; i < kSoftClipSize - 1; ++i) {
        const double x0 = clipEntryX(i - 1), x1 = clipEntryX(i);
        // Accumulated piece by piece above the knee; exact polynomial below it.
        y = x1 <= s.xa ? s.value(x1) : (x0 < s.xa ? s.value(x1) : y + s.integral(x0, x1));
        t[i] = y;
        t[2 * mid - i] = -y;
    }
    t[kSoftClipSize - 1] = kClipCeiling;  // exactly the ceiling, held beyond |x| = 2
    t[0] = -kClipCeiling;
    return t;
}

// ---------------------------------------------------------------------------------------------
// Target gain reduction against overshoot o (dB above threshold), per knob step k:
//   G(k, o) = (1 - w(k)) * g0(o) + w(k) * g20(o),  w(k) = alpha k + beta k^2 (w(0) = 0, w(20) = 1).
// g0, the gentlest row: A (1 - exp(-o / B)) + C o, a soft knee that levels off (about 3:1 at the
// threshold, flattening above). g20, the hardest row: c o + K (1 - exp(-o / b)) + D o^3, nearly
// 4:1 at the threshold and steepening to limiting (slope 1) at 63 dB of overshoot. g20 >= g0
// everywhere and both rise, so every column rises with the knob and every row with the overshoot.
struct TargetShape {
    double A, B, C;      // g0
    double c, K, b, D;   // g20
    double alpha, beta;  // w
};

constexpr double kRow0At10 = 5.32998718231384;
constexpr double kRow0At63 = 12.33;
constexpr double kRow10At63 = 26.32;
constexpr double kRow20At63 = 51.40;
constexpr std::array<double, 3> kRow20Start = {0.7299, 1.4508, 2.1711};

inline double g20Shape(double c, double K, double b, double D, double o) {
    return c * o + K * (1 - std::exp(-o / b)) + D * o * o * o;
}

inline TargetShape targetShape() {
    TargetShape s{};
    // g0: knee width B fixed; A and C from the two given points.
    s.B = 20.0;
    {
        std::array<std::array<double, 3>, 2> m = {
            {{1 - std::exp(-10 / s.B), 10.0, kRow0At10}, {1 - std::exp(-63 / s.B), 63.0, kRow0At63}}};
        const auto r = solve<2>(m);
        s.A = r[0];
        s.C = r[1];
    }
    // g20: for a knee width b, c, K, D are linear in the points at 1, 3, 63; b is then found by
    // bisection so that the point at 2 is met too.
    auto fit = [&](double b) {
        std::array<std::array<double, 4>, 3> m{};
        const double os[3] = {1.0, 3.0, 63.0};
        const double vs[3] = {kRow20Start[0], kRow20Start[2], kRow20At63};
        for (int i = 0; i < 3; ++i) m[i] = {os[i], 1 - std::exp(-os[i] / b), os[i] * os[i] * os[i], vs[i]};
        return solve<3>(m);
    };
    auto miss = [&](double b) {
        const auto r = fit(b);
        return g20Shape(r[0], r[1], b, r[2], 2.0) - kRow20Start[1];
    };
    double lo = 0.05, hi = 3.0;
    const double sLo = miss(lo);
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((miss(mid) > 0) == (sLo > 0))
            lo = mid;
        else
            hi = mid;
    }
    s.b = 0.5 * (lo + hi);
    const auto r = fit(s.b);
    s.c = r[0];
    s.K = r[1];
    s.D = r[2];
    // w: through w(10) = the share that puts row 10 at its end value.
    const double w10 = (kRow10At63 - kRow0At63) / (kRow20At63 - kRow0At63);
    std::array<std::array<double, 3>, 2> m = {{{10.0, 100.0, w10}, {20.0, 400.0, 1.0}}};
    const auto w = solve<2>(m);
    s.alpha = w[0];
    s.beta = w[1];
    return s;
}

inline std::array<Row64, kKnobSteps> buildGrTarget() {
    const TargetShape s = targetShape();
    std::array<Row64, kKnobSteps> g{};
    for (int k = 0; k < kKnobSteps; ++k) {
        const double w = k == 0 ? 0.0 : (k == 20 ? 1.0 : s.alpha * k + s.beta * k * k);
        for (int o = 0; o < kOvershootColumns; ++o) {
            const double g0 = s.A * (1 - std::exp(-o / s.B)) + s.C * o;
            const double g20 = g20Shape(s.c, s.K, s.b, s.D, o);
            g[k][o] = (1 - w) * g0 + w * g20;
        }
    }
    // The stated values, pinned to their exact decimal forms (the curves meet them to rounding).
    g[0][10] = kRow0At10;
    g[0][63] = kRow0At63;
    g[20][63] = kRow20At63;
    for (int o = 1; o <= 3; ++o) g[20][o] = kRow20Start[o - 1];
    return g;
}

// ---------------------------------------------------------------------------------------------
// Gain-computer coefficients per knob step k (u = k / 20) and level index r (0 at -66 dBFS and
// below, 22 at 0 dBFS). Each table blends four corner values, quiet/loud by a smooth step in r and
// gentle/hard linearly in u:
//   V(u, r) = (1 - u) [(1 - S(r)) q0 + S(r) l0] + u [(1 - S(r)) q20 + S(r) l20]
// so its extremes sit at the corners. V0 and V1 (attack and release speed-up with target and with
// the distance from the recent average) are strongly negative near the threshold, where targets are
// small, and close to zero at high level, where targets are large, so exp(C0 * target) keeps the
// attack in the millisecond range instead of collapsing to zero. V2 (how far the moving target leads
// the reduction) grows only from column 15 up, where C0 and C1 are near zero and the time constant
// is therefore long: there it shortens a slow, stable attack instead of overshooting. Where the time
// constant is short, a large V2 would overshoot the target by tens of decibels (a brief mute).
struct CornerSet {
    double q0, q20, l0, l20;
    double r0, r1;  // S rises from 0 at r0 to 1 at r1
    double power;   // S = smootherstep ^ power (V2 keeps its rise to the loudest columns)
};

inline CornerSet v0Corners() { return {-0.321, -0.407, 0.031, -0.012, 2.0, 21.0, 2.0}; }
inline CornerSet v1Corners() { return {-0.2475, -0.301, -0.20, 0.031, 2.0, 21.0, 2.0}; }
inline CornerSet v2Corners() { return {0.5154, -0.425, 5.0, 34.14, 15.0, 22.0, 2.0}; }

inline double smoothStep(double r, double r0, double r1, double power) {
    const double t = std::clamp((r - r0) / (r1 - r0), 0.0, 1.0);
    return std::pow(t * t * t * (t * (t * 6 - 15) + 10), power);
}

inline std::array<Row23, kKnobSteps> buildCoefficients(const CornerSet& c) {
    std::array<Row23, kKnobSteps> v{};
    for (int k = 0; k < kKnobSteps; ++k) {
        const double u = k / 20.0;
        for (int r = 0; r < kLevelColumns; ++r) {
            const double s = smoothStep(r, c.r0, c.r1, c.power);
            const double gentle = (1 - s) * c.q0 + s * c.l0;
            const double hard = (1 - s) * c.q20 + s * c.l20;
            v[k][r] = k == 0 ? gentle : (k == 20 ? hard : (1 - u) * gentle + u * hard);
        }
    }
    return v;
}

inline Tables buildAll() {
    Tables t;
    t.softClip = buildSoftClip();
    t.grTarget = buildGrTarget();
    t.v0 = buildCoefficients(v0Corners());
    t.v1 = buildCoefficients(v1Corners());
    t.v2 = buildCoefficients(v2Corners());
    t.airResp = buildResponse(airAnchors(), kAirRespSize);
    t.lofiResp = buildResponse(lofiAnchors(), kLofiRespSize);
    t.longResp = buildResponse(longAnchors(), kLongRespSize);
    return t;
}

// ---------------------------------------------------------------------------------------------
// Source text of the generated files.
inline void appendArray(std::string& s, const double* v, int n, const char* indent) {
    char buf[40];
    for (int i = 0; i < n; ++i) {
        if (i % 4 == 0) s += indent;
        std::snprintf(buf, sizeof buf, "%.17g", v[i]);
        s += buf;
        s += i + 1 < n ? (i % 4 == 3 ? ",\n" : ", ") : "\n";
    }
}

template <size_t Rows, size_t Cols>
void appendMatrix(std::string& s, const char* decl, const std::array<std::array<double, Cols>, Rows>& m) {
    s += decl;
    s += " = {\n";
    for (size_t r = 0; r < Rows; ++r) {
        s += "    {\n";
        appendArray(s, m[r].data(), static_cast<int>(Cols), "        ");
        s += r + 1 < Rows ? "    },\n" : "    }\n";
    }
    s += "};\n";
}

inline void appendVector(std::string& s, const char* decl, const double* v, int n) {
    s += decl;
    s += " = {\n";
    appendArray(s, v, n, "    ");
    s += "};\n";
}

inline std::string px9TablesSource(const Tables& t) {
    std::string s;
    s += "// Generated by tools/px9-tables; do not edit.\n";
    s += "// Construction of each curve: tools/px9-tables/README.md.\n";
    s += "#include \"QSDPX9Tables.h\"\n\nnamespace QSDPX9Tables {\n";
    appendVector(s, "const double softClipTable[kSoftClipSize]", t.softClip.data(), kSoftClipSize);
    appendVector(s, "const double compThreshTable[kKnobSteps]", kCompThresh.data(), kKnobSteps);
    appendVector(s, "const double compMakeupTable[kKnobSteps]", kCompMakeup.data(), kKnobSteps);
    appendMatrix(s, "const double compGrTargetTable[kKnobSteps][kOvershootColumns]", t.grTarget);
    appendMatrix(s, "const double compV0Table[kKnobSteps][kLevelColumns]", t.v0);
    appendMatrix(s, "const double compV1Table[kKnobSteps][kLevelColumns]", t.v1);
    appendMatrix(s, "const double compV2Table[kKnobSteps][kLevelColumns]", t.v2);
    appendVector(s, "const double lofiRespTable[kLofiRespSize]", t.lofiResp.data(), kLofiRespSize);
    appendVector(s, "const double longRespTable[kLongRespSize]", t.longResp.data(), kLongRespSize);
    s += "}  // namespace QSDPX9Tables\n";
    return s;
}

inline std::string airRespSource(const Tables& t) {
    std::string s;
    s += "// Generated by tools/px9-tables; do not edit.\n";
    s += "// Construction of the curve: tools/px9-tables/README.md.\n";
    s += "#include \"QSDAirRespTable.h\"\n\n";
    appendVector(s, "const double QSDAirRespTable[kQSDAirRespSize]", t.airResp.data(), kAirRespSize);
    return s;
}

}  // namespace QSDPX9TableGen
