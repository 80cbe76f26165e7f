// NW4's cost in its engine (stereo, 48 kHz, 512-frame blocks): at its defaults (the pass-through
// FIR only) and at a heavy setting (both cuts on at 48 dB/Oct, bass, treble and air active), and
// its FIR alone, the floor that the whole effect is measured against.
#include <benchmark/benchmark.h>

#include <QSDEffectBench.h>
#include <QSDFAMEQ.h>
#include <QSDNW4DSP.h>
#include <QSDNW4Parameters.h>

namespace {

using P = QSDNW4Parameters;
using namespace qsd::bench;

void BM_NW4Defaults(benchmark::State& state) { renderEffect(state, P::kDescription, defaults(P::kDescription)); }

void BM_NW4Heavy(benchmark::State& state) {
    std::vector<float> values = defaults(P::kDescription);
    values[P::kLowCutOnOff] = values[P::kHighCutOnOff] = 1;
    values[P::kLowCutSlope] = values[P::kHighCutSlope] = 48;
    values[P::kLowCutFreq] = QSDNW4ReverseCastParameterValue(P::kLowCutFreq, 80);
    values[P::kHighCutFreq] = QSDNW4ReverseCastParameterValue(P::kHighCutFreq, 12000);
    values[P::kBassGain] = 6;
    values[P::kTrebleGain] = -4;
    values[P::kMasterAir] = 40;
    values[P::kMasterGain] = -2;
    renderEffect(state, P::kDescription, values);
}

// One stereo FIR of NW4's length at 48 kHz.
void BM_NW4FirAlone(benchmark::State& state) {
    const UInt32 length = QSDNW4DSP::firLength(kRate);
    QSDFAMEQ<float> eq;
    eq.init(kBlock, kRate, 2, length);
    eq.setLength(length);
    std::vector<double> curve(length / 2, 0.0);
    eq.calcCurveWithKnownFreqs(curve.data(), length / 2);
    auto buffer = QSDAudioBuffer<float>::makeOwning(2, kBlock);
    const std::vector<float> signal = programSignal(kBlock, 220);
    for (auto _ : state) {
        for (UInt32 c = 0; c < 2; ++c) std::copy(signal.begin(), signal.end(), buffer->mData[c]);
        eq.performFir(buffer.get(), kBlock);
        benchmark::DoNotOptimize(buffer->mData[0]);
    }
    state.counters["ns/frame"] =
        benchmark::Counter(double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_NW4Defaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NW4Heavy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NW4FirAlone)->Unit(benchmark::kMicrosecond);

// Defaults in the small blocks of a low-latency host (state.range(0) frames per call): ns per frame
// against 512-frame blocks in the same run. One-frame blocks show the fixed cost of a render call.
void BM_NW4DefaultsBlock(benchmark::State& state) {
    renderEffect(state, P::kDescription, defaults(P::kDescription), {}, UInt32(state.range(0)));
}
BENCHMARK(BM_NW4DefaultsBlock)->Arg(kBlock)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
