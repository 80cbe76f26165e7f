// Okrel's cost: the whole effect in the engine at the host rate and in HQ mode (stereo, 48 kHz,
// 512-frame blocks), at its defaults and at a heavy setting: Threshold -24 dB in Mid/Side, so the
// limiter works on every block and the mid/side conversion runs.
#include <QSDOkrelDSP.h>

#include <QSDEffectBench.h>

namespace {

using P = QSDOkrelDSP;
using namespace qsd::bench;

std::vector<float> settings(bool heavy, bool hq) {
    std::vector<float> values = defaults(P::kDescription);
    if (heavy) {
        values[P::kThreshold] = -24;
        values[P::kLinkMode] = 1;
    }
    values[P::kHQMode] = hq ? 1 : 0;
    return values;
}

void BM_OkrelDefaults(benchmark::State& s) { renderEffect(s, P::kDescription, settings(false, false)); }
void BM_OkrelDefaultsHQ(benchmark::State& s) { renderEffect(s, P::kDescription, settings(false, true)); }
void BM_OkrelHeavy(benchmark::State& s) { renderEffect(s, P::kDescription, settings(true, false)); }
void BM_OkrelHeavyHQ(benchmark::State& s) { renderEffect(s, P::kDescription, settings(true, true)); }
BENCHMARK(BM_OkrelDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OkrelDefaultsHQ)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OkrelHeavy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OkrelHeavyHQ)->Unit(benchmark::kMicrosecond);

// Defaults in the small blocks of a low-latency host (state.range(0) frames per call): ns per frame
// against 512-frame blocks in the same run. One-frame blocks show the fixed cost of a render call.
void BM_OkrelDefaultsBlock(benchmark::State& s) {
    renderEffect(s, P::kDescription, settings(false, false), {}, UInt32(s.range(0)));
}
BENCHMARK(BM_OkrelDefaultsBlock)->Arg(kBlock)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);

// Making and starting one instance (ms).
void BM_OkrelStart(benchmark::State& s) { startEffect(s, P::kDescription); }
BENCHMARK(BM_OkrelStart)->Unit(benchmark::kMillisecond);

}  // namespace
