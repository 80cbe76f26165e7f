// PX9's hum table: the tables built into the library are, bit for bit, what the processor would
// compute at their rates, and a table (built or computed) is one period of the seven hum partials
// at their levels.
#include <QSDPX9HumTable.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<double> computed(double fs) {
    std::vector<double> table(QSDPX9HumTable::period(fs));
    QSDPX9HumTable::compute(fs, table.data());
    return table;
}

TEST(PX9HumTable, BuiltTablesAreTheComputedOnesBitForBit) {
    for (double fs : QSDPX9HumTable::kBuiltRates) {
        const double* built = QSDPX9HumTable::built(fs);
        ASSERT_NE(built, nullptr) << fs;
        const std::vector<double> table = computed(fs);
        EXPECT_EQ(std::memcmp(built, table.data(), table.size() * sizeof(double)), 0) << fs;
    }
}

TEST(PX9HumTable, OtherRatesHaveNoBuiltTable) {
    for (double fs : {22050.0, 32000.0, 44099.0, 48000.5, 50000.0, 768000.0})
        EXPECT_EQ(QSDPX9HumTable::built(fs), nullptr) << fs;
}

// An independent sum of the partials (level in dB before the -16 dB trim) at sample k of a period.
double reference(double fs, std::uint32_t k) {
    const struct {
        int harmonic;
        double level;
    } partials[] = {{1, -78.3}, {3, -81.0}, {5, -93.5}, {7, -94.8}, {9, -94.6}, {15, -95.4}, {21, -99.5}};
    const double P = std::round(fs / 60.0);
    double sum = 0;
    for (const auto& p : partials) sum += std::pow(10.0, (p.level - 16) / 20) * std::sin(2 * M_PI * p.harmonic * k / P);
    return sum;
}

TEST(PX9HumTable, IsOnePeriodOfTheSevenPartials) {
    struct Case {
        double fs;
        std::uint32_t period;
    } cases[] = {{44100, 735}, {48000, 800}, {192000, 3200}, {384000, 6400}, {50000, 833}, {32000, 533}};
    for (const Case& c : cases) {
        ASSERT_EQ(QSDPX9HumTable::period(c.fs), c.period) << c.fs;
        const double* built = QSDPX9HumTable::built(c.fs);
        const std::vector<double> own = computed(c.fs);
        const double* table = built ? built : own.data();
        double worst = 0;
        for (std::uint32_t k = 0; k < c.period; ++k) worst = std::max(worst, std::fabs(table[k] - reference(c.fs, k)));
        // The partials sum to about 2e-5 at most: agreement to 1e-18 is rounding only.
        EXPECT_LT(worst, 1e-18) << c.fs;
    }
}

}  // namespace
