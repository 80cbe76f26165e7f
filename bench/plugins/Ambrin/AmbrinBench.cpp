// Ambrin's cost: the whole effect in the engine (stereo, 48 kHz, 512-frame blocks) as a real-time
// factor, at its defaults and with every switch and control moving; a render of silence after a
// loud burst against one of program material (denormals would show as a slowdown); and each stage
// alone in ns per stereo frame, to show where the time goes.
#include <benchmark/benchmark.h>

#include <QSDAmbrinDSP.h>
#include <QSDDenormals.h>
#include <QSDEffectBench.h>
#include <QSDPublicDSP.h>

#include <vector>

namespace {

using P = QSDAmbrinParameters;
using namespace qsd::bench;

// The engine rendering stereo blocks from two looped input channels, for the benchmarks that drive
// the transport or render a signal of their own.
struct EngineRig {
    QSDPublicDSP engine{qsd::engineConfig(P::kDescription)};
    std::vector<float> values = defaults(P::kDescription);
    std::vector<float> left, right, outL = std::vector<float>(kBlock), outR = std::vector<float>(kBlock);
    std::vector<unsigned char> inStorage =
        std::vector<unsigned char>(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer));
    std::vector<unsigned char> outStorage = inStorage;
    size_t pos = 0;

    EngineRig(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {
        engine.init(kBlock, kRate, 2, 2);
    }
    ~EngineRig() { engine.cleanup(); }
    void renderBlock() {
        auto* in = reinterpret_cast<AudioBufferList*>(inStorage.data());
        auto* out = reinterpret_cast<AudioBufferList*>(outStorage.data());
        in->mNumberBuffers = out->mNumberBuffers = 2;
        in->mBuffers[0] = AudioBuffer{1, kBlock * 4, left.data() + pos};
        in->mBuffers[1] = AudioBuffer{1, kBlock * 4, right.data() + pos};
        out->mBuffers[0] = AudioBuffer{1, kBlock * 4, outL.data()};
        out->mBuffers[1] = AudioBuffer{1, kBlock * 4, outR.data()};
        engine.render(in, out, kBlock, values.data(), P::kParameterCount);
        benchmark::DoNotOptimize(outL.data());
        pos = (pos + 2 * kBlock <= left.size()) ? pos + kBlock : 0;
    }
};

void BM_AmbrinDefaults(benchmark::State& state) { renderEffect(state, P::kDescription, defaults(P::kDescription)); }
BENCHMARK(BM_AmbrinDefaults)->Unit(benchmark::kMicrosecond);

// Defaults in the small blocks of a low-latency host (state.range(0) frames per call): ns per frame
// against 512-frame blocks in the same run. One-frame blocks show the fixed cost of a render call.
void BM_AmbrinDefaultsBlock(benchmark::State& state) {
    renderEffect(state, P::kDescription, defaults(P::kDescription), {}, UInt32(state.range(0)));
}
BENCHMARK(BM_AmbrinDefaultsBlock)->Arg(kBlock)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every switch and control keeps moving: a new setting every 8 blocks (85 ms), so the feed's ramps,
// the per-sample direct-shelf gain, a monitoring crossfade, the balance and output-gain glides run
// all the time and the equaliser is redesigned (and crossfaded) at every change. The transport
// starts every 24 blocks, restarting the soft start.
void BM_AmbrinEverySwitchMoving(benchmark::State& state) {
    EngineRig rig(programSignal(size_t(kRate), 220), programSignal(size_t(kRate), 331));
    int block = 0, step = 0;
    for (auto _ : state) {
        if (block % 8 == 0) {
            auto& v = rig.values;
            v[P::kAmount] = float(step % 4) * 50;
            v[P::kAngle] = float(step % 6) * 15;
            v[P::kAmbrinRealism] = float(step % 2);  // the allpass half the time
            v[P::kBassGain] = float(step % 7) * 3 - 9;
            v[P::kTrebleGain] = float(step % 5) * 4 - 8;
            v[P::kBassFreq] = float(100 + (step % 9) * 100);
            for (UInt32 id : {P::kMono, P::kFlipLR, P::kPolarity, P::kDim}) v[id] = float((step + int(id)) % 2);
            v[P::kLRBalance] = float(step % 3) * 40 - 40;
            v[P::kOutputGain] = float(step % 2) * -6;
            ++step;
        }
        rig.engine.setIsPlaying(block % 24 != 0);
        ++block;
        rig.renderBlock();
    }
    addFrameCounters(state);
}
BENCHMARK(BM_AmbrinEverySwitchMoving)->Unit(benchmark::kMicrosecond);

// A second of full-scale noise, then silence: the loop renders the silence (60 s of it over the
// benchmark's iterations) after the burst has filled every filter state. Compare its ns/frame with
// BM_AmbrinProgram: a slowdown would mean denormal arithmetic. With flush-to-zero set (as every host
// render call sets it) and without (the processor's own flushing alone).
void silenceAfterBurst(benchmark::State& state, bool flushToZero) {
    std::vector<float> burst(size_t(kRate) + 60 * size_t(kRate), 0.0f), burstR = burst;
    unsigned s = 1;
    for (size_t i = 0; i < size_t(kRate); ++i) {
        s = s * 1664525u + 1013904223u;
        burst[i] = float(double(s >> 8) / double(1u << 24) * 2.0 - 1.0);
        burstR[i] = -burst[i];
    }
    EngineRig rig(std::move(burst), std::move(burstR));
    rig.values[P::kBassGain] = 9;
    rig.values[P::kAmount] = 150;
    std::unique_ptr<qsd::ScopedFlushDenormals> guard;
    if (flushToZero) guard = std::make_unique<qsd::ScopedFlushDenormals>();
    while (rig.pos < size_t(kRate)) rig.renderBlock();
    for (auto _ : state) {
        rig.renderBlock();
        if (rig.pos == 0) rig.pos = size_t(kRate);  // stay in the silence
    }
    addFrameCounters(state);
}
void BM_AmbrinSilenceAfterBurst(benchmark::State& state) { silenceAfterBurst(state, false); }
void BM_AmbrinSilenceAfterBurstFTZ(benchmark::State& state) { silenceAfterBurst(state, true); }
BENCHMARK(BM_AmbrinSilenceAfterBurst)->Unit(benchmark::kMicrosecond)->Iterations(60 * 48000 / kBlock);
BENCHMARK(BM_AmbrinSilenceAfterBurstFTZ)->Unit(benchmark::kMicrosecond)->Iterations(60 * 48000 / kBlock);

// ----- Stages alone, on a stereo working buffer, ns per stereo frame -----

struct StageRig {
    double fs = kRate;
    std::vector<QSDParameterRecord> records = std::vector<QSDParameterRecord>(P::kParameterCount);
    std::unique_ptr<QSDAudioBuffer<double>> x = QSDAudioBuffer<double>::makeOwning(2, kBlock);
    std::vector<float> left = programSignal(kBlock * 16, 220), right = programSignal(kBlock * 16, 331);
    size_t pos = 0;
    StageRig() {
        const std::vector<float> v = defaults(P::kDescription);
        for (UInt32 id = 0; id < P::kParameterCount; ++id)
            records[id].value = qsd::coerceParameter(P::kRows, id, v[id]);
    }
    void load() {
        for (UInt32 k = 0; k < kBlock; ++k) {
            x->mData[0][k] = left[pos + k];
            x->mData[1][k] = right[pos + k];
        }
        pos = (pos + 2 * kBlock <= left.size()) ? pos + kBlock : 0;
    }
    void settle() {  // after the first block only what changes is marked changed
        for (auto& r : records) r.changed = false;
    }
};

// Runs the stage block after block (the first block sees every parameter changed, as after init);
// change(records, block) may mark parameters changed before a block.
template <typename Stage, typename Change>
void stageLoop(benchmark::State& state, StageRig& rig, Stage& stage, Change change) {
    int block = 0;
    for (auto _ : state) {
        rig.load();
        change(rig.records.data(), block++);
        stage.process(*rig.x, kBlock, rig.records.data());
        rig.settle();
        benchmark::DoNotOptimize(rig.x->mData[0]);
    }
    stage.cleanup();
    addFrameCounters(state);
}

// Flips parameter id between two values every 8 blocks.
auto every8Blocks(UInt32 id, float a, float b) {
    return [=](QSDParameterRecord* r, int block) {
        if (block % 8 != 0) return;
        r[id].changed = true;
        r[id].value = (block / 8) % 2 ? b : a;
    };
}
auto nothing() {
    return [](QSDParameterRecord*, int) {};
}

// Realism 0 (delay, allpass, shelves), 1 (delay, shelves), 2 (shelves).
void BM_StageCrossFeed(benchmark::State& state) {
    StageRig rig;
    rig.records[P::kAmbrinRealism].value = float(state.range(0));
    QSDAmbrinCrossFeed stage;
    stage.init(QSDStageSetup::make(kBlock, kRate, 2, 2, 1));
    stageLoop(state, rig, stage, nothing());
}
BENCHMARK(BM_StageCrossFeed)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Amount gliding all the time: the direct shelf is recomputed (an exponential) every sample.
void BM_StageCrossFeedAmountMoving(benchmark::State& state) {
    StageRig rig;
    QSDAmbrinCrossFeed stage;
    stage.init(QSDStageSetup::make(kBlock, kRate, 2, 2, 1));
    stageLoop(state, rig, stage, every8Blocks(P::kAmount, 0, 150));
}
BENCHMARK(BM_StageCrossFeedAmountMoving)->Unit(benchmark::kMicrosecond);

// The FIR equaliser (1024 taps at 48 kHz), at rest and redesigned every 8 blocks.
void BM_StageEqualiser(benchmark::State& state) {
    StageRig rig;
    QSDAmbrinEqualiser stage;
    stage.init(QSDStageSetup::make(kBlock, kRate, 2, 2, 1));
    if (state.range(0))
        stageLoop(state, rig, stage, every8Blocks(P::kBassGain, 0, 9));
    else
        stageLoop(state, rig, stage, nothing());
}
BENCHMARK(BM_StageEqualiser)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Monitoring at rest and with a crossfade always running (Mono flipped every 8 blocks).
void BM_StageMonitoring(benchmark::State& state) {
    StageRig rig;
    QSDAmbrinMonitoring stage;
    stage.init(QSDStageSetup::make(kBlock, kRate, 2, 2, 1));
    if (state.range(0))
        stageLoop(state, rig, stage, every8Blocks(P::kMono, 0, 1));
    else
        stageLoop(state, rig, stage, nothing());
}
BENCHMARK(BM_StageMonitoring)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
