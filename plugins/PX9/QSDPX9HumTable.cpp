#include "QSDPX9HumTable.h"

#include <cmath>
#include <iterator>

namespace {
// Hum partials: harmonic number and level in dB relative to full scale before the -16 dB trim.
constexpr struct {
    int harmonic;
    double level;
} kHumPartials[] = {{1, -78.3}, {3, -81.0}, {5, -93.5}, {7, -94.8}, {9, -94.6}, {15, -95.4}, {21, -99.5}};
}  // namespace

namespace QSDPX9HumTable {

std::uint32_t period(double fs) { return std::uint32_t(std::lround(fs / 60.0)); }

void compute(double fs, double* out) {
    const std::uint32_t P = period(fs);
    // Each partial's gain once; the sines one per partial and sample, summed in partial order.
    double gains[std::size(kHumPartials)];
    for (std::size_t i = 0; i < std::size(kHumPartials); ++i)
        gains[i] = std::pow(10.0, kHumPartials[i].level / 20.0) * 0.15848931924611137;
    const double fundamental = fs / P;
    for (std::uint32_t k = 0; k < P; ++k) {
        double sum = 0.0;
        for (std::size_t i = 0; i < std::size(kHumPartials); ++i)
            sum += gains[i] * std::sin(2.0 * M_PI * kHumPartials[i].harmonic * fundamental * k / fs);
        out[k] = sum;
    }
}

}  // namespace QSDPX9HumTable
