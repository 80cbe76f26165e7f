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
    return qsd::defaultValues(description.parameters);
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

// Stereo buffer lists for one render call, pointed at the caller's arrays.
class StereoLists {
public:
    StereoLists() { in()->mNumberBuffers = out()->mNumberBuffers = 2; }
    void point(float* left, float* right, float* outLeft, float* outRight, UInt32 frames) {
        in()->mBuffers[0] = AudioBuffer{1, frames * 4, left};
        in()->mBuffers[1] = AudioBuffer{1, frames * 4, right};
        out()->mBuffers[0] = AudioBuffer{1, frames * 4, outLeft};
        out()->mBuffers[1] = AudioBuffer{1, frames * 4, outRight};
    }
    AudioBufferList* in() { return reinterpret_cast<AudioBufferList*>(mIn.data()); }
    AudioBufferList* out() { return reinterpret_cast<AudioBufferList*>(mOut.data()); }

private:
    std::vector<unsigned char> mIn = std::vector<unsigned char>(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer));
    std::vector<unsigned char> mOut = mIn;
};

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
    StereoLists lists;
    size_t pos = 0, blocks = 0;
    for (auto _ : state) {
        if (perBlock) perBlock(values, blocks++);
        lists.point(left.data() + pos, right.data() + pos, outL.data(), outR.data(), block);
        engine.render(lists.in(), lists.out(), block, values.data(), UInt32(values.size()));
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
    StereoLists lists;
    for (auto _ : state) {
        QSDPublicDSP engine(qsd::engineConfig(description));
        engine.init(kBlock, kRate, 2, 2);
        engine.waitForQueuedBlocks();
        lists.point(left.data(), right.data(), outL.data(), outR.data(), kBlock);
        engine.render(lists.in(), lists.out(), kBlock, values.data(), UInt32(values.size()));
        benchmark::DoNotOptimize(outL.data());
        state.PauseTiming();
        engine.cleanup();
        state.ResumeTiming();
    }
}

}  // namespace qsd::bench
