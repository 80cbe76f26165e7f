// Cost of PX9's compressor stage per stereo frame at 48 kHz in blocks of 512, at the default
// settings (Compression Amount 50, linked) and unlinked, next to a plain scalar loop that does the
// same gain-computer arithmetic (peak of the frame, target, mean, two level columns, six
// exponentials, gain) with no look-ahead line, running maximum or ramps.
#include <QSDPX9Compressor.h>
#include <QSDPX9DSP.h>
#include <QSDPX9Tables.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The scalar loop reads 64 blocks of 512 frames, 32768 frames or about 0.68 s at this rate, and
// then wraps back to the first block.
constexpr double kRate = 48000.0;
constexpr UInt32 kBlock = 512;
constexpr size_t kSignalBlocks = 64;

// Turns iterations of kBlock frames into time per stereo frame: the invariant rate gives frames
// per second, and kInvert flips it.
void perFrame(benchmark::State& state) {
    state.counters["per_frame"] =
        benchmark::Counter(double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Two channels of a tone whose level swings between about -50 and -10 dBFS, so the gain computer
// attacks and releases all the time.
std::vector<std::vector<double>> programme() {
    const size_t frames = kSignalBlocks * kBlock;
    std::vector<std::vector<double>> x(2, std::vector<double>(frames));
    for (size_t k = 0; k < frames; ++k) {
        // The exponent swings between -50 and -10 dB three times a second; at k = 0 it is -30 dB,
        // so env is about 0.032. The left channel is at 220 Hz and the right at 330 Hz, so the two
        // peaks differ and linking matters.
        const double env = std::pow(10.0, (-30.0 + 20.0 * std::sin(2 * M_PI * 3.0 * double(k) / kRate)) / 20.0);
        x[0][k] = env * std::sin(2 * M_PI * 220.0 * double(k) / kRate);
        x[1][k] = env * std::sin(2 * M_PI * 330.0 * double(k) / kRate);
    }
    return x;
}

// link is written straight into the Compressor Stereo Link record, so 1 gives the linked case and
// 0 the unlinked one.
void runStage(benchmark::State& state, float link) {
    double fs = kRate;
    QSDEasingFloat<double> mix(kBlock, &fs);
    mix.setRampTime(150);
    mix.setRange(1);
    mix.armSnap();
    mix.setDestWithMinPerc(1.0, 0.25);
    QSDPX9Compressor comp;
    comp.init(QSDPX9StageSetup{{.maxFrames = kBlock, .sampleRate = fs}, &mix});
    std::vector<QSDParameterRecord> params(QSDPX9DSP::kParameterCount);
    params[QSDPX9DSP::kCompressionAmount].value = 50;
    params[QSDPX9DSP::kMasterMix].value = 100;
    params[QSDPX9DSP::kCompAttackTimeConstant].value = 1;
    params[QSDPX9DSP::kCompReleaseTimeConstant].value = 1;
    params[QSDPX9DSP::kCompStereoLink].value = link;
    QSDAudioBuffer<double> work(2);
    work.alloc(kBlock);
    const auto in = programme();
    size_t block = 0;
    for (auto _ : state) {
        // Refills work from the programme in every iteration, so each block starts from fresh
        // input and not from the last block's output.
        for (int c = 0; c < 2; ++c) std::copy_n(in[c].begin() + block * kBlock, kBlock, work.mData[c]);
        // Advances the mix ramp by one block before the stage reads it, as the engine would.
        mix.vRamp(kBlock);
        comp.process(work, kBlock, params.data());
        benchmark::DoNotOptimize(comp.meter());
        // Clears every changed flag, so only the first block sees the flags the records started
        // with.
        for (QSDParameterRecord& p : params) p.changed = false;
        benchmark::ClobberMemory();
        block = (block + 1) % kSignalBlocks;
    }
    comp.cleanup();
    perFrame(state);
}

void BM_PX9CompressorLinked(benchmark::State& state) { runStage(state, 1); }
void BM_PX9CompressorUnlinked(benchmark::State& state) { runStage(state, 0); }

// The same arithmetic per frame in one plain loop, at knob step 10.
void BM_ScalarGainComputer(benchmark::State& state) {
    namespace T = QSDPX9Tables;
    const int knob = 10;
    const double thr = T::compThreshTable[knob], makeup = std::pow(10.0, T::compMakeupTable[knob] / 20.0);
    // One sample's time in the units the tables use: 1000 / (640 × 48000), about 3.26e-5.
    const double step = 1000.0 / (640.0 * kRate);
    const double *c0 = T::compV0Table[knob], *c1 = T::compV1Table[knob], *c2 = T::compV2Table[knob];
    // A mean window of lround(80 × 48000 / 88200) = lround(43.5) = 44 past outputs.
    const size_t window = size_t(std::lround(80.0 * kRate / 88200.0));
    std::vector<double> history(window, 0.0);
    size_t slot = 0;
    double sum = 0, previous = 0;
    std::vector<std::vector<double>> x = programme();
    std::vector<std::vector<double>> out(2, std::vector<double>(kBlock));
    size_t block = 0;
    for (auto _ : state) {
        const double* l = x[0].data() + block * kBlock;
        const double* r = x[1].data() + block * kBlock;
        for (UInt32 i = 0; i < kBlock; ++i) {
            // On silent frames, such as k = 0 where both sines are 0, L is -inf, so the branch
            // below is skipped and a stays 0.
            const double L = 20.0 * std::log10(std::max(std::fabs(l[i]), std::fabs(r[i])));
            double a = 0, over = 0;
            if (L > thr) {
                // Overshoot is capped at 63 dB, which keeps oi and oi + 1 in 0..63. For example,
                // over = 5.3 gives 0.7 × entry 5 + 0.3 × entry 6.
                over = std::min(L - thr, 63.0);
                const int oi = int(over);
                const double of = over - oi;
                a = (1 - of) * T::compGrTargetTable[knob][oi] + of * T::compGrTargetTable[knob][std::min(oi + 1, 63)];
            }
            double b = a - sum / double(window);
            // Picks two neighbouring columns of the 23 (0..22). If thr were -20 with no overshoot,
            // rr = 22 - 6.67 = 15.33, so columns 15 and 16 are used with phi = 0.33.
            const double rr = 22.0 - std::clamp((-over - thr) / 3.0, 0.0, 22.0);
            const int r0 = int(rr), r1 = std::min(r0 + 1, 22);
            const double phi = rr - r0;
            double outs[2];
            // Each column costs three exponentials (m, the b term and e), so two columns make the
            // six per frame.
            for (int n = 0; n < 2; ++n) {
                const int j = n == 0 ? r0 : r1;
                const double m = std::exp(c0[j] * a);
                double tau;
                if (b >= 0) {
                    tau = m * std::exp(c1[j] * b);
                } else {
                    tau = std::max(m * std::exp(-c1[j] * b), 0.015);
                    b *= 0.75;
                }
                const double t = std::max(c2[j] * b + a, 0.0);
                const double e = std::exp(-step / tau);
                // A one-pole step from the previous output toward t; a larger tau leaves e closer
                // to 1, so the output moves more slowly.
                outs[n] = e * previous + (1 - e) * t;
            }
            const double y = (1 - phi) * outs[0] + phi * outs[1];
            // Keeps sum equal to the total of the last 44 outputs by swapping the oldest slot for
            // the newest.
            sum += y - history[slot];
            history[slot] = y;
            slot = slot + 1 == window ? 0 : slot + 1;
            previous = y;
            // y is reduction in dB. For example, y = 6 gives about 0.501 before makeup.
            const double g = std::pow(10.0, -y / 20.0) * makeup;
            out[0][i] = l[i] * g;
            out[1][i] = r[i] * g;
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
        benchmark::ClobberMemory();
        block = (block + 1) % kSignalBlocks;
    }
    perFrame(state);
}

// Registered without a unit, so these report ns alongside per_frame.
BENCHMARK(BM_PX9CompressorLinked);
BENCHMARK(BM_PX9CompressorUnlinked);
BENCHMARK(BM_ScalarGainComputer);

}  // namespace
