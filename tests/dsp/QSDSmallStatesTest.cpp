#include <QSDSmallStates.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(SmallStates, ClearsNonFiniteAndTinyValuesAndKeepsTheRest) {
    constexpr double kFloor = 0x1p-1021;
    constexpr double kMax = std::numeric_limits<double>::max();
    struct Case {
        double value, expected;
    };
    const Case cases[] = {
        {std::nan(""), 0.0}, {INFINITY, 0.0},   {-INFINITY, 0.0}, {0x1p-1060, 0.0},  // denormal
        {-0x1p-1030, 0.0},   {kFloor / 2, 0.0}, {kFloor, kFloor}, {-kFloor, -kFloor}, {1e-300, 1e-300},
        {-3.5, -3.5},        {1.0, 1.0},        {kMax, kMax},     {-kMax, -kMax},     {0.0, 0.0},
    };
    // Every count from 1 up, so the vectorised body and its remainder both meet every case.
    for (std::uint32_t count = 1; count <= 19; ++count) {
        std::vector<double> state(count);
        for (std::uint32_t i = 0; i < count; ++i) state[i] = cases[i % std::size(cases)].value;
        qsd::clearSmallStates(state.data(), count, kFloor);
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(state[i], cases[i % std::size(cases)].expected) << "count " << count << ", index " << i;
    }
}

// The lanes of a vector are kept as keptState keeps each value, to the bit (-0 and every NaN come
// back as +0), whichever lane a value sits in.
TEST(SmallStates, VectorLanesAreKeptAsSingleValuesAre) {
    typedef double Pair __attribute__((vector_size(16)));
    constexpr double kFloor = 0x1p-1021;
    const double values[] = {std::nan(""), -std::nan(""), INFINITY, -INFINITY, 0x1p-1060, -0x1p-1030, kFloor,
                             -kFloor,      kFloor / 2,    1e-300,   -3.5,      0.0,       -0.0,       1e308};
    for (double a : values)
        for (double b : values) {
            const Pair kept = qsd::keptLanes(Pair{a, b}, kFloor);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(kept[0]), std::bit_cast<std::uint64_t>(qsd::keptState(a, kFloor)))
                << a << ", " << b;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(kept[1]), std::bit_cast<std::uint64_t>(qsd::keptState(b, kFloor)))
                << a << ", " << b;
        }
}

}  // namespace
