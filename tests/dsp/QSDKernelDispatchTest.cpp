// The library's dispatched kernels (FIR filter, sample-rate converter, biquad cascades,
// interpolation) give the same output, within float rounding, from the baseline build and from the
// AVX2+FMA build, at a short and a long block size.
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDBiquad.h>
#include <QSDBiquadS.h>
#include <QSDFIRFilter.h>
#include <QSDSRC.h>
#include <QSD_vInterpolate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Every processor and buffer below is sized with this frame count, so the tested block sizes (16
// and 512) must not exceed it.
constexpr std::uint32_t kMaxFrames = 512;
constexpr double kRate = 48000;

// A fixed seed gives the same sequence on every call, so the baseline and wide renders are fed
// identical input.
std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

// Pushes 4096 frames of noise through `process(block pointer, n)` in blocks of `block` frames.
template <typename T>
std::vector<double> inBlocks(std::uint32_t block, const std::function<void(T*, std::uint32_t)>& process) {
    // Both tested block sizes divide 4096 evenly (256 blocks of 16, 8 of 512), so every block is
    // full and x[pos + i] stays inside the input.
    const std::vector<double> x = noise(4096, 7);
    std::vector<T> buffer(block);
    std::vector<double> out;
    for (std::size_t pos = 0; pos < x.size(); pos += block) {
        for (std::uint32_t i = 0; i < block; ++i) buffer[i] = T(x[pos + i]);
        process(buffer.data(), block);
        // The process callback works in place, so the buffer now holds the output, which is
        // widened to double and appended.
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return out;
}

std::vector<double> firFilter(std::uint32_t length, std::uint32_t block) {
    QSDFIRFilter<float> fir(1, kMaxFrames, length);
    const std::vector<double> taps = noise(length, 3);
    // The exponential taper scales the last tap by about e^-8, roughly 3.4e-4, giving a decaying
    // noise response at both the 37-tap and the 512-tap lengths.
    for (std::uint32_t i = 0; i < length; ++i) fir.mCoef.mCoefs[i] = float(taps[i] * std::exp(-8.0 * i / length));
    // This call follows the direct writes into the tap array and comes before the first filter
    // call.
    fir.coefsChanged();
    return inBlocks<float>(block, [&](float* x, std::uint32_t n) { fir.filter(0, x, x, n); });
}

std::vector<double> converter(double inRate, double outRate, std::uint32_t block) {
    QSDSRC<float> src;
    // EXPECT rather than ASSERT is used because this helper returns a vector, so a failed setup is
    // reported and the render still runs.
    EXPECT_EQ(src.setup(inRate, outRate, 1, kMaxFrames, 1, false, false), 0);
    auto in = std::make_unique<QSDAudioBuffer<float>>(1);
    in->alloc(src.maxInputFrames());
    auto out = std::make_unique<QSDAudioBuffer<float>>(1);
    out->alloc(src.maxOutputFrames());
    std::vector<double> result;
    // The block is limited to the converter's input capacity, so copying `count` frames into `in`
    // stays within its allocation.
    const std::uint32_t n = std::min(block, src.maxInputFrames());
    inBlocks<float>(n, [&](float* x, std::uint32_t count) {
        std::copy_n(x, count, in->mData[0]);
        std::uint32_t frames = 0;
        EXPECT_EQ(src.process(in.get(), count, out.get(), &frames), 0);
        // The output frame count varies from call to call; the x4 up-converter yields about four
        // times its input frames and the /2 down-converter about half.
        result.insert(result.end(), out->mData[0], out->mData[0] + frames);
    });
    return result;
}

std::vector<double> biquad(std::uint32_t block) {
    QSDBiquad<double> bq(4, kMaxFrames, kRate, false);
    EXPECT_TRUE(bq.setCoefFromSpecs(1000.0, 0.0, 0.0, 8, kQSDBiquadLowPass));
    return inBlocks<double>(block, [&](double* x, std::uint32_t n) { bq.process(x, n); });
}

std::vector<double> biquadS(std::uint32_t block) {
    QSDBiquadS<double> f(8, 1, kMaxFrames, kRate);
    f.setFromSpecs(3000, 6, 0.7, 4, kQSDBiquadHighShelf);
    auto b = std::make_unique<QSDAudioBuffer<double>>(1);
    b->alloc(kMaxFrames);
    // The gliding cascade processes a QSDAudioBuffer, so each block is copied into it and the
    // result is copied back into the in-place buffer.
    return inBlocks<double>(block, [&](double* x, std::uint32_t n) {
        std::copy_n(x, n, b->mData[0]);
        f.process(b.get(), n);
        std::copy_n(b->mData[0], n, x);
    });
}

std::vector<double> interpolation(std::uint32_t block) {
    // Eight spare samples plus the +2 offset keep reads near positions up to 4.22 within the
    // source; only block - 3 outputs are written, so the last three stay 0 in both builds.
    const std::vector<double> source = noise(block + 8, 5);
    std::vector<double> positions(block), out(block);
    // The positions repeat every 7 outputs: 2.0, 2.37, ..., 2.0 + 0.37 * 6 = 4.22.
    for (std::uint32_t i = 0; i < block; ++i) positions[i] = 2.0 + 0.37 * double(i % 7);
    QSD_vInterpolate(source.data() + 2, out.data(), positions.data(), block - 3);
    return out;
}

struct KernelCase {
    std::string name;
    std::function<std::vector<double>(std::uint32_t block)> render;
    double tolerance;  // relative to the output's peak
};

}  // namespace

TEST(KernelDispatch, FollowsTheProcessorUnlessForced) {
    const char* forced = std::getenv("QSD_BASELINE_KERNELS");
    // The processor-based choice is checked only when the environment variable is unset or "0",
    // since otherwise baseline kernels may be forced from the start.
    if (forced == nullptr || std::string(forced) == "0") {
        EXPECT_EQ(qsd::wideKernels(), qsd::processorHasWideKernels());
    }
    // The force flag is global; the test ends with it cleared so dispatch is back to following the
    // processor.
    qsd::forceBaselineKernels(true);
    EXPECT_FALSE(qsd::wideKernels());
    qsd::forceBaselineKernels(false);
    EXPECT_EQ(qsd::wideKernels(), qsd::processorHasWideKernels());
}

TEST(KernelDispatch, WideAndBaselineBuildsAgreeWithinRounding) {
    if (!qsd::processorHasWideKernels()) GTEST_SKIP() << "no AVX2+FMA on this processor";
    const KernelCase cases[] = {
        {"direct FIR, 37 taps", [](std::uint32_t b) { return firFilter(37, b); }, 1e-5},
        {"partitioned FIR, 512 taps", [](std::uint32_t b) { return firFilter(512, b); }, 1e-5},
        {"up-converter x4", [](std::uint32_t b) { return converter(48000, 192000, b); }, 1e-5},
        {"down-converter /2", [](std::uint32_t b) { return converter(96000, 48000, b); }, 1e-5},
        {"biquad cascade", [](std::uint32_t b) { return biquad(b); }, 1e-10},
        {"gliding biquad cascade", [](std::uint32_t b) { return biquadS(b); }, 1e-10},
        {"interpolation", [](std::uint32_t b) { return interpolation(b); }, 1e-12},
    };
    for (const KernelCase& c : cases) {
        for (std::uint32_t block : {16u, 512u}) {
            // Each render builds its own fresh processor, so no filter state carries over from the
            // baseline run into the wide run.
            qsd::forceBaselineKernels(true);
            const std::vector<double> baseline = c.render(block);
            qsd::forceBaselineKernels(false);
            const std::vector<double> wide = c.render(block);
            ASSERT_EQ(wide.size(), baseline.size()) << c.name;
            ASSERT_FALSE(baseline.empty()) << c.name;
            double peak = 0, worst = 0;
            for (std::size_t i = 0; i < wide.size(); ++i) {
                peak = std::max(peak, std::fabs(baseline[i]));
                worst = std::max(worst, std::fabs(wide[i] - baseline[i]));
            }
            // A peak above 0.01 makes sure the output is not near silence, which would make the
            // relative tolerance meaninglessly loose.
            EXPECT_GT(peak, 0.01) << c.name;
            // For example, with a peak of 0.8 and a tolerance of 1e-5, the largest sample
            // difference allowed is 8e-6.
            EXPECT_LE(worst, c.tolerance * peak) << c.name << ", " << block << "-frame blocks";
        }
    }
}
