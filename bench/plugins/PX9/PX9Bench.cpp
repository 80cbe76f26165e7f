// PX9's cost: the whole effect in the engine at the host rate and in HQ mode (stereo, 48 kHz,
// default parameters, 512-frame blocks and the 16-frame blocks of a low-latency host) as a
// real-time factor, and the colour stages in ns per sample. The compressor, equaliser and wow/flutter stages have
// benchmarks of their own.
#include <benchmark/benchmark.h>

#include <QSDPX9DSP.h>
#include <QSDPX9Parameters.h>
#include <QSDPublicDSP.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr UInt32 kBlock = 512;

// Every parameter at its table default.
std::vector<float> defaults() {
    std::vector<float> values;
    for (const QSDParameterTableRow& row : QSDPX9Parameters::kRows) values.push_back(row.defaultValue);
    return values;
}

// Program-like input: two detuned tones with a slow envelope.
std::vector<float> programSignal(size_t frames, double freq) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = float(0.3 * std::sin(2 * M_PI * freq * i / kRate) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * i / kRate)));
    return x;
}

// state.range(0): frames per render call.
void effect(benchmark::State& state, bool hq) {
    const auto block = UInt32(state.range(0));
    QSDPublicDSP engine(qsd::engineConfig(QSDPX9Parameters::kDescription));
    engine.init(block, kRate, 2, 2);
    std::vector<float> values = defaults();
    values[QSDPX9DSP::kHQMode] = hq ? 1 : 0;
    if (hq) engine.requestHQ(1);
    engine.waitForQueuedBlocks();
    const size_t total = size_t(kRate);  // one second, looped
    std::vector<float> left = programSignal(total, 220), right = programSignal(total, 331);
    std::vector<float> outL(block), outR(block);
    std::vector<unsigned char> inStorage(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer)),
        outStorage(inStorage.size());
    auto* in = reinterpret_cast<AudioBufferList*>(inStorage.data());
    auto* out = reinterpret_cast<AudioBufferList*>(outStorage.data());
    in->mNumberBuffers = out->mNumberBuffers = 2;
    size_t pos = 0;
    for (auto _ : state) {
        in->mBuffers[0] = AudioBuffer{1, block * 4, left.data() + pos};
        in->mBuffers[1] = AudioBuffer{1, block * 4, right.data() + pos};
        out->mBuffers[0] = AudioBuffer{1, block * 4, outL.data()};
        out->mBuffers[1] = AudioBuffer{1, block * 4, outR.data()};
        engine.render(in, out, block, values.data(), QSDPX9DSP::kParameterCount);
        benchmark::DoNotOptimize(outL.data());
        pos = (pos + block + block <= total) ? pos + block : 0;
    }
    // Seconds of audio per second of CPU.
    state.counters["realtime_x"] =
        benchmark::Counter(double(block) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns/frame"] =
        benchmark::Counter(double(block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    engine.cleanup();
}

void BM_PX9HostRate(benchmark::State& state) { effect(state, false); }
void BM_PX9HQ(benchmark::State& state) { effect(state, true); }
BENCHMARK(BM_PX9HostRate)->Arg(kBlock)->Arg(16)->Unit(benchmark::kMicrosecond);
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
    stage.init(
        QSDPX9StageSetup{.maxFrames = kBlock, .sampleRate = kRate, .masterMix = &mix, .referenceLevel = &reference});
    std::vector<QSDParameterRecord> records(QSDPX9DSP::kParameterCount);
    const std::vector<float> values = defaults();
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

}  // namespace
