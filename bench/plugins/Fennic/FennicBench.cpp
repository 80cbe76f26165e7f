// Fennic's cost in its engine (stereo, 48 kHz, 512-frame blocks): at its defaults (every bin kept,
// no ranking) and at a heavy setting (Loss Amount 80 with perceptual ranking, smoothing and auto
// gain), and the short-time transform alone (forward and inverse, two frames per hop), the floor
// that the whole effect is measured against.
#include <benchmark/benchmark.h>

#include <QSDEffectBench.h>
#include <QSDFennicDSP.h>
#include <QSDFennicParameters.h>
#include <QSDSTFT.h>

namespace {

using P = QSDFennicParameters;
using namespace qsd::bench;

void BM_FennicDefaults(benchmark::State& state) { renderEffect(state, P::kDescription, defaults(P::kDescription)); }

void BM_FennicHeavy(benchmark::State& state) {
    std::vector<float> values = defaults(P::kDescription);
    values[P::kLossAmount] = 80;
    values[P::kLossSpeed] = 60;
    values[P::kWeighting] = P::kPerceptual;
    values[P::kAutoGain] = 100;
    values[P::kStereoMode] = P::kJointStereo;
    renderEffect(state, P::kDescription, values);
}

// One stereo hop of the transform at 48 kHz per iteration (512 frames).
void BM_FennicTransformAlone(benchmark::State& state) {
    const UInt32 n = QSDFennicDSP::fftSize(kRate);
    QSDSTFT stft(2, n);
    std::vector<std::unique_ptr<QSDAudioBuffer<float>>> spectra;
    std::vector<QSDAudioBuffer<float>*> mags, phases;
    for (int c = 0; c < 2; ++c) {
        spectra.push_back(QSDAudioBuffer<float>::makeOwning(2, n / 2));
        mags.push_back(spectra.back().get());
        spectra.push_back(QSDAudioBuffer<float>::makeOwning(2, n / 2));
        phases.push_back(spectra.back().get());
    }
    auto in = QSDAudioBuffer<float>::makeOwning(2, n / 2), out = QSDAudioBuffer<float>::makeOwning(2, n / 2);
    const std::vector<float> signal = programSignal(n / 2, 220);
    for (int c = 0; c < 2; ++c) std::copy(signal.begin(), signal.end(), in->mData[c]);
    for (auto _ : state) {
        stft.forward(in.get(), 0, mags.data(), phases.data());
        stft.inverse(out.get(), 0, mags.data(), phases.data(), true);
        benchmark::DoNotOptimize(out->mData[0]);
    }
    state.counters["ns/frame"] =
        benchmark::Counter(double(n / 2), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FennicDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FennicHeavy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FennicTransformAlone)->Unit(benchmark::kMicrosecond);

// Defaults in the small blocks of a low-latency host (state.range(0) frames per call): ns per frame
// against 512-frame blocks in the same run. One-frame blocks show the fixed cost of a render call.
void BM_FennicDefaultsBlock(benchmark::State& state) {
    renderEffect(state, P::kDescription, defaults(P::kDescription), {}, UInt32(state.range(0)));
}
BENCHMARK(BM_FennicDefaultsBlock)->Arg(kBlock)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);

// Making and starting one instance (ms).
void BM_FennicStart(benchmark::State& s) { startEffect(s, P::kDescription); }
BENCHMARK(BM_FennicStart)->Unit(benchmark::kMillisecond);

}  // namespace
