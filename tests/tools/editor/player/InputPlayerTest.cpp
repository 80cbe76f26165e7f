// The player behind qsd-editor --input: it renders a file through an effect block by block in a
// loop on a thread of its own, stops when told or at a failed render, and refuses files without
// audio. Its thread meets the test's here (label threads: also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <mach/mach_time.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "InputPlayer.h"
#include "QSDProcess.h"
#include "QSDWavFile.h"

using qsd::test::writeWav;

namespace {

class RecordingTarget final : public qsd::render::RenderTarget {
public:
    OSStatus render(const float* const* input, float* const*, UInt32 frames) override {
        std::lock_guard<std::mutex> lock(mutex);
        blocks.push_back(
            {input[0][0], input[0][frames - 1], channels > 1 ? input[1][0] : 0.0f, frames, mach_absolute_time()});
        return blocks.size() == failAt ? -50 : 0;
    }
    UInt32 latencySamples() override { return 0; }
    bool takeLatencyChange() override { return false; }
    std::optional<float> meterReading() override { return std::nullopt; }

    struct Block {
        float first, last, firstRight;
        UInt32 frames;
        uint64_t hostTime;  // the host clock as the block rendered
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    size_t failAt = 0;
    int channels = 2;  // of the file played
};

class EditorInput : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return mDir / name; }
    qsd::test::TemporaryFolder mDir;
};

}  // namespace

TEST_F(EditorInput, PlayerRendersTheFileInHostSizedBlocksInALoop) {
    std::vector<float> left(1000), right(1000);
    for (int i = 0; i < 1000; ++i) left[i] = float(i), right[i] = -float(i);
    writeWav(path("ramp.wav"), {left, right}, 44100);
    std::string error;
    std::unique_ptr<qsd::editortool::InputPlayer> player = qsd::editortool::InputPlayer::load(path("ramp.wav"), error);
    ASSERT_TRUE(player) << error;
    EXPECT_EQ(player->sampleRate(), 44100);
    EXPECT_EQ(player->channelCount(), 2u);
    RecordingTarget target;
    player->start(target, 300);
    // A few blocks (7 ms each): poll, bounded.
    for (int i = 0; i < 500 && player->blocksRendered() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player->stop();
    const uint64_t rendered = player->blocksRendered();
    ASSERT_GE(rendered, 5u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(player->blocksRendered(), rendered) << "a stopped player renders nothing more";
    const std::vector<std::pair<float, float>> expected = {{0, 299}, {300, 599}, {600, 899}, {900, 199}, {200, 499}};
    for (size_t b = 0; b < expected.size(); ++b) {
        EXPECT_EQ(target.blocks[b].frames, 300u);
        EXPECT_EQ(target.blocks[b].first, expected[b].first) << b;
        EXPECT_EQ(target.blocks[b].last, expected[b].second) << b << ": the file wraps to its start";
        EXPECT_EQ(target.blocks[b].firstRight, -expected[b].first) << b;
    }
}

TEST_F(EditorInput, PlayerStopsAtAFailedRenderAndRefusesFilesWithoutAudio) {
    writeWav(path("short.wav"), {std::vector<float>(64, 0.5f)}, 48000);
    std::string error;
    auto player = qsd::editortool::InputPlayer::load(path("short.wav"), error);
    ASSERT_TRUE(player) << error;
    RecordingTarget target;
    target.failAt = 3;
    target.channels = 1;
    player->start(target, 512);
    for (int i = 0; i < 500 && player->renderStatus() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player->stop();
    EXPECT_EQ(player->renderStatus(), -50);
    EXPECT_EQ(target.blocks.size(), 3u);

    writeWav(path("empty.wav"), {std::vector<float>()}, 48000);
    EXPECT_FALSE(qsd::editortool::InputPlayer::load(path("empty.wav"), error));
    EXPECT_NE(error.find("holds no audio"), std::string::npos) << error;
    EXPECT_FALSE(qsd::editortool::InputPlayer::load(path("missing.wav"), error));
    EXPECT_NE(error.find("missing.wav"), std::string::npos) << error;
}

// A snapshot's way: on the caller's thread, without waiting, the blocks that begin before the time
// asked, each with the host clock at the time its first frame stands for; a later call carries on.
TEST_F(EditorInput, OfflineRenderingFollowsTheAudioOnAHandRunHostClock) {
    std::vector<float> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[i] = float(i);
    writeWav(path("ramp.wav"), {ramp}, 48000);
    std::string error;
    auto player = qsd::editortool::InputPlayer::load(path("ramp.wav"), error);
    ASSERT_TRUE(player) << error;
    RecordingTarget target;
    target.channels = 1;
    {
        qsd::editortool::ManualHostClock clock;
        // 0.0125 s is 600 frames: the blocks at 0 and 480 begin before it, the one at 960 does not.
        EXPECT_EQ(player->renderOffline(target, 480, 0.0125, clock), 0);
        EXPECT_EQ(target.blocks.size(), 2u);
        EXPECT_EQ(player->renderOffline(target, 480, 0.0125, clock), 0) << "nothing more is due";
        EXPECT_EQ(target.blocks.size(), 2u);
        EXPECT_EQ(player->renderOffline(target, 480, 0.03, clock), 0);
        ASSERT_EQ(target.blocks.size(), 3u);
        for (size_t b = 0; b < 3; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(target.blocks[b].first, float((b * 480) % 1000));
            EXPECT_EQ(target.blocks[b].last, float((b * 480 + 479) % 1000)) << "the file wraps to its start";
            // 480 frames at 48 kHz are 10 ms of host time apart.
            EXPECT_EQ(target.blocks[b].hostTime - target.blocks[0].hostTime, b * 10000000ull);
        }
        EXPECT_EQ(player->blocksRendered(), 3u);
    }
    EXPECT_EQ(__atomic_load_n(&QSDHostTimeManualTicks, __ATOMIC_ACQUIRE), 0u)
        << "out of scope, the clock runs by itself again";

    target.failAt = 4;
    qsd::editortool::ManualHostClock clock;
    EXPECT_EQ(player->renderOffline(target, 480, 1, clock), -50);
    EXPECT_EQ(target.blocks.size(), 4u) << "rendering stops at a failed call";
    EXPECT_EQ(player->renderOffline(target, 480, 2, clock), -50);
    EXPECT_EQ(target.blocks.size(), 4u);
}
