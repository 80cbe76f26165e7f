// Every delay line a PX9 instance creates (compressor look-ahead, detector and gain history, wow and
// flutter, the HQ instance's latency pad) is made to fail in turn: init throws std::bad_alloc, which the
// engine turns into a failed Initialize, instead of leaving a missing ring for the render thread.
#include <gtest/gtest.h>

#include <QSDPX9DSP.h>
#include <QSDPublicDSP.h>
#include <TPCircularBufferFaults.h>

#include <cmath>
#include <new>
#include <vector>

namespace {

// One stereo block through the engine; the largest magnitude of the output (NaN if not finite).
float renderBlock(QSDPublicDSP& engine, float level) {
    constexpr UInt32 kFrames = 512;
    std::vector<float> left(kFrames, level), right(kFrames, -level), outL(kFrames, 1.0f), outR(kFrames, 1.0f);
    std::vector<unsigned char> inStorage(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer)),
        outStorage(inStorage.size());
    auto* in = reinterpret_cast<AudioBufferList*>(inStorage.data());
    auto* out = reinterpret_cast<AudioBufferList*>(outStorage.data());
    in->mNumberBuffers = out->mNumberBuffers = 2;
    in->mBuffers[0] = AudioBuffer{1, kFrames * 4, left.data()};
    in->mBuffers[1] = AudioBuffer{1, kFrames * 4, right.data()};
    out->mBuffers[0] = AudioBuffer{1, kFrames * 4, outL.data()};
    out->mBuffers[1] = AudioBuffer{1, kFrames * 4, outR.data()};
    std::vector<float> values = qsd::defaultValues(QSDPX9Parameters::kRows);
    engine.render(in, out, kFrames, values.data(), UInt32(values.size()));
    float peak = 0;
    for (const std::vector<float>* ch : {&outL, &outR})
        for (float v : *ch) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : std::nanf("");
    return peak;
}

TEST(PX9RingFailure, EveryLineThatCannotBeCreatedFailsInitializeCleanly) {
    QSDPublicDSP engine(qsd::engineConfig(QSDPX9Parameters::kDescription));
    const std::uint32_t before = qsd::test::ringInitCount();
    ASSERT_EQ(engine.init(512, 48000, 2, 2), noErr);
    const std::uint32_t rings = qsd::test::ringInitCount() - before;
    engine.cleanup();
    // The engine's dry line and converter lines, and in each of the two PX9 instances the
    // look-ahead, detector, gain-history and wow lines (and the HQ instance's pad line): one ring per
    // channel.
    ASSERT_GE(rings, 2u * (3 + 4 + 1));
    for (std::uint32_t n = 1; n <= rings; ++n) {
        SCOPED_TRACE(n);
        qsd::test::failRingInitAt(n);
        EXPECT_EQ(engine.init(512, 48000, 2, 2), kAudioUnitErr_FailedInitialization);
        qsd::test::failRingInitAt(0);
        EXPECT_EQ(renderBlock(engine, 0.5f), 0.0f) << "an engine that failed to initialise renders silence";
        engine.cleanup();
    }
    ASSERT_EQ(engine.init(512, 48000, 2, 2), noErr);
    renderBlock(engine, 0.5f);
    EXPECT_GT(renderBlock(engine, 0.5f), 0.1f) << "initialises and renders once memory is back";
    engine.cleanup();
}

TEST(PX9RingFailure, EveryLineThatCannotBeCreatedFailsInit) {
    constexpr UInt32 kFrames = 512, kChannels = 2;
    for (UInt32 factor : {1u, 4u}) {
        SCOPED_TRACE(factor);
        auto init = [&](QSDPX9DSP& dsp) { dsp.init(factor * kFrames, factor * 48000.0, kChannels, kChannels, factor); };
        const std::uint32_t before = qsd::test::ringInitCount();
        {
            QSDPX9DSP dsp;
            init(dsp);
            dsp.cleanup();
        }
        const std::uint32_t rings = qsd::test::ringInitCount() - before;
        // Look-ahead, detector, history and wow lines, plus the pad line in HQ: one ring per channel
        // each.
        EXPECT_EQ(rings, kChannels * (factor > 1 ? 5 : 4));
        for (std::uint32_t n = 1; n <= rings; ++n) {
            SCOPED_TRACE(n);
            QSDPX9DSP dsp;
            qsd::test::failRingInitAt(n);
            EXPECT_THROW(init(dsp), std::bad_alloc);
            qsd::test::failRingInitAt(0);
        }
    }
}

}  // namespace
