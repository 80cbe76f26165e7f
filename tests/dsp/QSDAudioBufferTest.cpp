/*
 * These tests cover QSDAudioBuffer's planar channel storage: alloc and clear on owning buffers,
 * views over arrays the test holds, fill converting between float and double under a channel-count
 * rule, and copyFromABL turning host buffer lists into planes. A buffer is built with a channel
 * count and is then either alloc'd to own its frames or pointed at foreign arrays. Results are
 * read straight from mData[c][k]. Other tests check the assertion messages that guard copyFromABL
 * and that the block operations stay off the allocator, locks and system calls.
 */
#include <QSDAudioBuffer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

// The capacity of every owning buffer and the largest block tested; copyFromABL must refuse one
// frame more.
constexpr std::uint32_t kMaxFrames = 256;

// The host's buffer list: the AudioBufferList layout with room for four buffers.
struct HostBuffer {
    std::uint32_t mNumberChannels;
    // For an interleaved buffer this counts every channel: sizeof(float) * channels * frames.
    std::uint32_t mDataByteSize;
    void* mData;
};
// Four buffers cover the widest layout tested, four planar channels.
struct HostBufferList {
    std::uint32_t mNumberBuffers;
    HostBuffer mBuffers[4];
};

// Builds the buffer and then allocs it, which gives it frames of its own.
template <typename T>
std::unique_ptr<QSDAudioBuffer<T>> owning(std::uint32_t channels, std::uint32_t frames = kMaxFrames) {
    auto b = std::make_unique<QSDAudioBuffer<T>>(channels);
    b->alloc(frames);
    return b;
}

// Sample k of channel c of a recognisable test signal.
double signal(std::uint32_t c, std::uint32_t k) { return 0.001 * k + 0.25 * c + 0.1; }

// Writes every channel over its full capacity; channels differ by 0.25 and frames by 0.001, so
// channel 1 frame 10 holds 0.36, and a sample taken from the wrong channel or frame shows up.
template <typename T>
void writeSignal(QSDAudioBuffer<T>& b) {
    for (std::uint32_t c = 0; c < b.mNumCh; ++c)
        for (std::uint32_t k = 0; k < b.mMaxFrames; ++k) b.mData[c][k] = T(signal(c, k));
}

TEST(AudioBuffer, AllocGivesZeroedChannelsAndClearZeroesThemAgain) {
    auto b = owning<double>(3, 100);
    EXPECT_EQ(b->mNumCh, 3u);
    EXPECT_EQ(b->mMaxFrames, 100u);
    for (std::uint32_t c = 0; c < 3; ++c)
        for (std::uint32_t k = 0; k < 100; ++k) ASSERT_EQ(b->mData[c][k], 0.0);
    // The buffer is filled with nonzero values first, so clear must really overwrite them.
    writeSignal(*b);
    b->clear();
    for (std::uint32_t c = 0; c < 3; ++c)
        for (std::uint32_t k = 0; k < 100; ++k) ASSERT_EQ(b->mData[c][k], 0.0);
}

// A view points at someone else's arrays: clear leaves them, dealloc frees only the pointer array
// (the sanitizer build reports it if dealloc freed the foreign arrays).
TEST(AudioBuffer, ViewNeitherClearsNorFreesForeignArrays) {
    std::vector<float> left(64, 0.5f), right(64, -0.5f);
    auto view = std::make_unique<QSDAudioBuffer<float>>(2);
    view->mData[0] = left.data();
    view->mData[1] = right.data();
    view->clear();
    EXPECT_EQ(left[10], 0.5f);
    EXPECT_EQ(right[63], -0.5f);
    // The view is freed and destroyed while the vectors live on; afterwards they must still be
    // usable.
    view->dealloc();
    view.reset();
    left[0] = 1.0f;  // still ours
    // left[0] is now 1.0 and right[0] still -0.5, so the sum is 0.5 only if neither array was
    // touched.
    EXPECT_EQ(left[0] + right[0], 0.5f);
}

struct FillCase {
    std::uint32_t sourceChannels, destinationChannels;
    std::vector<int> expectedSource;  // per destination channel: the source channel, or -1 (untouched)
};

class AudioBufferFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(AudioBufferFill, FollowsTheChannelRuleInBothDirections) {
    const FillCase& fc = GetParam();
    // The marker lies outside the signal's range, so any stray write is seen.
    const float untouched = -99.0f;
    // A single frame, an odd partial block, and full capacity.
    for (std::uint32_t n : {1u, 37u, kMaxFrames}) {
        // float -> double
        auto src = owning<float>(fc.sourceChannels);
        writeSignal(*src);
        auto dst = owning<double>(fc.destinationChannels);
        for (std::uint32_t c = 0; c < dst->mNumCh; ++c)
            for (std::uint32_t k = 0; k < kMaxFrames; ++k) dst->mData[c][k] = untouched;
        dst->fill(*src, n);
        // double -> float, back again
        auto back = owning<float>(fc.destinationChannels);
        // The pointer overload of fill must follow the same channel rule.
        back->fill(dst.get(), n);  // the pointer form
        for (std::uint32_t c = 0; c < fc.destinationChannels; ++c) {
            const int s = fc.expectedSource[c];
            for (std::uint32_t k = 0; k < n; ++k) {
                // The source held floats, so the expected value is the signal rounded to float and
                // then widened exactly.
                const double expected = s < 0 ? untouched : double(float(signal(s, k)));
                ASSERT_EQ(dst->mData[c][k], expected) << "channel " << c << " frame " << k << " n " << n;
                ASSERT_EQ(back->mData[c][k], float(expected));
            }
            // Only the first frame past a short block is checked for an unwanted write.
            if (n < kMaxFrames) {
                ASSERT_EQ(dst->mData[c][n], untouched) << "frames past n are not written";
            }
        }
    }
}

// For example, {1, 2} copies the mono source into both channels, {3, 2} drops source channel 2,
// and {2, 3} leaves destination channel 2 at -99.
INSTANTIATE_TEST_SUITE_P(ChannelRules, AudioBufferFill,
                         ::testing::Values(FillCase{2, 2, {0, 1}},        // equal counts
                                           FillCase{1, 2, {0, 0}},        // mono duplicated
                                           FillCase{2, 1, {0}},           // first channel only
                                           FillCase{3, 2, {0, 1}},        // common channels
                                           FillCase{2, 3, {0, 1, -1}}));  // extra channel untouched

// 0.1 has no exact float, and 1 + 1e-9 rounds to 1.0f because floats near 1 are spaced about
// 1.2e-7 apart.
TEST(AudioBuffer, FillConvertsDoubleToNearestFloat) {
    auto src = owning<double>(1, 4);
    src->mData[0][0] = 0.1;
    src->mData[0][1] = -1e-3;
    src->mData[0][2] = 1.0 + 1e-9;
    src->mData[0][3] = 3.0;
    auto dst = owning<float>(1, 4);
    dst->fill(*src, 4);
    EXPECT_EQ(dst->mData[0][0], 0.1f);
    EXPECT_EQ(dst->mData[0][1], -1e-3f);
    EXPECT_EQ(dst->mData[0][2], 1.0f);
    EXPECT_EQ(dst->mData[0][3], 3.0f);
}

TEST(AudioBuffer, FillConvertsTheSameOnShortAndLongBlocks) {
    // Short blocks convert inline, long ones through the library: both must give every value the
    // cast gives (special values included) and leave the frames after n untouched.
    const double specials[] = {0.1, -0.0, 1e-40, -1e-310, 3.4028235e38, 1e39, -INFINITY, NAN, 0.5 + 1e-12};
    // Block sizes on both sides of 64, plus one block that reaches the specials and the sine.
    for (std::uint32_t n : {1u, 63u, 64u, 65u, 200u}) {
        SCOPED_TRACE(::testing::Message() << n << " frames");
        auto wide = owning<double>(1, 201);
        auto narrow = owning<float>(1, 201);
        for (std::uint32_t i = 0; i < 201; ++i) {
            // The first nine frames take the specials; the rest get a sine of amplitude 1000.
            wide->mData[0][i] = i < 9 ? specials[i] : std::sin(0.37 * i) * 1e3;
            narrow->mData[0][i] = -7.0f;
        }
        narrow->fill(*wide, n);
        for (std::uint32_t i = 0; i < 201; ++i) {
            // memcmp compares the bits, so NaN must match NaN and -0.0 must stay distinct from
            // 0.0, which == would not check.
            const float expected = i < n ? static_cast<float>(wide->mData[0][i]) : -7.0f;
            EXPECT_EQ(std::memcmp(&narrow->mData[0][i], &expected, sizeof(float)), 0) << "to float, frame " << i;
        }
        auto back = owning<double>(1, 201);
        // Frame n is marked so that the widening pass can be seen to stop at n; 201 frames keep
        // index 200 valid.
        back->mData[0][n] = -9.0;
        back->fill(*narrow, n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const double expected = static_cast<double>(narrow->mData[0][i]);
            EXPECT_EQ(std::memcmp(&back->mData[0][i], &expected, sizeof(double)), 0) << "to double, frame " << i;
        }
        EXPECT_EQ(back->mData[0][n], -9.0);
    }
}

// ---- copyFromABL ----

struct HostLayout {
    std::uint32_t channels;
    bool interleaved;
};

class AudioBufferFromHost : public ::testing::TestWithParam<HostLayout> {};

TEST_P(AudioBufferFromHost, CopiesEveryLayoutIntoPlanes) {
    const HostLayout layout = GetParam();
    for (std::uint32_t n : {1u, 3u, 100u, kMaxFrames}) {
        const std::uint32_t ch = layout.channels;
        std::vector<float> interleaved(ch * n);
        std::vector<std::vector<float>> planes(ch, std::vector<float>(n));
        for (std::uint32_t k = 0; k < n; ++k)
            for (std::uint32_t c = 0; c < ch; ++c) interleaved[k * ch + c] = planes[c][k] = float(signal(c, k));
        HostBufferList list{};
        if (layout.interleaved) {
            list.mNumberBuffers = 1;
            // Interleaved: a single buffer carries all channels, and its byte size covers every
            // frame of every channel.
            list.mBuffers[0] = {ch, std::uint32_t(sizeof(float) * ch * n), interleaved.data()};
        } else {
            // Planar: one mono buffer per channel.
            list.mNumberBuffers = ch;
            for (std::uint32_t c = 0; c < ch; ++c)
                list.mBuffers[c] = {1, std::uint32_t(sizeof(float) * n), planes[c].data()};
        }
        auto b = owning<float>(ch);
        b->copyFromABL(&list, n);
        for (std::uint32_t c = 0; c < ch; ++c)
            for (std::uint32_t k = 0; k < n; ++k)
                ASSERT_EQ(b->mData[c][k], float(signal(c, k))) << "channel " << c << " frame " << k << " n " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AudioBufferFromHost,
                         ::testing::Values(HostLayout{1, true}, HostLayout{2, true}, HostLayout{2, false},
                                           HostLayout{4, true}, HostLayout{4, false}));

TEST(AudioBufferDeath, CopyFromHostChecksTheContract) {
    // The threadsafe style runs each death check in a fresh child process; each regex matches the
    // function, the header and the failed condition.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<float> data(2 * kMaxFrames);
    HostBufferList stereo{};
    stereo.mNumberBuffers = 1;
    stereo.mBuffers[0] = {2, std::uint32_t(sizeof(float) * data.size()), data.data()};

    // A view fails the first check even though the list matches.
    auto view = std::make_unique<QSDAudioBuffer<float>>(2);
    view->mData[0] = data.data();
    view->mData[1] = data.data() + kMaxFrames;
    // The view was never alloc'd, so it fails on mMaxFrames > 0 before the list is looked at.
    EXPECT_DEATH(view->copyFromABL(&stereo, 16), "copyFromABL \\(.*QSDAudioBuffer\\.h:[0-9]+\\): mMaxFrames > 0");

    // A mono buffer given a stereo interleaved list fails on the channel count of buffer 0.
    auto mono = owning<float>(1);
    EXPECT_DEATH(mono->copyFromABL(&stereo, 16),
                 "copyFromABL.*QSDAudioBuffer\\.h.*audioBufferList->mBuffers\\[0\\]\\.mNumberChannels == mNumCh");

    HostBufferList mixed{};
    mixed.mNumberBuffers = 2;
    mixed.mBuffers[0] = {1, std::uint32_t(sizeof(float) * kMaxFrames), data.data()};
    mixed.mBuffers[1] = {2, std::uint32_t(sizeof(float) * kMaxFrames), data.data()};
    auto two = owning<float>(2);
    // The buffer count matches two channels, so the check reaches the per-buffer one and fails on
    // the stereo second buffer.
    EXPECT_DEATH(two->copyFromABL(&mixed, 16), "audioBufferList->mBuffers\\[ch\\]\\.mNumberChannels == 1");
    auto three = owning<float>(3);
    // Three channels against two buffers fails earlier, on the buffer count.
    EXPECT_DEATH(three->copyFromABL(&mixed, 16), "audioBufferList->mNumberBuffers == mNumCh");
    // One frame over capacity.
    EXPECT_DEATH(two->copyFromABL(&stereo, kMaxFrames + 1), "n <= mMaxFrames");
}

TEST(AudioBufferRealtime, BlockOperationsNeitherAllocateNorLockNorCallTheSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    std::vector<float> interleaved(2 * kMaxFrames, 0.25f);
    HostBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {2, std::uint32_t(sizeof(float) * interleaved.size()), interleaved.data()};
    // The buffers are made before the scope opens, so the allocations done by alloc fall outside
    // what is checked.
    auto in = owning<float>(2);
    auto wide = owning<double>(2);
    qsd::test::RealtimeScope scope;
    in->copyFromABL(&list, kMaxFrames);
    wide->fill(*in, kMaxFrames);
    in->fill(*wide, kMaxFrames);
    wide->clear();
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
