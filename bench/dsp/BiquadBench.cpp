// Cost of an 8-section biquad cascade (an order-16 Butterworth low-pass) per sample, one channel,
// blocks of 512: steady, while gliding between two designs (two cascades and a crossfade), and the
// plain scalar loop that runs all eight sections for one sample before the next.
#include <QSDBiquad.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kSections = 8;

void perSample(benchmark::State& state) {
    state.counters["per_sample"] =
        benchmark::Counter(double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<double> signal() {
    std::vector<double> x(kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i) x[i] = std::sin(0.05 * i);
    return x;
}

void BM_BiquadCascade8(benchmark::State& state) {
    QSDBiquad<double> bq(kSections, kBlock, kRate, false);
    bq.setCoefFromSpecs(5000, 0, 0, 2 * kSections, kQSDBiquadLowPass);
    std::vector<double> x = signal();
    for (auto _ : state) {
        bq.process(x.data(), kBlock);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

void BM_BiquadCascade8Gliding(benchmark::State& state) {
    QSDBiquad<double> bq(kSections, kBlock, kRate, true);
    std::vector<double> x = signal();
    bq.setCoefFromSpecs(5000, 0, 0, 2 * kSections, kQSDBiquadLowPass);
    bq.process(x.data(), kBlock);
    bool high = false;
    for (auto _ : state) {
        if (!bq.isCrossfading()) {
            high = !high;
            bq.setCoefFromSpecs(high ? 6000 : 5000, 0, 0, 2 * kSections, kQSDBiquadLowPass);
        }
        bq.process(x.data(), kBlock);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

// Direct form II, sample by sample through all sections.
void BM_ScalarCascade8(benchmark::State& state) {
    QSDBiquad<double> design(kSections, kBlock, kRate, false);
    design.setCoefFromSpecs(5000, 0, 0, 2 * kSections, kQSDBiquadLowPass);
    std::vector<double> c(design.mPendingCoefs.get(), design.mPendingCoefs.get() + 5 * kSections);
    std::vector<double> w(2 * kSections, 0.0);
    std::vector<double> x = signal();
    for (auto _ : state) {
        for (std::uint32_t k = 0; k < kBlock; ++k) {
            double v = x[k];
            for (std::uint32_t s = 0; s < kSections; ++s) {
                const double* b = &c[5 * s];
                const double wn = v - b[3] * w[2 * s] - b[4] * w[2 * s + 1];
                v = b[0] * wn + b[1] * w[2 * s] + b[2] * w[2 * s + 1];
                w[2 * s + 1] = w[2 * s];
                w[2 * s] = wn;
            }
            x[k] = v;
        }
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

BENCHMARK(BM_BiquadCascade8);
BENCHMARK(BM_BiquadCascade8Gliding);
BENCHMARK(BM_ScalarCascade8);

}  // namespace
