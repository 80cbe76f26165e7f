// The whole-effect benchmark shared by the plug-ins' benches: one effect in its engine, stereo
// 48 kHz, 512-frame blocks (or another block size) of a program-like signal, with the given parameter
// values; reports the real-time factor (seconds of audio per second of CPU, one core) and ns per
// stereo frame. An HQ effect whose HQ row is 1 in the values renders in HQ mode from the first block.
#pragma once
#include <benchmark/benchmark.h>

#include <QSDPluginDescription.h>
#include <QSDPublicDSP.h>

#include <cmath>
#include <functional>
#include <vector>

namespace qsd::bench {

constexpr double kRate = 48000;
constexpr UInt32 kBlock = 512;

// Every parameter of a description at its table default (host values).
inline std::vector<float> defaults(const QSDPluginDescription& description) {
    std::vector<float> values;
    for (const QSDParameterTableRow& row : description.parameters) values.push_back(row.defaultValue);
    return values;
}

// Two detuned tones with a slow envelope.
inline std::vector<float> programSignal(size_t frames, double freq) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = float(0.3 * std::sin(2 * M_PI * freq * double(i) / kRate) *
                     (0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * double(i) / kRate)));
    return x;
}

// Seconds of audio per second of CPU and ns per stereo frame, for iterations of `block` frames.
inline void addFrameCounters(benchmark::State& state, UInt32 block = kBlock) {
    state.counters["realtime_x"] =
        benchmark::Counter(double(block) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns/frame"] =
        benchmark::Counter(double(block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// perBlock (optional) changes the values before each block, numbered from 0; block: frames per
// render call.
inline void renderEffect(benchmark::State& state, const QSDPluginDescription& description, std::vector<float> values,
                         const std::function<void(std::vector<float>&, size_t block)>& perBlock = {},
                         UInt32 block = kBlock) {
    QSDPublicDSP engine(qsd::engineConfig(description));
    engine.init(block, kRate, 2, 2);
    if (description.hqParameter >= 0 && values[size_t(description.hqParameter)] == 1) engine.requestHQ(1);
    engine.waitForQueuedBlocks();
    const size_t total = size_t(kRate);  // one second, looped
    std::vector<float> left = programSignal(total, 220), right = programSignal(total, 331);
    std::vector<float> outL(block), outR(block);
    std::vector<unsigned char> inStorage(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer)),
        outStorage(inStorage.size());
    auto* in = reinterpret_cast<AudioBufferList*>(inStorage.data());
    auto* out = reinterpret_cast<AudioBufferList*>(outStorage.data());
    in->mNumberBuffers = out->mNumberBuffers = 2;
    size_t pos = 0, blocks = 0;
    for (auto _ : state) {
        if (perBlock) perBlock(values, blocks++);
        in->mBuffers[0] = AudioBuffer{1, block * 4, left.data() + pos};
        in->mBuffers[1] = AudioBuffer{1, block * 4, right.data() + pos};
        out->mBuffers[0] = AudioBuffer{1, block * 4, outL.data()};
        out->mBuffers[1] = AudioBuffer{1, block * 4, outR.data()};
        engine.render(in, out, block, values.data(), UInt32(values.size()));
        benchmark::DoNotOptimize(outL.data());
        pos = (pos + block + block <= total) ? pos + block : 0;
    }
    addFrameCounters(state, block);
    engine.cleanup();
}

// Starting one instance: the engine made and initialised for stereo 48 kHz, 512-frame blocks and one
// block rendered; reports ms per start (the cleanup after it is not timed). What a process shares
// between instances (loaded libraries, FFT plans) is paid by the first iteration only.
inline void startEffect(benchmark::State& state, const QSDPluginDescription& description) {
    const std::vector<float> values = defaults(description);
    std::vector<float> left = programSignal(kBlock, 220), right = programSignal(kBlock, 331);
    std::vector<float> outL(kBlock), outR(kBlock);
    std::vector<unsigned char> inStorage(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer)),
        outStorage(inStorage.size());
    auto* in = reinterpret_cast<AudioBufferList*>(inStorage.data());
    auto* out = reinterpret_cast<AudioBufferList*>(outStorage.data());
    in->mNumberBuffers = out->mNumberBuffers = 2;
    for (auto _ : state) {
        QSDPublicDSP engine(qsd::engineConfig(description));
        engine.init(kBlock, kRate, 2, 2);
        engine.waitForQueuedBlocks();
        in->mBuffers[0] = AudioBuffer{1, kBlock * 4, left.data()};
        in->mBuffers[1] = AudioBuffer{1, kBlock * 4, right.data()};
        out->mBuffers[0] = AudioBuffer{1, kBlock * 4, outL.data()};
        out->mBuffers[1] = AudioBuffer{1, kBlock * 4, outR.data()};
        engine.render(in, out, kBlock, values.data(), UInt32(values.size()));
        benchmark::DoNotOptimize(outL.data());
        state.PauseTiming();
        engine.cleanup();
        state.ResumeTiming();
    }
}

}  // namespace qsd::bench
