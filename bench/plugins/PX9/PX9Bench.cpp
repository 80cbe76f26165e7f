// PX9's cost: the whole effect in the engine at the host rate and in HQ mode (stereo, 48 kHz,
// default parameters, 512-frame blocks and the 16-frame blocks of a low-latency host; one-frame
// blocks show the fixed cost of a render call) as a real-time factor, and the colour stages in ns
// per sample. The compressor, equaliser and wow/flutter stages have benchmarks of their own.
#include <benchmark/benchmark.h>

#include <QSDEffectBench.h>
#include <QSDPX9DSP.h>
#include <QSDPX9Parameters.h>

#include <vector>

namespace {

using namespace qsd::bench;

// state.range(0): frames per render call.
void effect(benchmark::State& state, bool hq) {
    std::vector<float> values = defaults(QSDPX9Parameters::kDescription);
    values[QSDPX9DSP::kHQMode] = hq ? 1 : 0;
    renderEffect(state, QSDPX9Parameters::kDescription, values, {}, UInt32(state.range(0)));
}

void BM_PX9HostRate(benchmark::State& state) { effect(state, false); }
void BM_PX9HQ(benchmark::State& state) { effect(state, true); }
BENCHMARK(BM_PX9HostRate)->Arg(kBlock)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PX9HQ)->Arg(kBlock)->Arg(16)->Unit(benchmark::kMicrosecond);

// One colour stage on a stereo working buffer (Master Mix and the reference level at 1), ns per
// stereo frame.
template <typename Stage>
void colourStage(benchmark::State& state) {
    double rate = kRate;
    QSDEasingFloat<double> mix(kBlock, &rate), reference(kBlock, &rate);
    mix.jumpTo(1);
    reference.jumpTo(1);
    Stage stage;
    stage.init(QSDPX9StageSetup{{.maxFrames = kBlock, .sampleRate = kRate}, &mix, &reference});
    std::vector<QSDParameterRecord> records(QSDPX9DSP::kParameterCount);
    const std::vector<float> values = defaults(QSDPX9Parameters::kDescription);
    for (UInt32 id = 0; id < QSDPX9DSP::kParameterCount; ++id) records[id].value = values[id];
    records[QSDPX9DSP::kLoFiType].value = 2;  // decimation on, for its own benchmark
    records[QSDPX9DSP::kLoFiCrunch].value = 50;
    QSDAudioBuffer<double> x(2);
    x.alloc(kBlock);
    const std::vector<float> signal = programSignal(kBlock, 220);
    for (auto _ : state) {
        for (UInt32 c = 0; c < 2; ++c)
            for (UInt32 k = 0; k < kBlock; ++k) x.mData[c][k] = signal[k];
        mix.vRamp(kBlock);
        reference.vRamp(kBlock);
        stage.process(x, kBlock, records.data());
        for (QSDParameterRecord& r : records) r.changed = false;
        benchmark::DoNotOptimize(x.mData[0]);
    }
    state.counters["ns/frame"] =
        benchmark::Counter(double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    stage.cleanup();
}

void BM_PX9HumNoise(benchmark::State& s) { colourStage<QSDPX9HumNoise>(s); }
void BM_PX9ConverterColour(benchmark::State& s) { colourStage<QSDPX9ConverterColour>(s); }
void BM_PX9Decimation(benchmark::State& s) { colourStage<QSDPX9Decimation>(s); }
BENCHMARK(BM_PX9HumNoise);
BENCHMARK(BM_PX9ConverterColour);
BENCHMARK(BM_PX9Decimation);

// Making and starting one instance (ms).
void BM_PX9Start(benchmark::State& s) { startEffect(s, QSDPX9Parameters::kDescription); }
BENCHMARK(BM_PX9Start)->Unit(benchmark::kMillisecond);

}  // namespace
