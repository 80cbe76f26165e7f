// Test signals and measurements shared by the effects' tests: seeded noise, sines and the level of
// one frequency in a rendered signal.
#pragma once
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace qsd::test {

inline std::vector<float> noise(size_t n, unsigned seed, float amplitude = 0.5f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x) v = d(gen);
    return x;
}

inline std::vector<float> sine(double hz, size_t n, double rate, double amplitude = 0.25) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return x;
}

// Level in dB of the component at hz over the last `count` samples (a single-bin DFT), relative to
// an amplitude of `reference`.
inline double levelDB(const std::vector<float>& x, size_t count, double hz, double rate, double reference = 0.25) {
    std::complex<double> acc = 0;
    const size_t from = x.size() - count;
    for (size_t k = 0; k < count; ++k) acc += double(x[from + k]) * std::polar(1.0, -2 * M_PI * hz * double(k) / rate);
    return 20 * std::log10(2 * std::abs(acc) / double(count) / reference);
}

}  // namespace qsd::test
