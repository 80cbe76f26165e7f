// Element-wise routines, conversions, fills and ramps against plain loops over the logical elements,
// with unit, wide and negative strides.
#include "AccelerateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using qsd::test::randomStrided;
using qsd::test::StridedVector;

namespace {

struct Strides {
    vDSP_Stride a, b, c;
};

// Unit strides (the vectorised path), wide strides, and negative strides on each operand.
const Strides kStrideCases[] = {{1, 1, 1}, {2, 3, 1}, {1, 1, 4}, {-1, 1, 1}, {1, -2, 1}, {3, 1, -1}, {-2, -1, -3}};
constexpr std::size_t kCount = 37;  // not a multiple of any vector width

// Equal within one rounding of the operands' size: a multiply-add fused into one rounding on a
// processor with FMA may differ from the plain loop's two roundings by that much, and no more.
template <class T>
::testing::AssertionResult withinRounding(T got, T want, T a, T b = 0) {
    const T scale = std::max({T(1), std::fabs(a), std::fabs(b), std::fabs(want)});
    if (got == want || std::fabs(got - want) <= 2 * std::numeric_limits<T>::epsilon() * scale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want;
}

template <class T>
using Binary = std::function<void(const T*, vDSP_Stride, const T*, vDSP_Stride, T*, vDSP_Stride, vDSP_Length)>;

template <class T>
void checkBinary(const std::string& name, Binary<T> routine, std::function<T(T, T)> expected) {
    for (const auto& s : kStrideCases) {
        auto a = randomStrided<T>(kCount, s.a, 1);
        auto b = randomStrided<T>(kCount, s.b, 2);
        for (std::size_t i = 0; i < kCount; ++i)
            if (b[i] == 0) b[i] = 0.5;  // keep the divisions finite
        StridedVector<T> c(kCount, s.c);
        routine(a.base(), s.a, b.base(), s.b, c.base(), s.c, kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            ASSERT_TRUE(withinRounding(c[i], expected(a[i], b[i]), a[i], b[i]))
                << name << " element " << i << " strides " << s.a << "," << s.b << "," << s.c;
        EXPECT_TRUE(c.gapsUntouched()) << name;
    }
}

template <class T>
using Unary = std::function<void(const T*, vDSP_Stride, T*, vDSP_Stride, vDSP_Length)>;

template <class T>
void checkUnary(const std::string& name, Unary<T> routine, std::function<T(T)> expected) {
    for (const auto& s : kStrideCases) {
        auto a = randomStrided<T>(kCount, s.a, 3);
        StridedVector<T> c(kCount, s.c);
        routine(a.base(), s.a, c.base(), s.c, kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            ASSERT_TRUE(withinRounding(c[i], expected(a[i]), a[i]))
                << name << " element " << i << " strides " << s.a << "," << s.c;
        EXPECT_TRUE(c.gapsUntouched()) << name;
    }
}

}  // namespace

TEST(vDSPVectorArithmetic, BinaryRoutinesTakeThePlatformOperandOrder) {
    qsd::test::forEachKernelBuild([] {
        // vDSP_vsub and vDSP_vdiv take the subtrahend / divisor FIRST: the lambdas pass the vectors in the
        // platform's order and the expectations say what must come out.
        checkBinary<float>("vadd", vDSP_vadd, [](float a, float b) { return a + b; });
        checkBinary<double>("vaddD", vDSP_vaddD, [](double a, double b) { return a + b; });
        checkBinary<float>("vmul", vDSP_vmul, [](float a, float b) { return a * b; });
        checkBinary<double>("vmulD", vDSP_vmulD, [](double a, double b) { return a * b; });
        checkBinary<float>("vsub", vDSP_vsub, [](float first, float second) { return second - first; });
        checkBinary<double>("vsubD", vDSP_vsubD, [](double first, double second) { return second - first; });
        checkBinary<float>("vdiv", vDSP_vdiv, [](float first, float second) { return second / first; });
        checkBinary<double>("vdivD", vDSP_vdivD, [](double first, double second) { return second / first; });
    });
}

TEST(vDSPVectorArithmetic, ScalarAndUnaryRoutines) {
    qsd::test::forEachKernelBuild([] {
        const float s = 0.75f, t = -0.25f;
        const double sd = 0.75, td = -0.25;
        checkUnary<float>(
            "vsadd", [&](auto a, auto ia, auto c, auto ic, auto n) { vDSP_vsadd(a, ia, &s, c, ic, n); },
            [&](float a) { return a + s; });
        checkUnary<double>(
            "vsaddD", [&](auto a, auto ia, auto c, auto ic, auto n) { vDSP_vsaddD(a, ia, &sd, c, ic, n); },
            [&](double a) { return a + sd; });
        checkUnary<float>(
            "vsmul", [&](auto a, auto ia, auto c, auto ic, auto n) { vDSP_vsmul(a, ia, &s, c, ic, n); },
            [&](float a) { return a * s; });
        checkUnary<double>(
            "vsmulD", [&](auto a, auto ia, auto c, auto ic, auto n) { vDSP_vsmulD(a, ia, &sd, c, ic, n); },
            [&](double a) { return a * sd; });
        checkUnary<float>(
            "vsdiv", [&](auto a, auto ia, auto c, auto ic, auto n) { vDSP_vsdiv(a, ia, &s, c, ic, n); },
            [&](float a) { return a / s; });
        checkUnary<double>(
            "vsmsaD", [&](auto a, auto ia, auto c, auto ic, auto n) { vDSP_vsmsaD(a, ia, &sd, &td, c, ic, n); },
            [&](double a) { return a * sd + td; });
        checkUnary<float>(
            "vclip", [&](auto a, auto ia, auto c, auto ic, auto n) { vDSP_vclip(a, ia, &t, &s, c, ic, n); },
            [&](float a) { return a < t ? t : (a > s ? s : a); });
        checkUnary<float>("vneg", vDSP_vneg, [](float a) { return -a; });
        checkUnary<double>("vabsD", vDSP_vabsD, [](double a) { return std::fabs(a); });
        checkUnary<float>("vsq", vDSP_vsq, [](float a) { return a * a; });
    });
}

TEST(vDSPVectorArithmetic, MultiplyAddAndCrossfade) {
    qsd::test::forEachKernelBuild([] {
        for (const auto& s : kStrideCases) {
            auto a = randomStrided<double>(kCount, s.a, 4);
            auto b = randomStrided<double>(kCount, s.b, 5);
            auto c = randomStrided<double>(kCount, s.c, 6);
            StridedVector<double> vma(kCount, s.c), vsma(kCount, s.a), vintb(kCount, s.b);
            const double k = 0.3;
            vDSP_vmaD(a.base(), s.a, b.base(), s.b, c.base(), s.c, vma.base(), s.c, kCount);
            vDSP_vsmaD(a.base(), s.a, &k, c.base(), s.c, vsma.base(), s.a, kCount);
            vDSP_vintbD(a.base(), s.a, b.base(), s.b, &k, vintb.base(), s.b, kCount);
            for (std::size_t i = 0; i < kCount; ++i) {
                EXPECT_TRUE(withinRounding(vma[i], a[i] * b[i] + c[i], a[i], c[i]));
                EXPECT_TRUE(withinRounding(vsma[i], a[i] * k + c[i], a[i], c[i]));
                EXPECT_NEAR(vintb[i], 0.7 * a[i] + 0.3 * b[i], 1e-15);
            }
        }
    });
}

TEST(vDSPVectorArithmetic, InPlaceMultiplyOverwritesItsInput) {
    auto a = qsd::test::randomVector<float>(1000, 7);
    const auto b = qsd::test::randomVector<float>(1000, 8);
    const auto original = a;
    vDSP_vmul(a.data(), 1, b.data(), 1, a.data(), 1, a.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], original[i] * b[i]);
}

TEST(vDSPVectorArithmetic, StridedScalarAddWithZeroDeinterleaves) {
    // Interleaved stereo L0 R0 L1 R1 ...: a zero addend with stride 2 copies one channel out.
    std::vector<float> interleaved(2 * 300);
    for (std::size_t i = 0; i < 300; ++i) {
        interleaved[2 * i] = static_cast<float>(i);
        interleaved[2 * i + 1] = -static_cast<float>(i) - 0.5f;
    }
    std::vector<float> left(300), right(300);
    const float zero = 0;
    vDSP_vsadd(interleaved.data(), 2, &zero, left.data(), 1, 300);
    vDSP_vsadd(interleaved.data() + 1, 2, &zero, right.data(), 1, 300);
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(left[i], static_cast<float>(i));
        ASSERT_EQ(right[i], -static_cast<float>(i) - 0.5f);
    }
}

TEST(vDSPVectorArithmetic, PrecisionConversionsBothWays) {
    auto a = randomStrided<float>(kCount, -2, 9);
    StridedVector<double> wide(kCount, 3);
    vDSP_vspdp(a.base(), -2, wide.base(), 3, kCount);
    StridedVector<float> back(kCount, -1);
    vDSP_vdpsp(wide.base(), 3, back.base(), -1, kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(wide[i], static_cast<double>(a[i]));
        EXPECT_EQ(back[i], a[i]);
    }
    const double third = 1.0 / 3.0;
    float rounded = 0;
    vDSP_vdpsp(&third, 1, &rounded, 1, 1);
    EXPECT_EQ(rounded, 1.0f / 3.0f);  // rounded to nearest, not truncated
}

TEST(vDSPVectorArithmetic, RampIsStartPlusIndexTimesStepWithoutDrift) {
    // A long ramp computed by accumulation would drift by thousands of ulps; the platform's formula
    // A + n * B keeps every element within rounding of the exact value.
    const std::size_t n = 200000;
    std::vector<float> ramp(n);
    const float start = -3.0f, step = 0.1f;
    vDSP_vramp(&start, &step, ramp.data(), 1, n);
    for (std::size_t i = 0; i < n; i += 997) {
        const double exact = start + static_cast<double>(i) * step;
        ASSERT_NEAR(ramp[i], exact, std::fabs(exact) * 2e-7 + 1e-6) << i;
    }
    StridedVector<double> strided(kCount, -2);
    const double startD = 1.0, stepD = 0.25;
    vDSP_vrampD(&startD, &stepD, strided.base(), -2, kCount);
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(strided[i], 1.0 + 0.25 * static_cast<double>(i));
    EXPECT_TRUE(strided.gapsUntouched());
}

TEST(vDSPVectorArithmetic, FillAndClearWriteOnlyTheirElements) {
    StridedVector<float> c(kCount, -3);
    const float value = 2.5f;
    vDSP_vfill(&value, c.base(), -3, kCount);
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(c[i], value);
    EXPECT_TRUE(c.gapsUntouched());
    StridedVector<double> d(kCount, 2);
    vDSP_vclrD(d.base(), 2, kCount);
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(d[i], 0.0);
    EXPECT_TRUE(d.gapsUntouched());
}

TEST(vForce, ElementwiseFunctionsHonourTheCountPointer) {
    std::vector<float> x = {-2.0f, 0.0f, 1.0f, 3.5f, 80.0f}, y(5, 99.0f);
    const int four = 4;
    vvexpf(y.data(), x.data(), &four);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(y[i], std::exp(x[i]));
    EXPECT_EQ(y[4], 99.0f);  // beyond the count: untouched
    std::vector<double> xd = {-700.0, -1.0, 0.5, 700.0}, yd(4);
    const int n = 4;
    vvexp(yd.data(), xd.data(), &n);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(yd[i], std::exp(xd[i]));
    vvexp(xd.data(), xd.data(), &n);  // in place
    EXPECT_DOUBLE_EQ(xd[2], std::exp(0.5));
    const int none = 0;
    vvlogf(y.data(), x.data(), &none);
    EXPECT_EQ(y[4], 99.0f);
}
