#include <QSDSmallStates.h>

#include <gtest/gtest.h>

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

}  // namespace
