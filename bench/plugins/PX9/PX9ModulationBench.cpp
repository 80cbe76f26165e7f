// Cost per frame (stereo, 48 kHz, blocks of 512, defaults) of PX9's wow-and-flutter stage and its
// equaliser-curve stage (at rest and redesigning in every block), and of the two fractional-delay
// reads next to plain scalar loops: the six-point read of host-rate instances and the three-point
// read of HQ instances.
#include <Accelerate/Accelerate.h>
#include <QSDPX9DSP.h>
#include <QSDPX9EqCurve.h>
#include <QSDPX9WowFlutter.h>
#include <QSD_vInterpolate.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using P = QSDPX9DSP;

constexpr double kRate = 48000.0;
constexpr UInt32 kBlock = 512;

void perFrame(benchmark::State& state, double frames) {
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<QSDParameterRecord> defaults() {
    std::vector<QSDParameterRecord> p(P::kParameterCount);
    p[P::kWowFlutterAmount].value = 15;
    p[P::kLoFiAmount].value = 50;
    p[P::kMasterMix].value = 100;
    p[P::kWowFlutterMix].value = 100;
    p[P::kWowFlutterSpeed].value = 0;
    p[P::kWowFlutterPhase].value = 0;
    return p;
}

// Refills the block from a precomputed signal (the stages work in place).
void fillSignal(QSDAudioBuffer<double>& x, UInt32 n) {
    static const std::vector<double> signal = [] {
        std::vector<double> s(kBlock * 4);
        for (size_t k = 0; k < s.size(); ++k) s[k] = 0.5 * std::sin(0.05 * double(k));
        return s;
    }();
    for (UInt32 c = 0; c < x.mNumCh; ++c) std::copy_n(signal.data() + c, n, x.mData[c]);
}

// oversampling 1: the host-rate instance; 4: the HQ instance at 192 kHz with blocks of 2048 (cost
// reported per frame at its own rate).
void BM_WowFlutter(benchmark::State& state) {
    const auto f = UInt32(state.range(0));
    const UInt32 n = kBlock * f;
    QSDPX9WowFlutter wf;
    wf.init(QSDPX9StageSetup{{.maxFrames = n, .sampleRate = kRate * f, .oversampling = f}});
    auto p = defaults();
    QSDAudioBuffer<double> x(2);
    x.alloc(n);
    wf.process(x, n, p.data());
    for (auto& r : p) r.changed = false;
    for (auto _ : state) {
        fillSignal(x, n);
        wf.process(x, n, p.data());
        benchmark::DoNotOptimize(x.mData[0]);
        benchmark::ClobberMemory();
    }
    perFrame(state, n);
    wf.cleanup();
}
BENCHMARK(BM_WowFlutter)->Arg(1)->Arg(4);

// The signal copy alone, to subtract from the stage figures.
void BM_FillSignal(benchmark::State& state) {
    QSDAudioBuffer<double> x(2);
    x.alloc(kBlock);
    for (auto _ : state) {
        fillSignal(x, kBlock);
        benchmark::DoNotOptimize(x.mData[0]);
        benchmark::ClobberMemory();
    }
    perFrame(state, kBlock);
}
BENCHMARK(BM_FillSignal);

// range(0) 0: the curve at rest (FIR only); 1: Master Mix moving, a design in every block.
void BM_EqCurve(benchmark::State& state) {
    const bool redesign = state.range(0) != 0;
    QSDPX9EqCurve eq;
    eq.init(QSDPX9StageSetup{{.maxFrames = kBlock, .sampleRate = kRate}});
    auto p = defaults();
    QSDAudioBuffer<double> x(2);
    x.alloc(kBlock);
    eq.process(x, kBlock, p.data());
    for (auto& r : p) r.changed = false;
    int b = 0;
    for (auto _ : state) {
        if (redesign) {
            p[P::kMasterMix].value = float(50 + (b++ % 50));
            p[P::kMasterMix].changed = true;
        }
        fillSignal(x, kBlock);
        eq.process(x, kBlock, p.data());
        p[P::kMasterMix].changed = false;
        benchmark::DoNotOptimize(x.mData[0]);
        benchmark::ClobberMemory();
    }
    perFrame(state, kBlock);
    eq.cleanup();
}
BENCHMARK(BM_EqCurve)->Arg(0)->Arg(1);

// One channel of reads as the stage makes them: a line of 2048 samples, positions behind a block of
// 512 at a delay that drifts between 300 and 310 samples.
struct Reads {
    std::vector<double> line, delays, positions, out;
    Reads() : line(2048), delays(kBlock), positions(kBlock), out(kBlock) {
        for (size_t i = 0; i < line.size(); ++i) line[i] = std::sin(0.01 * double(i));
        for (UInt32 k = 0; k < kBlock; ++k) delays[k] = 305.0 + 5.0 * std::sin(0.003 * k);
    }
    double base() const { return double(line.size() - kBlock - 4); }
};

void BM_Read6Point(benchmark::State& state) {
    Reads r;
    for (auto _ : state) {
        for (UInt32 k = 0; k < kBlock; ++k) r.positions[k] = r.base() - r.delays[k];
        QSD_vInterpolate(r.line.data(), r.out.data(), r.positions.data(), kBlock);
        benchmark::DoNotOptimize(r.out.data());
        benchmark::ClobberMemory();
    }
    perFrame(state, kBlock);
}
BENCHMARK(BM_Read6Point);

void BM_Read6PointScalar(benchmark::State& state) {
    Reads r;
    for (auto _ : state) {
        const double* s0 = r.line.data();
        for (UInt32 k = 0; k < kBlock; ++k) {
            const double pos = double(k) + r.base() - r.delays[k];
            const double whole = std::floor(pos);
            const double a = pos - whole;
            const double* s = s0 + static_cast<std::int64_t>(whole);
            const double b = s[-2], c = s[-1], d = s[0], e = s[1], f = s[2], g = s[3];
            const double k1 = 2 * (b - f) + 16 * (e - c);
            const double k2 = 16 * (c + e) - b - 30 * d - f;
            const double k3 = -9 * b + 39 * c - 70 * d + 66 * e - 33 * f + 7 * g;
            const double k4 = 13 * b - 64 * c + 126 * d - 124 * e + 61 * f - 12 * g;
            const double k5 = 5 * (g - b) + 25 * (c - f) + 50 * (e - d);
            r.out[k] = d + a / 24 * ((((k5 * a + k4) * a + k3) * a + k2) * a + k1);
        }
        benchmark::DoNotOptimize(r.out.data());
        benchmark::ClobberMemory();
    }
    perFrame(state, kBlock);
}
BENCHMARK(BM_Read6PointScalar);

void BM_Read3Point(benchmark::State& state) {
    Reads r;
    const double one = 1.0;
    for (auto _ : state) {
        const double base = r.base();
        vDSP_vrampD(&base, &one, r.positions.data(), 1, kBlock);
        vDSP_vsubD(r.delays.data(), 1, r.positions.data(), 1, r.positions.data(), 1, kBlock);
        vDSP_vqintD(r.line.data(), r.positions.data(), 1, r.out.data(), 1, kBlock, r.line.size());
        benchmark::DoNotOptimize(r.out.data());
        benchmark::ClobberMemory();
    }
    perFrame(state, kBlock);
}
BENCHMARK(BM_Read3Point);

void BM_Read3PointScalar(benchmark::State& state) {
    Reads r;
    for (auto _ : state) {
        const double* s = r.line.data();
        for (UInt32 k = 0; k < kBlock; ++k) {
            const double pos = double(k) + r.base() - r.delays[k];
            const double whole = std::trunc(pos);
            const double a = pos - whole;
            const auto q = static_cast<std::int64_t>(whole);
            r.out[k] = 0.5 * (s[q - 1] * (a * a - a) + s[q] * (2 - 2 * a * a) + s[q + 1] * (a * a + a));
        }
        benchmark::DoNotOptimize(r.out.data());
        benchmark::ClobberMemory();
    }
    perFrame(state, kBlock);
}
BENCHMARK(BM_Read3PointScalar);

}  // namespace
