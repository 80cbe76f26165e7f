// Construction of the two analog-colour tables shared by Dorrel and Okrel (see README.md): the
// asymmetric soft-clip curve analogK2K4Table and the saturation residual analogSat24Table. Header-only
// so that the generator program and the tests make the same numbers.
#pragma once
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace QSDAnalogTableGen {

// ---- Table geometry: index = scale * x + offset ----
constexpr int kClipEntries = 2048, kClipUsed = 2047;
constexpr double kClipScale = 255.75, kClipOffset = 1023;
constexpr int kSatEntries = 4096, kSatUsed = 4095;
constexpr double kSatScale = 127.9375, kSatOffset = 2047;

// ---- Values the curves pass through ----
constexpr double kClipAtMinus4 = -1.22816021625802;
constexpr double kClipAtPlus4 = 1.11881848703274;
constexpr double kSatAtMinus16 = -2.18092242050449;
constexpr double kSatAtPlus16 = -2.46973066337781;

struct Point {
    double x, y;
};
// The soft clip's stated values (besides the ends).
inline const std::vector<Point>& clipSamples() {
    static const std::vector<Point> p = {{-2, -1.1514}, {-1, -0.8862}, {-0.5, -0.4950},
                                         {0.5, 0.4998}, {1, 0.9414},   {2, 1.1082}};
    return p;
}
// The saturation residual's stated values, ends included; its maximum sits at kSatPeakX.
constexpr double kSatPeakX = 1.165, kSatPeak = 0.02137;
inline const std::vector<Point>& satSamples() {
    static const std::vector<Point> p = {
        {-16, kSatAtMinus16}, {-8, -0.7252},         {-1, -0.0433}, {-0.1, -0.0041}, {0.1, 0.0038},
        {1, 0.0210},          {kSatPeakX, kSatPeak}, {4, -0.0829},  {8, -0.5483},    {16, kSatAtPlus16}};
    return p;
}

// ---------------------------------------------------------------------------------------------
// Soft clip. Each side is y = x / (1 + a|x|^p)^r: slope 1 and curvature 0 at 0 (so the two sides
// join smoothly), and with r·p < 1 the slope (1 + a|x|^p)^(-r-1) · (1 + (1 - r·p)·a|x|^p) never
// turns negative, so the curve rises everywhere. a, p and r are solved per side so that the curve
// passes exactly through its values at |x| = 1, 2 and 4.
struct ClipSide {
    double a, p, r;
    double operator()(double x) const { return x / std::pow(1.0 + a * std::pow(x, p), r); }
};

// g(x) = ln(x / y(x)) = r · ln(1 + a x^p): the ratios g(4)/g(1) and g(2)/g(1) fix a and p.
inline ClipSide solveClipSide(double y1, double y2, double y4) {
    const double g1 = std::log(1.0 / y1), g2 = std::log(2.0 / y2), g4 = std::log(4.0 / y4);
    auto G = [](double a, double p, double x) { return std::log1p(a * std::pow(x, p)); };
    // For a given p, g(4)/g(1) falls from 4^p (a -> 0) to 1 (a -> infinity): bisect in ln a.
    auto solveA = [&](double p) {
        double lo = -40, hi = 40;
        for (int i = 0; i < 200; ++i) {
            const double m = 0.5 * (lo + hi);
            if (G(std::exp(m), p, 4) / G(std::exp(m), p, 1) > g4 / g1)
                lo = m;
            else
                hi = m;
        }
        return std::exp(0.5 * (lo + hi));
    };
    // With a following p, g(2)/g(1) grows with p: bisect.
    double lo = 1.5, hi = 20;
    for (int i = 0; i < 200; ++i) {
        const double p = 0.5 * (lo + hi);
        const double a = solveA(p);
        if (G(a, p, 2) / G(a, p, 1) > g2 / g1)
            hi = p;
        else
            lo = p;
    }
    const double p = 0.5 * (lo + hi), a = solveA(p);
    return {a, p, g1 / G(a, p, 1)};
}

struct Clip {
    ClipSide negative, positive;
    double operator()(double x) const { return x < 0 ? -negative(-x) : x > 0 ? positive(x) : 0.0; }
};

inline Clip clipCurve() {
    return {solveClipSide(0.8862, 1.1514, -kClipAtMinus4), solveClipSide(0.9414, 1.1082, kClipAtPlus4)};
}

inline double clipX(int i) { return (double(i) - kClipOffset) / kClipScale; }

inline std::vector<double> buildClip() {
    const Clip curve = clipCurve();
    std::vector<double> t(kClipEntries);
    for (int i = 0; i < kClipUsed; ++i) t[i] = curve(clipX(i));
    t[0] = kClipAtMinus4;  // the ends read exactly
    t[kClipUsed - 1] = kClipAtPlus4;
    t[kClipEntries - 1] = kClipAtPlus4;  // the spare entry repeats the end
    return t;
}

// ---------------------------------------------------------------------------------------------
// Saturation residual. Built from its slope, y'(x) = (x0 - x) · P(x) with P > 0, so the curve
// rises up to its maximum at x0 = 1.165 and falls beyond it, whatever the weights:
//     P(x) = sum_k c_k · exp(-((asinh x - asinh x_k) / 0.9)^2),   y(x) = ∫_0^x y'
// one Gaussian bump per stated point x_k, spaced in asinh x so that the dense points near 0 and the
// sparse ones out to ±16 get bumps of fitting width. The ten weights c_k are solved (linear) so
// that y passes through the ten stated values; y(0) = 0 and y'(x0) = 0 hold by construction.
constexpr double kSatBumpWidth = 0.9;

// 8-point Gauss-Legendre nodes and weights on [-1, 1].
constexpr double kGLNodes[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                                0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
constexpr double kGLWeights[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                                  0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

inline double satBump(int k, double x) {
    const double d = (std::asinh(x) - std::asinh(satSamples()[size_t(k)].x)) / kSatBumpWidth;
    return std::exp(-d * d);
}

// ∫_a^b f over `pieces` equal parts, 8 Gauss-Legendre points each.
template <class F>
double integrate(F f, double a, double b, int pieces) {
    const double h = (b - a) / pieces;
    double sum = 0;
    for (int j = 0; j < pieces; ++j) {
        const double mid = a + (j + 0.5) * h;
        for (int g = 0; g < 8; ++g) sum += kGLWeights[g] * f(mid + 0.5 * h * kGLNodes[g]);
    }
    return sum * 0.5 * h;
}

struct Sat {
    std::vector<double> weights;
    double slope(double x) const {
        double p = 0;
        for (size_t k = 0; k < weights.size(); ++k) p += weights[k] * satBump(int(k), x);
        return (kSatPeakX - x) * p;
    }
    double bumps(double x) const { return slope(x) / (kSatPeakX - x); }
};

inline Sat satCurve() {
    const auto& pts = satSamples();
    const int n = int(pts.size());
    // Row j: the integral of each bump's slope term from 0 to x_j; right-hand side y_j.
    std::vector<std::vector<double>> m(size_t(n), std::vector<double>(size_t(n) + 1));
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k)
            m[size_t(j)][size_t(k)] =
                integrate([&](double t) { return (kSatPeakX - t) * satBump(k, t); }, 0.0, pts[size_t(j)].x, 512);
        m[size_t(j)][size_t(n)] = pts[size_t(j)].y;
    }
    // Gauss-Jordan elimination with partial pivoting.
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[size_t(r)][size_t(c)]) > std::fabs(m[size_t(pivot)][size_t(c)])) pivot = r;
        std::swap(m[size_t(c)], m[size_t(pivot)]);
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = m[size_t(r)][size_t(c)] / m[size_t(c)][size_t(c)];
            for (int q = c; q <= n; ++q) m[size_t(r)][size_t(q)] -= f * m[size_t(c)][size_t(q)];
        }
    }
    Sat s;
    for (int k = 0; k < n; ++k) s.weights.push_back(m[size_t(k)][size_t(n)] / m[size_t(k)][size_t(k)]);
    return s;
}

inline double satX(int i) { return (double(i) - kSatOffset) / kSatScale; }

inline std::vector<double> buildSat() {
    const Sat curve = satCurve();
    std::vector<double> t(kSatEntries);
    // Integrated outward from the centre entry (x = 0) one entry step at a time.
    const int centre = int(kSatOffset);
    t[size_t(centre)] = 0.0;
    auto slope = [&](double x) { return curve.slope(x); };
    for (int i = centre + 1; i < kSatUsed; ++i)
        t[size_t(i)] = t[size_t(i - 1)] + integrate(slope, satX(i - 1), satX(i), 1);
    for (int i = centre - 1; i >= 0; --i) t[size_t(i)] = t[size_t(i + 1)] - integrate(slope, satX(i), satX(i + 1), 1);
    t[0] = kSatAtMinus16;  // the ends read exactly
    t[kSatUsed - 1] = kSatAtPlus16;
    t[kSatEntries - 1] = kSatAtPlus16;
    return t;
}

// ---------------------------------------------------------------------------------------------
// The C++ source of both tables (dsp/QSDAnalogTables.cpp).
inline std::string source(const std::vector<double>& clip, const std::vector<double>& sat) {
    std::string out =
        "// Generated by tools/analog-tables (see its README); do not edit. Rerun the generator after\n"
        "// changing AnalogTableGen.h and commit the result.\n"
        "#include \"QSDAnalogTables.h\"\n";
    auto table = [&](const char* name, const std::vector<double>& v) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "\nconst double %s[%zu] = {\n", name, v.size());
        out += buf;
        for (size_t i = 0; i < v.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%.17g", v[i]);
            out += (i % 4 == 0) ? "    " : " ";
            out += buf;
            out += ",";
            if (i % 4 == 3 || i + 1 == v.size()) out += "\n";
        }
        out += "};\n";
    };
    table("QSDAnalogK2K4Table", clip);
    table("QSDAnalogSat24Table", sat);
    return out;
}

}  // namespace QSDAnalogTableGen
