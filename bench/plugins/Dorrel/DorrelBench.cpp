// Dorrel's cost: the whole effect in the engine at the host rate and in HQ mode (stereo, 48 kHz,
// 512-frame blocks), at its defaults and at a heavy setting: band-pass, 96 dB/Oct, resonance 18,
// the filter frequency sweeping (a new destination every block, so every cascade glides).
#include <QSDDorrelDSP.h>

#include <QSDEffectBench.h>

namespace {

using P = QSDDorrelDSP;
using namespace qsd::bench;

std::vector<float> settings(bool hq) {
    std::vector<float> values = defaults(P::kDescription);
    values[P::kHQMode] = hq ? 1 : 0;
    return values;
}

void heavy(benchmark::State& state, bool hq) {
    std::vector<float> values = settings(hq);
    values[P::kFilterType] = P::kBandPass;
    values[P::kFilterSlope] = 96;
    values[P::kFilterResonance] = 18;
    values[P::kOkrelThreshold] = -12;
    renderEffect(state, P::kDescription, values, [](std::vector<float>& v, size_t block) {
        // 200 Hz .. 8 kHz and back every 2 s (slider positions).
        const double phase = 0.5 - 0.5 * std::cos(2 * M_PI * double(block) * kBlock / (2 * kRate));
        v[P::kFilterFreq] = P::FilterFreqMapping::toPosition(float(200 * std::pow(40.0, phase)));
    });
}

void BM_DorrelDefaults(benchmark::State& s) { renderEffect(s, P::kDescription, settings(false)); }
void BM_DorrelDefaultsHQ(benchmark::State& s) { renderEffect(s, P::kDescription, settings(true)); }
void BM_DorrelHeavy(benchmark::State& s) { heavy(s, false); }
void BM_DorrelHeavyHQ(benchmark::State& s) { heavy(s, true); }
BENCHMARK(BM_DorrelDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DorrelDefaultsHQ)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DorrelHeavy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DorrelHeavyHQ)->Unit(benchmark::kMicrosecond);

// Defaults in the small blocks of a low-latency host (state.range(0) frames per call), plain and in
// HQ mode (named apart, so a filter for the plain ones takes only them): ns per frame
// against 512-frame blocks in the same run. One-frame blocks show the fixed cost of a render call.
void BM_DorrelDefaultsBlock(benchmark::State& s) {
    renderEffect(s, P::kDescription, settings(false), {}, UInt32(s.range(0)));
}
BENCHMARK(BM_DorrelDefaultsBlock)->Arg(kBlock)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);
void BM_DorrelDefaultsHQInBlocksOf(benchmark::State& s) {
    renderEffect(s, P::kDescription, settings(true), {}, UInt32(s.range(0)));
}
BENCHMARK(BM_DorrelDefaultsHQInBlocksOf)->Arg(kBlock)->Arg(16)->Unit(benchmark::kMicrosecond);

// Making and starting one instance (ms).
void BM_DorrelStart(benchmark::State& s) { startEffect(s, P::kDescription); }
BENCHMARK(BM_DorrelStart)->Unit(benchmark::kMillisecond);

}  // namespace
