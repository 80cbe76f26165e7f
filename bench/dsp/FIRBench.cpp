// Cost of the FIR filter per sample and channel at 512, 1024, 2048 (and 8192) taps, blocks of 512:
// the partitioned convolution the filter uses at these lengths, the direct convolution, the plain
// scalar convolution loop; then the equaliser while gliding between two designs, and one design.
#include <QSDFAMEQ.h>
#include <QSDFIRFilter.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;

void perSample(benchmark::State& state) {
    state.counters["per_sample"] =
        benchmark::Counter(double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<float> signal() {
    std::vector<float> x(kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i) x[i] = float(std::sin(0.05 * i));
    return x;
}

void fillTaps(QSDFIRCoef<float>& c) {
    for (std::uint32_t q = 0; q < c.mLength; ++q) c.mCoefs[q] = float(std::exp(-0.01 * q) * std::cos(0.3 * q));
}

// Filters one channel in place with the filter `make` builds for the benchmark's tap count.
template <typename Make>
void filterInPlace(benchmark::State& state, Make make) {
    const auto taps = std::uint32_t(state.range(0));
    QSDFIRFilter<float> f = make(taps);
    QSDFIRCoef<float> coefs(taps);
    fillTaps(coefs);
    f.setCoefs(coefs);
    std::vector<float> x = signal();
    for (auto _ : state) {
        f.filter(0, x.data(), x.data(), kBlock);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

// The form the filter chooses for its length (partitioned from kPartitionedFrom taps).
void BM_FIRFilter(benchmark::State& state) {
    filterInPlace(state, [](std::uint32_t taps) { return QSDFIRFilter<float>(1, kBlock, taps); });
}

// The same taps as a direct convolution throughout (the platform's convolution routine).
void BM_FIRFilterDirect(benchmark::State& state) {
    filterInPlace(state, [](std::uint32_t taps) { return QSDFIRFilter<float>(1, kBlock, taps, false); });
}

void BM_ScalarFIR(benchmark::State& state) {
    const auto taps = std::uint32_t(state.range(0));
    QSDFIRCoef<float> coefs(taps);
    fillTaps(coefs);
    std::vector<float> line(taps + kBlock, 0.0f), out(kBlock);
    const std::vector<float> x = signal();
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), line.begin() + taps);
        for (std::uint32_t k = 0; k < kBlock; ++k) {
            float sum = 0.0f;
            for (std::uint32_t q = 0; q < taps; ++q) sum += coefs.mCoefs[q] * line[taps + k - q];
            out[k] = sum;
        }
        std::copy(line.end() - taps, line.end(), line.begin());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

// The equaliser with a design every block, so that every block crossfades two filters.
void BM_FAMEQGliding(benchmark::State& state) {
    const auto taps = std::uint32_t(state.range(0));
    QSDFAMEQ<float> eq;
    eq.init(kBlock, kRate, 1, taps);
    eq.setLength(taps);
    std::vector<double> curveA(taps / 2), curveB(taps / 2);
    for (std::uint32_t k = 0; k < taps / 2; ++k) {
        curveA[k] = 6.0 * std::sin(0.01 * k);
        curveB[k] = -curveA[k];
    }
    QSDAudioBuffer<float> buf(1);
    buf.alloc(kBlock);
    eq.calcCurveWithKnownFreqs(curveA.data(), taps / 2);
    eq.performFir(&buf, kBlock);
    bool b = false;
    for (auto _ : state) {
        if (!eq.isCrossfading()) {
            b = !b;
            eq.calcCurveWithKnownFreqs((b ? curveB : curveA).data(), taps / 2);
        }
        eq.performFir(&buf, kBlock);
        benchmark::DoNotOptimize(buf.mData[0]);
        benchmark::ClobberMemory();
    }
    perSample(state);
}

// One minimum-phase design (three FFTs of `taps` points and the exponentials), per call.
void BM_FAMEQDesign(benchmark::State& state) {
    const auto taps = std::uint32_t(state.range(0));
    QSDFAMEQ<float> eq;
    eq.init(kBlock, kRate, 1, taps);
    eq.setLength(taps);
    std::vector<double> curve(taps / 2);
    for (std::uint32_t k = 0; k < taps / 2; ++k) curve[k] = 6.0 * std::sin(0.01 * k);
    for (auto _ : state) {
        eq.calcCurveWithKnownFreqs(curve.data(), taps / 2);
        benchmark::DoNotOptimize(eq.mNewCoefs->mCoefs);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_FIRFilter)->Arg(512)->Arg(1024)->Arg(2048)->Arg(8192);
BENCHMARK(BM_FIRFilterDirect)->Arg(512)->Arg(1024)->Arg(2048)->Arg(8192);
BENCHMARK(BM_ScalarFIR)->Arg(512)->Arg(1024)->Arg(2048);
BENCHMARK(BM_FAMEQGliding)->Arg(512)->Arg(2048);
BENCHMARK(BM_FAMEQDesign)->Arg(512)->Arg(2048)->Arg(8192);

}  // namespace
