// Speed of the Accelerate stand-in's hot routines next to plain scalar loops doing the same work.
// Every benchmark reports ns_per_sample: nanoseconds per output sample (convolution) or per input
// sample (FFT).
#include <Accelerate/Accelerate.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

// Runs the benchmark loop and reports the measured time per sample.
template <class Body>
void timed(benchmark::State& state, double samplesPerIteration, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["ns_per_sample"] = ns / (samplesPerIteration * static_cast<double>(state.iterations()));
}

constexpr std::size_t kOutputs = 512;

// FIR filtering as the processors do it: a negative filter stride applies the coefficients reversed.
void BM_vDSP_conv(benchmark::State& state) {
    const auto taps = static_cast<std::size_t>(state.range(0));
    const auto input = noise(kOutputs + taps - 1, 1), filter = noise(taps, 2);
    std::vector<float> output(kOutputs);
    timed(state, kOutputs, [&] {
        vDSP_conv(input.data(), 1, filter.data() + taps - 1, -1, output.data(), 1, kOutputs, taps);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    });
}

// The same convolution as a plain scalar loop (no vectorisation: the sum is sequential).
void BM_naive_conv(benchmark::State& state) {
    const auto taps = static_cast<std::size_t>(state.range(0));
    const auto input = noise(kOutputs + taps - 1, 1), filter = noise(taps, 2);
    std::vector<float> output(kOutputs);
    timed(state, kOutputs, [&] {
        for (std::size_t n = 0; n < kOutputs; ++n) {
            float sum = 0;
            for (std::size_t p = 0; p < taps; ++p) sum += input[n + p] * filter[taps - 1 - p];
            output[n] = sum;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    });
}

// Decimation by 4 with a 305-tap filter (the down-converter's shape): vectorised against plain.
constexpr vDSP_Stride kFactor = 4;
constexpr std::size_t kDecimatorTaps = 305;

void BM_vDSP_desamp(benchmark::State& state) {
    const auto input = noise(kFactor * (kOutputs - 1) + kDecimatorTaps, 4), filter = noise(kDecimatorTaps, 5);
    std::vector<float> output(kOutputs);
    timed(state, kOutputs, [&] {
        vDSP_desamp(input.data(), kFactor, filter.data(), output.data(), kOutputs, kDecimatorTaps);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    });
}

void BM_naive_desamp(benchmark::State& state) {
    const auto input = noise(kFactor * (kOutputs - 1) + kDecimatorTaps, 4), filter = noise(kDecimatorTaps, 5);
    std::vector<float> output(kOutputs);
    timed(state, kOutputs, [&] {
        for (std::size_t n = 0; n < kOutputs; ++n) {
            float sum = 0;
            for (std::size_t p = 0; p < kDecimatorTaps; ++p) sum += input[n * kFactor + p] * filter[p];
            output[n] = sum;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    });
}

// Real FFT in vDSP's packing, forward (range 1 = 0) or inverse (1); each iteration loads a fresh
// frame (a copy of N floats), as a processor does.
void BM_vDSP_fft_zrip(benchmark::State& state) {
    const auto log2n = static_cast<vDSP_Length>(state.range(0));
    const bool inverse = state.range(1) != 0;
    const std::size_t n = std::size_t{1} << log2n;
    const auto frame = noise(n, 3);
    std::vector<float> re(n / 2), im(n / 2);
    DSPSplitComplex split{re.data(), im.data()};
    FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
    timed(state, static_cast<double>(n), [&] {
        vDSP_ctoz(reinterpret_cast<const DSPComplex*>(frame.data()), 2, &split, 1, n / 2);
        vDSP_fft_zrip(setup, &split, 1, log2n, inverse ? kFFTDirection_Inverse : kFFTDirection_Forward);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    });
    vDSP_destroy_fftsetup(setup);
    state.SetLabel(std::string(inverse ? "inverse" : "forward") + ", N = " + std::to_string(n));
}

// A setup's making: tables, scratch and whatever the transform needs before its first run (in a
// process that made one of this size before).
void BM_vDSP_create_fftsetup(benchmark::State& state) {
    const auto log2n = static_cast<vDSP_Length>(state.range(0));
    for (auto _ : state) {
        FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
        benchmark::DoNotOptimize(setup);
        vDSP_destroy_fftsetup(setup);
    }
    state.SetLabel("N = " + std::to_string(std::size_t{1} << log2n));
}

// Naive textbook FFT for comparison: an iterative radix-2 complex FFT of the N real samples (imaginary
// parts zero), twiddles advanced by complex multiplication, no packing tricks.
void BM_naive_radix2_fft(benchmark::State& state) {
    const auto log2n = static_cast<unsigned>(state.range(0));
    const std::size_t n = std::size_t{1} << log2n;
    const auto frame = noise(n, 3);
    std::vector<std::complex<float>> x(n);
    timed(state, static_cast<double>(n), [&] {
        for (std::size_t i = 0; i < n; ++i) x[i] = frame[i];
        for (std::size_t i = 1, j = 0; i < n; ++i) {
            std::size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j |= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        for (std::size_t len = 2; len <= n; len <<= 1) {
            const float angle = -2.0f * std::numbers::pi_v<float> / static_cast<float>(len);
            const std::complex<float> step(std::cos(angle), std::sin(angle));
            for (std::size_t start = 0; start < n; start += len) {
                std::complex<float> w(1.0f, 0.0f);
                for (std::size_t k = 0; k < len / 2; ++k) {
                    const std::complex<float> u = x[start + k], v = x[start + k + len / 2] * w;
                    x[start + k] = u + v;
                    x[start + k + len / 2] = u - v;
                    w *= step;
                }
            }
        }
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    });
    state.SetLabel("N = " + std::to_string(n));
}

}  // namespace

BENCHMARK(BM_vDSP_conv)->Arg(512)->Arg(2048);
BENCHMARK(BM_naive_conv)->Arg(512)->Arg(2048);
BENCHMARK(BM_vDSP_desamp);
BENCHMARK(BM_naive_desamp);
BENCHMARK(BM_vDSP_fft_zrip)->ArgsProduct({{8, 9, 10, 11, 12, 14}, {0, 1}});
BENCHMARK(BM_vDSP_create_fftsetup)->Arg(8)->Arg(10)->Arg(14);
BENCHMARK(BM_naive_radix2_fft)->Arg(10)->Arg(12);
