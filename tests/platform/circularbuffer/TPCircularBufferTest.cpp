#include <QSDRealtimeChecker.h>
#include <TPCircularBuffer.h>
#include <TPCircularBufferFaults.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

class Ring : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TPCircularBufferInit(&ring, 1000)); }
    void TearDown() override { TPCircularBufferCleanup(&ring); }

    void produceFloats(const std::vector<float>& values) {
        const uint32_t bytes = static_cast<uint32_t>(values.size() * sizeof(float));
        ASSERT_TRUE(TPCircularBufferProduceBytes(&ring, values.data(), bytes));
    }
    void consumeFloats(size_t count) { TPCircularBufferConsume(&ring, static_cast<uint32_t>(count * sizeof(float))); }

    TPCircularBuffer ring;
};

TEST_F(Ring, LengthIsRoundedUpToWholePages) {
    const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(ring.length, page);
    TPCircularBuffer bigger;
    ASSERT_TRUE(TPCircularBufferInit(&bigger, page + 1));
    EXPECT_EQ(bigger.length, 2 * page);
    TPCircularBufferCleanup(&bigger);
}

TEST_F(Ring, HeadAndTailReportFreeAndHeldBytes) {
    uint32_t available = 0;
    EXPECT_EQ(TPCircularBufferTail(&ring, &available), nullptr);
    EXPECT_EQ(available, 0u);
    ASSERT_NE(TPCircularBufferHead(&ring, &available), nullptr);
    EXPECT_EQ(available, ring.length);

    TPCircularBufferProduce(&ring, 100);
    ASSERT_NE(TPCircularBufferTail(&ring, &available), nullptr);
    EXPECT_EQ(available, 100u);
    TPCircularBufferHead(&ring, &available);
    EXPECT_EQ(available, ring.length - 100);

    TPCircularBufferConsume(&ring, 40);
    TPCircularBufferTail(&ring, &available);
    EXPECT_EQ(available, 60u);

    TPCircularBufferProduce(&ring, ring.length - 60);
    EXPECT_EQ(TPCircularBufferHead(&ring, &available), nullptr) << "a full ring has no head";
    EXPECT_EQ(available, 0u);
    EXPECT_FALSE(TPCircularBufferProduceBytes(&ring, "x", 1));

    TPCircularBufferClear(&ring);
    EXPECT_EQ(TPCircularBufferTail(&ring, &available), nullptr);
    EXPECT_EQ(ring.fillCount.load(), 0);
}

// Data written across the physical end of the ring reads back as one contiguous array, and the
// free space is contiguous across the end too.
TEST_F(Ring, HeldDataAndFreeSpaceAreContiguousAcrossTheEnd) {
    const size_t capacity = ring.length / sizeof(float);
    // Move head and tail to 10 floats before the physical end.
    produceFloats(std::vector<float>(capacity - 10, 0.0f));
    consumeFloats(capacity - 10);

    uint32_t space = 0;
    auto* head = static_cast<float*>(TPCircularBufferHead(&ring, &space));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(space, ring.length);
    std::vector<float> block(50);
    std::iota(block.begin(), block.end(), 1.0f);
    std::memcpy(head, block.data(), block.size() * sizeof(float));  // 40 floats land past the end
    TPCircularBufferProduce(&ring, static_cast<uint32_t>(block.size() * sizeof(float)));

    uint32_t held = 0;
    auto* tail = static_cast<const float*>(TPCircularBufferTail(&ring, &held));
    ASSERT_NE(tail, nullptr);
    ASSERT_EQ(held, 50 * sizeof(float));
    EXPECT_EQ(std::vector<float>(tail, tail + 50), block);
    // Those 40 floats sit physically at the start of the ring.
    EXPECT_EQ(static_cast<const float*>(ring.buffer)[0], 11.0f);
    EXPECT_EQ(static_cast<const float*>(ring.buffer)[39], 50.0f);

    // One element past the held data is mapped (a free slot while the ring is not full).
    volatile float pastEnd = tail[50];
    (void)pastEnd;
}

// Long runs of blocks of awkward sizes keep the data in order through many wraps.
TEST_F(Ring, StreamSurvivesManyWraps) {
    float next = 0.0f, expected = 0.0f;
    for (int round = 0; round < 500; ++round) {
        const size_t n = 37 + static_cast<size_t>(round % 5) * 61;
        std::vector<float> block(n);
        for (float& v : block) v = next++;
        produceFloats(block);
        uint32_t held = 0;
        auto* tail = static_cast<const float*>(TPCircularBufferTail(&ring, &held));
        ASSERT_NE(tail, nullptr);
        const size_t take = held / sizeof(float) - (round % 3);  // leave a little behind now and then
        for (size_t i = 0; i < take; ++i) ASSERT_EQ(tail[i], expected++) << "round " << round;
        consumeFloats(take);
    }
}

// When the ring is full and amounts are whole elements, one element past the held data is still
// mapped and aliases the oldest held element.
TEST_F(Ring, ElementPastAFullRingAliasesTheOldest) {
    const size_t capacity = ring.length / sizeof(double);
    produceFloats(std::vector<float>(6, 0.0f));  // move the tail off zero by three doubles
    consumeFloats(6);
    std::vector<double> values(capacity);
    std::iota(values.begin(), values.end(), 0.0);
    ASSERT_TRUE(TPCircularBufferProduceBytes(&ring, values.data(), ring.length));
    uint32_t held = 0;
    auto* tail = static_cast<const double*>(TPCircularBufferTail(&ring, &held));
    ASSERT_EQ(held, ring.length);
    EXPECT_EQ(tail[capacity - 1], values.back());
    EXPECT_EQ(tail[capacity], values.front());
}

// The render thread's operations allocate nothing, take no lock and make no system call.
TEST_F(Ring, RenderSideOperationsAreRealtimeSafe) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    float block[64] = {};
    qsd::test::RealtimeScope scope;
    for (int i = 0; i < 100; ++i) {
        TPCircularBufferProduceBytes(&ring, block, sizeof block);
        uint32_t held = 0;
        TPCircularBufferTail(&ring, &held);
        TPCircularBufferConsume(&ring, held / 2);
    }
    TPCircularBufferClear(&ring);
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

TEST(RingLifecycle, CleanupIsSafeOnANeverInitialisedRingAndTwice) {
    TPCircularBuffer ring{};
    TPCircularBufferCleanup(&ring);
    uint32_t available = 1;
    EXPECT_EQ(TPCircularBufferHead(&ring, &available), nullptr) << "an uninitialised ring has no room";
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(TPCircularBufferTail(&ring, &available), nullptr);
    TPCircularBufferClear(&ring);

    ASSERT_TRUE(TPCircularBufferInit(&ring, 4096));
    TPCircularBufferProduce(&ring, 8);
    TPCircularBufferCleanup(&ring);
    TPCircularBufferCleanup(&ring);
    EXPECT_EQ(ring.buffer, nullptr);
    EXPECT_EQ(ring.length, 0u);
    EXPECT_EQ(ring.fillCount.load(), 0);
}

TEST(RingLifecycle, InitRefusesRingsAboveTheLimitWithoutSideEffects) {
    TPCircularBuffer ring{};
    EXPECT_FALSE(TPCircularBufferInit(&ring, 0xFFFFFFFFu));
    EXPECT_EQ(ring.buffer, nullptr);
    EXPECT_EQ(ring.length, 0u);
    TPCircularBufferCleanup(&ring);
}

TEST(RingLifecycle, AFreshRingHoldsZeros) {
    TPCircularBuffer ring{};
    ASSERT_TRUE(TPCircularBufferInit(&ring, 1));
    const auto* bytes = static_cast<const unsigned char*>(ring.buffer);
    EXPECT_TRUE(std::all_of(bytes, bytes + 2 * ring.length, [](unsigned char b) { return b == 0; }));
    TPCircularBufferCleanup(&ring);
}

TEST(RingFaults, TheArmedInitFailsOnceLeavingTheRingUninitialised) {
    TPCircularBuffer rings[4]{};
    const uint32_t before = qsd::test::ringInitCount();
    qsd::test::failRingInitAt(3);
    bool ok[4];
    for (int i = 0; i < 4; ++i) ok[i] = TPCircularBufferInit(&rings[i], 1000);
    EXPECT_TRUE(ok[0] && ok[1] && !ok[2] && ok[3]);
    EXPECT_EQ(rings[2].buffer, nullptr);
    EXPECT_EQ(rings[2].length, 0u);
    EXPECT_EQ(qsd::test::ringInitCount() - before, 4u);
    for (auto& r : rings) TPCircularBufferCleanup(&r);

    qsd::test::failRingInitAt(1);
    qsd::test::failRingInitAt(0);  // disarmed before it fired
    TPCircularBuffer ring{};
    EXPECT_TRUE(TPCircularBufferInit(&ring, 1000));
    TPCircularBufferCleanup(&ring);
}

using RingDeathTest = Ring;

TEST_F(RingDeathTest, ProducingMoreThanTheFreeSpaceStops) {
    TPCircularBufferProduce(&ring, ring.length - 4);
    EXPECT_DEATH(TPCircularBufferProduce(&ring, 8),
                 "TPCircularBufferProduce.*TPCircularBuffer.h:[0-9]+.*buffer->fillCount <= buffer->length");
}

TEST_F(RingDeathTest, ConsumingMoreThanHeldStops) {
    TPCircularBufferProduce(&ring, 4);
    EXPECT_DEATH(TPCircularBufferConsume(&ring, 8),
                 "TPCircularBufferConsume.*TPCircularBuffer.h:[0-9]+.*buffer->fillCount >= 0");
}

}  // namespace
