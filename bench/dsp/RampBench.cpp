// Cost per sample of a decibel gain ramp (QSDEasingFloat with the decibel-to-linear function),
// moving and at rest, next to the plain scalar loop that does the same work: linear interpolation
// of the decibel value and std::pow(10, x / 20) on every sample.
#include <QSDEasingFloat.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

// Time per sample, shown with its unit (for example "5.1ns").
void perSample(benchmark::State& state, std::uint32_t frames) {
    state.counters["per_sample"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename T>
QSDEasingFloat<T>* decibelRamp(std::uint32_t frames) {
    auto* ramp = new QSDEasingFloat<T>(frames, &kRate);
    ramp->setRampTime(150.0);
    ramp->setRange(12.0);
    ramp->jumpTo(-6.0);
    ramp->addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
    return ramp;
}

// A new destination every block, as under host automation: every block is a moving ramp.
template <typename T>
void BM_DecibelRampMoving(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    QSDEasingFloat<T>* ramp = decibelRamp<T>(frames);
    bool up = true;
    for (auto _ : state) {
        ramp->setDestWithMinPerc(up ? 0.0 : -24.0, 0.25);
        up = !up;
        ramp->vRamp(frames);
        benchmark::DoNotOptimize(ramp->rampBuffer());
        benchmark::ClobberMemory();
    }
    perSample(state, frames);
    delete ramp;
}

template <typename T>
void BM_DecibelRampAtRest(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    QSDEasingFloat<T>* ramp = decibelRamp<T>(frames);
    for (auto _ : state) {
        ramp->vRamp(frames);
        benchmark::DoNotOptimize(ramp->rampBuffer());
        benchmark::ClobberMemory();
    }
    perSample(state, frames);
    delete ramp;
}

// The straightforward alternative: linear decibel interpolation and a power per sample.
template <typename T>
void BM_ScalarPowLinear(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    std::vector<T> gains(frames);
    double from = -6.0;
    bool up = true;
    for (auto _ : state) {
        const double to = up ? 0.0 : -24.0;
        up = !up;
        const double step = (to - from) / double(frames);
        for (std::uint32_t k = 0; k < frames; ++k)
            gains[k] = static_cast<T>(std::pow(T(10), static_cast<T>((from + step * double(k + 1)) / 20.0)));
        from = to;
        benchmark::DoNotOptimize(gains.data());
        benchmark::ClobberMemory();
    }
    perSample(state, frames);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_DecibelRampMoving, float)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_DecibelRampMoving, double)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_DecibelRampAtRest, float)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_DecibelRampAtRest, double)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_ScalarPowLinear, float)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_ScalarPowLinear, double)->Arg(64)->Arg(512);
