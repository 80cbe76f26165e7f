/*
 * Drives renderThrough, which pulls frames from a BufferSource in blocks, passes them through a
 * RenderTarget and collects them in a BufferSink. DelayEffect stands in as the target because its
 * output is known exactly: a delay line whose reported latency, failure, latency change and meter
 * can each be set. RenderResult is checked for latency compensation, frame counts, mono-to-stereo
 * feeding, a failing status, meter statistics, a latency change during the render and the progress
 * callback.
 */
#include "RenderLoop.h"

#include <gtest/gtest.h>

#include <deque>

using namespace qsd::render;

namespace {

// A pure delay of `delay` samples per channel that reports `reportedLatency`; input channel
// min(c, inputs-1) feeds output channel c, as a mono-to-stereo effect would.
class DelayEffect final : public RenderTarget {
public:
    // Each line is prefilled with `delay` zeros, so the first `delay` outputs are silent.
    // reportedLatency is kept apart from delay so the two could differ.
    DelayEffect(uint32_t inputs, uint32_t outputs, UInt32 delay, UInt32 reportedLatency)
        : mInputs(inputs),
          mOutputs(outputs),
          mLatency(reportedLatency),
          mLines(outputs, std::deque<float>(delay, 0.0f)) {}

    // Each sample is pushed before the front is popped, so every line keeps exactly `delay`
    // samples between calls. With delay 0 a sample passes straight through.
    OSStatus render(const float* const* input, float* const* output, UInt32 frames) override {
        ++calls;
        largestBlock = std::max(largestBlock, frames);
        // calls is already at least 1 here, so a failOnCall of 0 never triggers. A failing call
        // returns before writing any output.
        if (failOnCall && calls == failOnCall) return -10867;
        for (uint32_t c = 0; c < mOutputs; ++c)
            for (UInt32 i = 0; i < frames; ++i) {
                // min(c, mInputs - 1) clamps the channel, so with one input every output channel
                // reads channel 0.
                mLines[c].push_back(input[std::min(c, mInputs - 1)][i]);
                output[c][i] = mLines[c].front();
                mLines[c].pop_front();
            }
        // The latency is raised by 7 after the given call, and the change stays flagged until
        // takeLatencyChange reads it.
        if (changeLatencyOnCall && calls == changeLatencyOnCall) {
            mLatency += 7;
            mChanged = true;
        }
        return noErr;
    }
    UInt32 latencySamples() override { return mLatency; }
    // exchange hands back the flag and clears it, so each change is reported once.
    bool takeLatencyChange() override { return std::exchange(mChanged, false); }
    std::optional<float> meterReading() override {
        if (meter.empty()) return std::nullopt;
        // The reading follows the call just made: call 1 reads meter[0]. Calls past the end of the
        // vector keep reading its last value.
        const float v = meter[std::min<size_t>(calls - 1, meter.size() - 1)];
        return v;
    }

    // Public counters and settings that the tests set before a render and inspect after it.
    unsigned calls = 0;
    UInt32 largestBlock = 0;
    unsigned failOnCall = 0;
    unsigned changeLatencyOnCall = 0;
    std::vector<float> meter;

private:
    uint32_t mInputs, mOutputs;
    UInt32 mLatency;
    bool mChanged = false;
    std::vector<std::deque<float>> mLines;
};

// Sample i of channel c is i + 1 + 0.5c, so no sample is zero and the two channels never match.
// Any shift, dropped frame or channel swap then breaks equality.
PlanarAudio ramp(uint32_t channels, size_t frames) {
    PlanarAudio b;
    b.sampleRate = 48000;
    b.channels.assign(channels, std::vector<float>(frames));
    for (uint32_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < frames; ++i) b.channels[c][i] = static_cast<float>(i + 1) + 0.5f * static_cast<float>(c);
    return b;
}

// Wraps the source and sink and passes the options as {block, outputs, compensate}; out receives
// the sink's buffer.
RenderResult run(RenderTarget& effect, const PlanarAudio& in, uint32_t outputs, uint32_t block, bool compensate,
                 PlanarAudio& out) {
    BufferSource source(in);
    BufferSink sink(outputs, in.sampleRate);
    RenderResult r = renderThrough(effect, source, sink, {block, outputs, compensate});
    out = sink.buffer();
    return r;
}

}  // namespace

TEST(RenderLoop, CompensatedPureDelayGivesTheInputBack) {
    // The cases cover no delay, a one-sample delay, block size 1, a latency of 700 that is longer
    // than the 300-frame input, and an empty input. With compensation the output must equal the
    // input in every case.
    struct Case {
        uint32_t block;
        UInt32 delay;
        size_t frames;
    } cases[] = {{512, 0, 2000},   {512, 1, 2000}, {512, 100, 1024},
                 {64, 1000, 3001}, {1, 3, 10},     {512, 700, 300} /* latency longer than the input */,
                 {256, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.block) + " delay " + std::to_string(c.delay) + " frames " +
                     std::to_string(c.frames));
        DelayEffect effect(2, 2, c.delay, c.delay);
        const PlanarAudio in = ramp(2, c.frames);
        PlanarAudio out;
        const RenderResult r = run(effect, in, 2, c.block, true, out);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.latency, c.delay);
        EXPECT_EQ(r.inputFrames, c.frames);
        EXPECT_EQ(r.outputFrames, c.frames);
        EXPECT_EQ(out.channels, in.channels);
        // No call to render may be handed more frames than the block size that was asked for.
        EXPECT_LE(effect.largestBlock, c.block);
    }
}

// Without compensation the output keeps the input's 1000 frames: the first 100 are zero, and frame
// i holds input frame i - 100, so the last 100 input frames are lost.
TEST(RenderLoop, UncompensatedOutputKeepsTheDelayAndTheInputLength) {
    DelayEffect effect(2, 2, 100, 100);
    const PlanarAudio in = ramp(2, 1000);
    PlanarAudio out;
    const RenderResult r = run(effect, in, 2, 128, false, out);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(out.frameCount(), 1000u);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(out.channels[1][i], 0.0f) << i;
    for (size_t i = 100; i < 1000; ++i) ASSERT_EQ(out.channels[1][i], in.channels[1][i - 100]) << i;
}

// Mono into two outputs: both output channels must equal the single input channel.
TEST(RenderLoop, MonoInputFeedsBothOutputChannels) {
    DelayEffect effect(1, 2, 5, 5);
    const PlanarAudio in = ramp(1, 777);
    PlanarAudio out;
    ASSERT_TRUE(run(effect, in, 2, 100, true, out).ok());
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0], in.channels[0]);
    EXPECT_EQ(out.channels[1], in.channels[0]);
}

// With 5000 frames in blocks of 512, the third call fails. renderThrough must stop there, with
// exactly 3 calls, and carry the status into the error text.
TEST(RenderLoop, FailingRenderCallStopsWithItsStatus) {
    DelayEffect effect(2, 2, 0, 0);
    effect.failOnCall = 3;
    const PlanarAudio in = ramp(2, 5000);
    PlanarAudio out;
    const RenderResult r = run(effect, in, 2, 512, true, out);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("-10867"), std::string::npos) << r.error;
    EXPECT_EQ(effect.calls, 3u);
}

TEST(RenderLoop, MeterReadingsGiveDeepestAndAverage) {
    DelayEffect effect(2, 2, 0, 0);
    // Four blocks of 64 give four readings. The deepest is the minimum, -6, and the average is (0
    // - 6 - 3 - 3) / 4 = -3.
    effect.meter = {0.0f, -6.0f, -3.0f, -3.0f};  // one reading per block, four blocks
    const PlanarAudio in = ramp(2, 4 * 64);
    PlanarAudio out;
    const RenderResult r = run(effect, in, 2, 64, true, out);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.meter.readings, 4u);
    EXPECT_EQ(r.meter.deepest, -6.0f);
    EXPECT_DOUBLE_EQ(r.meter.average(), -3.0);

    // A target whose meterReading gives nullopt produces no readings at all.
    DelayEffect unmetered(2, 2, 0, 0);
    EXPECT_EQ(run(unmetered, in, 2, 64, true, out).meter.readings, 0u);
}

// The latency grows from 10 to 17 after call 2. latency keeps the value at the start, finalLatency
// holds the later value, and the output length still matches the input.
TEST(RenderLoop, LatencyChangeDuringTheRenderIsReported) {
    DelayEffect effect(2, 2, 10, 10);
    effect.changeLatencyOnCall = 2;
    const PlanarAudio in = ramp(2, 1000);
    PlanarAudio out;
    const RenderResult r = run(effect, in, 2, 128, true, out);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.latencyChanged);
    EXPECT_EQ(r.latency, 10u);
    EXPECT_EQ(r.finalLatency, 17u);
    EXPECT_EQ(r.outputFrames, 1000u);
}

// With a delay of 300, the callback's counts must never go down and must end at the 1000 input
// frames, not at the input plus the latency tail.
TEST(RenderLoop, ProgressCountsInputFramesUpToTheTotal) {
    DelayEffect effect(2, 2, 300, 300);
    const PlanarAudio in = ramp(2, 1000);
    BufferSource source(in);
    BufferSink sink(2, 48000);
    std::vector<uint64_t> seen;
    renderThrough(effect, source, sink, {256, 2, true}, [&](uint64_t done) { seen.push_back(done); });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1000u);
}
