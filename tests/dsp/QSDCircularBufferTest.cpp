/*
 * Drives QSDCircularBuffer as a prefilled delay line and as a FIFO, writing known per-channel
 * streams through fillAndTap, fillWithZerosAndTap or the writeSpaces/takeWrittenAndTap in-place
 * path, then reading back through mTaps and mTapOffsets. Delay tests index the tap linearly across
 * the ring's end and expect the prefill zeros before the input arrives. The block-step test runs
 * three lines side by side and requires identical ring heads, tails, fill counts, tap offsets and
 * contents after each block. Further tests cover channel fan-out, capacity refusal, clear, the
 * over-consume assertion and realtime behaviour.
 */
#include <QSDCircularBuffer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

// Sample i of the input stream of channel c; never 0, so delayed zeros stand out.
double stream(std::uint32_t c, std::size_t i) { return 1.0 + double(i) + 1000.0 * c; }

// Allocates `frames` samples per channel, owned by the returned pointer.
template <typename T>
std::unique_ptr<QSDAudioBuffer<T>> makeBlock(std::uint32_t channels, std::uint32_t frames) {
    auto b = std::make_unique<QSDAudioBuffer<T>>(channels);
    b->alloc(frames);
    return b;
}

// Feeds `total` samples through a prefilled line with consume, cut into blocks by `cuts`, and reads
// every block back delayed by `delay` from the tap.
template <typename T>
std::vector<double> delayedStream(std::uint32_t maxFrames, std::uint32_t delay, const std::vector<std::uint32_t>& cuts,
                                  std::size_t total, std::uint32_t channel = 0) {
    const std::uint32_t channels = 2;
    // Length maxFrames + delay is the shortest line that still holds a full block delayed by
    // `delay`; prefilling (the true argument) makes the first `delay` outputs read zeros.
    QSDCircularBuffer<T> line(channels, maxFrames + delay, true);
    EXPECT_TRUE(line.init());
    auto block = makeBlock<T>(channels, maxFrames);
    std::vector<double> out;
    std::size_t cut = 0;
    while (out.size() < total) {
        // Cuts repeat cyclically, and the last block is clipped so exactly `total` samples are
        // produced.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(cuts[cut++ % cuts.size()], total - out.size()));
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t k = 0; k < n; ++k) block->mData[c][k] = T(stream(c, out.size() + k));
        // With consume set, each call drops the n oldest frames and appends n, so the frame count
        // stays at the full length, as the next check requires.
        line.fillAndTap(block.get(), n, true);
        EXPECT_EQ(line.mFramesAvailable, maxFrames + delay);
        // The newest block starts n frames before the end; for the worked case, length 100 and n
        // 10 give offset 90.
        EXPECT_EQ(line.mTapOffsets[channel], maxFrames + delay - n);
        // Stepping `delay` frames back from the newest block yields samples that entered `delay`
        // frames earlier; the offset is at least maxFrames + delay - maxFrames, so the pointer
        // never goes below the tap.
        const T* read = line.mTaps[channel] + line.mTapOffsets[channel] - delay;
        for (std::uint32_t k = 0; k < n; ++k) out.push_back(read[k]);
    }
    return out;
}

struct DelayCase {
    std::uint32_t maxFrames, delay;
    std::vector<std::uint32_t> cuts;
};

class CircularBufferDelay : public ::testing::TestWithParam<DelayCase> {};

// Enough blocks to wrap the rings many times: the reads cross the physical end of the ring.
TEST_P(CircularBufferDelay, TapReadsTheInputDelayedForAnyBlockCutting) {
    const DelayCase& dc = GetParam();
    const std::size_t total = 20000;
    for (std::uint32_t channel : {0u, 1u}) {
        const auto out = delayedStream<double>(dc.maxFrames, dc.delay, dc.cuts, total, channel);
        for (std::size_t i = 0; i < total; ++i) {
            // The first `delay` outputs are the prefilled zeros.
            const double expected = i < dc.delay ? 0.0 : stream(channel, i - dc.delay);
            ASSERT_EQ(out[i], expected) << "sample " << i << " channel " << channel;
        }
    }
    // The float run checks channel 0 only; stream values here stay below 2^24, so each converts to
    // float exactly.
    const auto single = delayedStream<float>(dc.maxFrames, dc.delay, dc.cuts, total);
    for (std::size_t i = 0; i < total; ++i)
        ASSERT_EQ(single[i], i < dc.delay ? 0.0f : float(stream(0, i - dc.delay))) << i;
}

std::vector<std::uint32_t> randomCuts(std::uint32_t maxFrames) {
    // Seeding with maxFrames makes the cut sequence the same on every run.
    std::mt19937 rng(maxFrames);
    std::uniform_int_distribution<std::uint32_t> size(1, maxFrames);
    std::vector<std::uint32_t> cuts(300);
    for (auto& s : cuts) s = size(rng);
    return cuts;
}

// Covers zero delay, single-frame lines, blocks far shorter than maxFrames, delays longer than the
// block, and random or mixed cuts.
INSTANTIATE_TEST_SUITE_P(
    Delays, CircularBufferDelay,
    ::testing::Values(DelayCase{10, 90, {10}},  // the worked line: length 100, blocks of 10, tap offset 90
                      DelayCase{10, 0, {10}}, DelayCase{10, 37, {10}}, DelayCase{1, 5, {1}}, DelayCase{512, 300, {512}},
                      DelayCase{512, 300, {1}}, DelayCase{512, 1000, randomCuts(512)},
                      DelayCase{64, 64, {1, 64, 7, 33}}));

// Delays shorter than the line: any D from 0 to length - n reads from the same tap.
TEST(CircularBuffer, EveryDelayUpToTheLengthReadsFromOneTap) {
    QSDCircularBuffer<double> line(1, 100, true);
    ASSERT_TRUE(line.init());
    auto block = makeBlock<double>(1, 10);
    for (std::size_t b = 0; b < 30; ++b) {
        for (std::uint32_t k = 0; k < 10; ++k) block->mData[0][k] = stream(0, b * 10 + k);
        line.fillAndTap(block.get(), 10, true);
        // 100 - 10: the tap always sits at the start of the newest 10 frames.
        ASSERT_EQ(line.mTapOffsets[0], 90u);
        for (std::uint32_t delay = 0; delay <= 90; ++delay)
            for (std::uint32_t k = 0; k < 10; ++k) {
                const std::size_t i = b * 10 + k;
                const double expected = i < delay ? 0.0 : stream(0, i - delay);
                // Index 90 - delay + k reaches back `delay` frames; delay 90 reads the oldest held
                // frames, starting at index 0.
                ASSERT_EQ(line.mTaps[0][90 - delay + k], expected);
            }
    }
}

TEST(CircularBuffer, MonoSourceFeedsEveryRingOtherMismatchesChangeNothing) {
    QSDCircularBuffer<float> line(3, 32, true);
    ASSERT_TRUE(line.init());
    auto mono = makeBlock<float>(1, 8);
    for (std::uint32_t k = 0; k < 8; ++k) mono->mData[0][k] = float(k + 1);
    // A one-channel source feeds the same samples into all three rings.
    line.fillAndTap(mono.get(), 8, true);
    for (std::uint32_t c = 0; c < 3; ++c)
        for (std::uint32_t k = 0; k < 8; ++k) ASSERT_EQ(line.mTaps[c][line.mTapOffsets[c] + k], float(k + 1));

    // Snapshot of the tap pointers to prove a mismatched source leaves them as they were.
    const std::vector<float*> taps(line.mTaps.get(), line.mTaps.get() + 3);
    auto stereo = makeBlock<float>(2, 8);
    stereo->mData[0][0] = 99.0f;
    // Two channels into a three-channel line is neither equal nor mono, so the call is expected to
    // change nothing.
    line.fillAndTap(stereo.get(), 8, true);
    EXPECT_EQ(std::vector<float*>(line.mTaps.get(), line.mTaps.get() + 3), taps) << "taps untouched";
    // Still the first mono sample, not the 99 written into the stereo block.
    EXPECT_EQ(line.mTaps[0][line.mTapOffsets[0]], 1.0f) << "nothing appended";
}

TEST(CircularBuffer, LineWithoutConsumeFillsUpThenStopsAppending) {
    // Without prefill the line starts empty and appends without dropping.
    QSDCircularBuffer<double> line(1, 25, false);
    ASSERT_TRUE(line.init());
    EXPECT_EQ(line.mFramesAvailable, 0u);
    auto block = makeBlock<double>(1, 10);
    for (std::size_t b = 0; b < 4; ++b) {
        for (std::uint32_t k = 0; k < 10; ++k) block->mData[0][k] = stream(0, b * 10 + k);
        line.fillAndTap(block.get(), 10, false);
        // 10, 20, then 20 again: a third block would make 30 frames, more than the 25 the line
        // holds, so it is refused.
        const std::uint32_t held = b < 2 ? 10 * std::uint32_t(b + 1) : 20;  // a third block does not fit in 25
        ASSERT_EQ(line.mFramesAvailable, held) << b;
        ASSERT_EQ(line.mTapOffsets[0], held - 10);
        // Refused appends keep the earlier frames intact.
        for (std::uint32_t k = 0; k < held; ++k) ASSERT_EQ(line.mTaps[0][k], stream(0, k)) << "held frames kept";
    }
}

TEST(CircularBuffer, ClearRestoresTheStartingContent) {
    for (bool prefill : {true, false}) {
        QSDCircularBuffer<float> line(2, 48, prefill);
        ASSERT_TRUE(line.init());
        auto block = makeBlock<float>(2, 16);
        for (std::uint32_t k = 0; k < 16; ++k) block->mData[0][k] = block->mData[1][k] = 5.0f;
        // The prefilled line takes the block step; the empty one only appends.
        line.fillAndTap(block.get(), 16, prefill);
        line.clear();
        // clear returns a prefilled line to a full length of zeros and an unprefilled one to
        // empty.
        EXPECT_EQ(line.mFramesAvailable, prefill ? 48u : 0u);
        line.fillWithZerosAndTap(16, prefill);
        // Prefilled: drop 16, append 16 zeros, still 48; otherwise 16 held frames.
        EXPECT_EQ(line.mFramesAvailable, prefill ? 48u : 16u);
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t k = 0; k < line.mFramesAvailable; ++k) ASSERT_EQ(line.mTaps[c][k], 0.0f);
    }
}

// A delay line's block step (drop n, append n) leaves every position, count, tap and sample as the
// separate consume-then-append steps leave them, block after block across the ring's end, for
// samples and for zeros; so does a block written in place and then taken. Lengths: one that leaves
// the ring spare room, and one of exactly a page (a block then goes where the oldest frames were).
class CircularBufferBlockStep : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CircularBufferBlockStep, MatchesConsumeThenAppend) {
    const std::uint32_t channels = 2, maxFrames = 300, length = GetParam();
    // `line` uses the combined step, `steps` separate consume and append, and `inPlace` writes
    // into ring memory and then takes the frames.
    QSDCircularBuffer<double> line(channels, length, true), steps(channels, length, true),
        inPlace(channels, length, true);
    ASSERT_TRUE(line.init());
    ASSERT_TRUE(steps.init());
    ASSERT_TRUE(inPlace.init());
    double* spaces[channels] = {};
    auto block = makeBlock<double>(channels, maxFrames);
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::uint32_t> size(1, maxFrames);
    std::size_t written = 0;
    for (int b = 0; b < 400; ++b) {
        const std::uint32_t n = size(rng);
        // Every seventh block, starting at b = 3, takes the zero-filling path.
        const bool zeros = b % 7 == 3;
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t k = 0; k < n; ++k) block->mData[c][k] = stream(c, written + k);
        // Fills `spaces` with one write pointer per channel for n frames.
        ASSERT_TRUE(inPlace.writeSpaces(spaces, n)) << "block " << b;
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t k = 0; k < n; ++k) spaces[c][k] = zeros ? 0.0 : stream(c, written + k);
        // Commits the n frames written through `spaces` and moves the taps.
        inPlace.takeWrittenAndTap(n);
        written += n;
        if (zeros) {
            line.fillWithZerosAndTap(n, true);
            steps.consume(n);
            steps.fillWithZerosAndTap(n, false);
        } else {
            line.fillAndTap(block.get(), n, true);
            steps.consume(n);
            steps.fillAndTap(block.get(), n, false);
        }
        ASSERT_EQ(line.mFramesAvailable, steps.mFramesAvailable) << "block " << b;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const TPCircularBuffer &a = line.mRings[c], &e = steps.mRings[c];
            ASSERT_EQ(a.head, e.head) << "block " << b;
            ASSERT_EQ(a.tail, e.tail) << "block " << b;
            ASSERT_EQ(a.fillCount.load(), e.fillCount.load()) << "block " << b;
            ASSERT_EQ(line.mTapOffsets[c], steps.mTapOffsets[c]) << "block " << b;
            // The lines own different memory, so tap positions are compared relative to each
            // ring's start.
            ASSERT_EQ(line.mTaps[c] - static_cast<double*>(a.buffer), steps.mTaps[c] - static_cast<double*>(e.buffer));
            for (std::uint32_t k = 0; k < length; ++k)
                ASSERT_EQ(line.mTaps[c][k], steps.mTaps[c][k]) << "block " << b << " frame " << k;
            const TPCircularBuffer& w = inPlace.mRings[c];
            ASSERT_EQ(w.head, e.head) << "block " << b;
            ASSERT_EQ(w.tail, e.tail) << "block " << b;
            ASSERT_EQ(w.fillCount.load(), e.fillCount.load()) << "block " << b;
            ASSERT_EQ(inPlace.mTapOffsets[c], steps.mTapOffsets[c]) << "block " << b;
            ASSERT_EQ(inPlace.mFramesAvailable, steps.mFramesAvailable) << "block " << b;
            for (std::uint32_t k = 0; k < length; ++k)
                ASSERT_EQ(inPlace.mTaps[c][k], steps.mTaps[c][k]) << "block " << b << " frame " << k;
        }
    }
}

// 512 doubles of 8 bytes each is 4096 bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, CircularBufferBlockStep, ::testing::Values(1000u, 512u));

// Writing in place is offered only where the block step can take the block (a line holding at
// least n frames and no more than its length); otherwise the caller keeps its copy and the spaces
// it passed are left alone.
TEST(CircularBuffer, WriteSpacesOnlyWhereTheBlockStepTakesTheBlock) {
    // `unready` never has init called on it.
    QSDCircularBuffer<double> prefilled(2, 64, true), empty(2, 64, false), unready(2, 64, true);
    ASSERT_TRUE(prefilled.init());
    ASSERT_TRUE(empty.init());
    double marker = 0;
    double* spaces[2] = {&marker, &marker};
    struct Case {
        QSDCircularBuffer<double>* line;
        std::uint32_t n;
        bool offered;
    };
    // Offered for 1 to 64 frames; refused for 65 (over the length), 0, an empty line holding fewer
    // than n frames, and an uninitialised line.
    const Case cases[] = {{&prefilled, 1, true},  {&prefilled, 64, true}, {&prefilled, 65, false},
                          {&prefilled, 0, false}, {&empty, 1, false},     {&unready, 1, false}};
    for (const Case& k : cases) {
        // Reset before each case so the untouched check applies to that call alone.
        spaces[0] = spaces[1] = &marker;
        EXPECT_EQ(k.line->writeSpaces(spaces, k.n), k.offered) << k.n;
        if (!k.offered) {
            EXPECT_EQ(spaces[0], &marker);
            EXPECT_EQ(spaces[1], &marker);
        }
    }
    // After 10 frames are held, exactly up to 10 may be written in place.
    empty.fillWithZeros(10);
    EXPECT_TRUE(empty.writeSpaces(spaces, 10));
    EXPECT_FALSE(empty.writeSpaces(spaces, 11));
}

// The FIFO use: one-channel appends, zero padding and consuming from the read side.
TEST(CircularBuffer, FifoOperationsMoveTheReadSide) {
    QSDCircularBuffer<float> fifo(2, 64, false);
    ASSERT_TRUE(fifo.init());
    fifo.fillWithZeros(4);
    EXPECT_EQ(fifo.mFramesAvailable, 4u);
    const float samples[6] = {1, 2, 3, 4, 5, 6};
    // This overload appends raw samples to the one ring named by its channel argument.
    fifo.fillAndTap(samples, 6, 0, false);
    fifo.fillAndTap(samples, 6, 1, false);
    EXPECT_EQ(fifo.mFramesAvailable, 10u);
    // Channel 1's new samples begin after the 4 padding zeros.
    EXPECT_EQ(fifo.mTapOffsets[1], 4u);
    // Dropping 5 frames removes the 4 zeros and the first sample, so each ring then reads from
    // samples[1].
    fifo.consume(5);
    EXPECT_EQ(fifo.mFramesAvailable, 5u);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t k = 0; k < 5; ++k) ASSERT_EQ(fifo.mTaps[c][k], samples[k + 1]);
    fifo.fillWithZeros(60);  // 65 > 64: does not fit, nothing appended
    EXPECT_EQ(fifo.mFramesAvailable, 5u);
    // 5 + 59 = 64 fills the ring exactly.
    fifo.fillWithZeros(59);
    EXPECT_EQ(fifo.mFramesAvailable, 64u);
}

TEST(CircularBufferDeath, ConsumingMoreThanHeldStopsWithTheRingCheck) {
    // The threadsafe style re-runs the test binary for the death check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QSDCircularBuffer<double> line(1, 16, false);
    ASSERT_TRUE(line.init());
    auto block = makeBlock<double>(1, 8);
    // Taking the block step on an empty line consumes more than it holds, tripping the ring's
    // fill-count assertion, which the pattern matches.
    EXPECT_DEATH(line.fillAndTap(block.get(), 8, true), "TPCircularBufferConsume.*buffer->fillCount >= 0");
}

TEST(CircularBufferRealtime, AppendTapAndConsumeNeitherAllocateNorLockNorCallTheSystem) {
    // Skips when no realtime checker is available.
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    QSDCircularBuffer<double> line(2, 1024, true);
    QSDCircularBuffer<float> fifo(2, 1024, false);
    ASSERT_TRUE(line.init());
    ASSERT_TRUE(fifo.init());
    auto block = makeBlock<double>(2, 256);
    std::vector<float> samples(256, 0.5f);
    // Records allocations, locks and system calls until stop.
    qsd::test::RealtimeScope scope;
    for (int b = 0; b < 20; ++b) {
        line.fillAndTap(block.get(), 256, true);
        line.fillWithZerosAndTap(256, true);
        double* spaces[2] = {};
        // The in-place path runs only when writeSpaces offers it.
        if (line.writeSpaces(spaces, 256)) line.takeWrittenAndTap(256);
        fifo.fillAndTap(samples.data(), 256, 0, false);
        fifo.fillAndTap(samples.data(), 256, 1, false);
        fifo.consume(256);
    }
    // clear is checked inside the scope as well.
    line.clear();
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
