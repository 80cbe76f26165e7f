// Cost of the sample-rate converter at quality 0, up and down by 2 and 4 from 48 kHz, one channel,
// host blocks of 512 frames: time per host-rate sample and per high-rate sample, next to a plain
// scalar polyphase loop that computes the same outputs from the same kernel.
#include <QSDSRC.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kHostBlock = 512;

void perSample(benchmark::State& state, std::uint32_t hostFrames, std::uint32_t factor) {
    using C = benchmark::Counter;
    state.counters["per_host_sample"] = C(double(hostFrames), C::kIsIterationInvariantRate | C::kInvert);
    state.counters["per_high_sample"] = C(double(hostFrames) * factor, C::kIsIterationInvariantRate | C::kInvert);
}

std::unique_ptr<QSDAudioBuffer<float>> buffer(std::uint32_t frames) {
    auto b = std::make_unique<QSDAudioBuffer<float>>(1);
    b->alloc(frames);
    for (std::uint32_t i = 0; i < frames; ++i) b->mData[0][i] = float(std::sin(0.01 * i));
    return b;
}

void BM_SRCUp(benchmark::State& state) {
    const auto factor = std::uint32_t(state.range(0));
    QSDSRC<float> src;
    src.setup(kRate, kRate * factor, 1, kHostBlock * factor, 0, false, false);
    auto in = buffer(kHostBlock);
    auto out = buffer(kHostBlock * factor);
    std::uint32_t frames = 0;
    for (auto _ : state) {
        src.process(in.get(), kHostBlock, out.get(), &frames);
        benchmark::DoNotOptimize(out->mData[0]);
        benchmark::ClobberMemory();
    }
    state.SetLabel("taps " + std::to_string(src.taps()));
    perSample(state, kHostBlock, factor);
}

void BM_SRCDown(benchmark::State& state) {
    const auto factor = std::uint32_t(state.range(0));
    QSDSRC<float> src;
    src.setup(kRate * factor, kRate, 1, kHostBlock * factor, 0, false, false);
    auto in = buffer(kHostBlock * factor);
    auto out = buffer(kHostBlock);
    std::uint32_t frames = 0;
    for (auto _ : state) {
        src.process(in.get(), kHostBlock * factor, out.get(), &frames);
        benchmark::DoNotOptimize(out->mData[0]);
        benchmark::ClobberMemory();
    }
    state.SetLabel("taps " + std::to_string(src.taps()));
    perSample(state, kHostBlock, factor);
}

// The same up-conversion as one plain loop per output sample: every tap of the polyphase branch,
// summed in order, with a history array shifted after each block.
void BM_ScalarUp(benchmark::State& state) {
    const auto L = std::uint32_t(state.range(0));
    QSDSRC<float> design;
    design.setup(kRate, kRate * L, 1, kHostBlock * L, 0, false, false);
    const std::uint32_t T = design.taps();
    const std::uint32_t H = (T + L - 1) / L;
    std::vector<float> h(design.kernel(), design.kernel() + T);
    std::vector<float> line(H + kHostBlock, 0.0f), out(kHostBlock * L);
    auto in = buffer(kHostBlock);
    for (auto _ : state) {
        std::copy_n(in->mData[0], kHostBlock, line.begin() + H);
        for (std::uint32_t q = 0; q < kHostBlock; ++q) {
            for (std::uint32_t phi = 0; phi < L; ++phi) {
                const std::uint32_t F = phi == 0 ? T : T - L + phi;
                const std::uint32_t off = phi == 0 ? 0 : 1;
                float sum = 0.0f;
                for (std::uint32_t p = 0; p * L < F; ++p) sum += line[q + off + p] * h[F - 1 - L * p];
                out[q * L + phi] = sum * float(L);
            }
        }
        std::copy(line.end() - H, line.end(), line.begin());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kHostBlock, L);
}

void BM_ScalarDown(benchmark::State& state) {
    const auto M = std::uint32_t(state.range(0));
    QSDSRC<float> design;
    design.setup(kRate * M, kRate, 1, kHostBlock * M, 0, false, false);
    const std::uint32_t T = design.taps();
    std::vector<float> h(design.kernel(), design.kernel() + T);
    std::vector<float> line(T + 1 + kHostBlock * M, 0.0f), out(kHostBlock);
    auto in = buffer(kHostBlock * M);
    for (auto _ : state) {
        std::copy_n(in->mData[0], kHostBlock * M, line.begin() + T);
        for (std::uint32_t q = 0; q < kHostBlock; ++q) {
            float sum = 0.0f;
            for (std::uint32_t p = 0; p < T; ++p) sum += line[M * q + M + 1 + p] * h[p];
            out[q] = sum;
        }
        std::copy(line.begin() + kHostBlock * M, line.begin() + kHostBlock * M + T, line.begin());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kHostBlock, M);
}

BENCHMARK(BM_SRCUp)->Arg(2)->Arg(4);
BENCHMARK(BM_ScalarUp)->Arg(2)->Arg(4);
BENCHMARK(BM_SRCDown)->Arg(2)->Arg(4);
BENCHMARK(BM_ScalarDown)->Arg(2)->Arg(4);

}  // namespace
