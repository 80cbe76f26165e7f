#include <QSD_vInterpolate.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename T>
class InterpolateTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(InterpolateTyped, SampleTypes);

// Positions are read relative to index k, so the source is addressed from an offset that leaves
// room for the two samples before.
TYPED_TEST(InterpolateTyped, WholePositionsShiftTheSourceExactly) {
    using T = TypeParam;
    std::vector<T> source(200);
    for (std::size_t j = 0; j < source.size(); ++j) source[j] = T(std::sin(0.37 * double(j)) + 0.01 * double(j));
    for (int m : {0, 1, 7, 40}) {
        const std::uint32_t n = 64;
        std::vector<T> positions(n, T(m)), out(n);
        QSD_vInterpolate(source.data() + 2, out.data(), positions.data(), n);
        for (std::uint32_t k = 0; k < n; ++k) {
            ASSERT_EQ(out[k], source[2 + k + m]) << "m " << m << " k " << k;
            ASSERT_EQ(positions[k], T(m)) << "positions become their whole parts";
        }
    }
}

TYPED_TEST(InterpolateTyped, HalfwayOnAStraightLine) {
    using T = TypeParam;
    std::vector<T> line(100);
    for (std::size_t j = 0; j < line.size(); ++j) line[j] = T(j);
    std::vector<T> positions(50, T(0.5)), out(50);
    QSD_vInterpolate(line.data() + 2, out.data(), positions.data(), 50);
    // The 1/24 literal is 1.6e-10 short of 1/24.
    const double tolerance = std::is_same_v<T, float> ? 1e-5 : 1e-9;
    for (std::uint32_t k = 0; k < 50; ++k) ASSERT_NEAR(out[k], (k + 2) + 0.5, tolerance);
    for (std::uint32_t k = 0; k < 50; ++k) ASSERT_EQ(positions[k], T(0));
}

// A fractional delay of a sine: level and timing of the measured output match the delayed sine.
TEST(Interpolate, DelaysASineByAFractionWithoutLossAtLowFrequencies) {
    const double rate = 48000.0;
    struct Case {
        double frequency, worstDb;
    };
    // The polynomial's error grows with frequency: far below audibility under 1 kHz, still small at 5 kHz.
    for (const Case c : {Case{100.0, -120.0}, Case{1000.0, -90.0}, Case{5000.0, -60.0}}) {
        const double frequency = c.frequency;
        for (double fraction : {0.1, 0.25, 0.5, 0.9}) {
            const std::uint32_t n = 1024;
            std::vector<double> source(n + 16);
            for (std::size_t j = 0; j < source.size(); ++j)
                source[j] = std::sin(2 * kPi * frequency * double(j) / rate);
            std::vector<double> positions(n, 3.0 + fraction), out(n);
            QSD_vInterpolate(source.data() + 2, out.data(), positions.data(), n);
            double worst = 0.0;
            for (std::uint32_t k = 0; k < n; ++k) {
                const double exact = std::sin(2 * kPi * frequency * (double(k) + 5.0 + fraction) / rate);
                worst = std::max(worst, std::fabs(out[k] - exact));
            }
            EXPECT_LT(20 * std::log10(worst), c.worstDb) << frequency << " Hz, fraction " << fraction;
        }
    }
}

// A modulated read sweeping across sample boundaries: consecutive intervals join, so a slow sweep
// gives a smooth output (no zipper steps at whole positions).
TEST(Interpolate, SweepingReadIsContinuousAcrossSampleBoundaries) {
    std::vector<double> source(400);
    for (std::size_t j = 0; j < source.size(); ++j) source[j] = std::sin(0.05 * double(j));
    const std::uint32_t n = 300;
    std::vector<double> positions(n), out(n);
    // Read point k + position[k] advances by 0.97 per output sample, crossing a boundary almost
    // every sample with every fraction.
    for (std::uint32_t k = 0; k < n; ++k) positions[k] = 4.0 - 0.03 * k + 6.0;
    QSD_vInterpolate(source.data() + 2, out.data(), positions.data(), n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const double at = 2.0 + k + 10.0 - 0.03 * k;
        ASSERT_NEAR(out[k], std::sin(0.05 * at), 1e-8) << k;
    }
}

}  // namespace
