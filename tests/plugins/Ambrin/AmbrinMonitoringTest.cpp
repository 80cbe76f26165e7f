// The monitoring switches measured on the processor (Amount 0, so the feed leaves the channels as
// they are): what each set does to a stereo block, and the 150 ms crossfades between sets.
#include <gtest/gtest.h>

#include <cmath>

#include "AmbrinProcessor.h"

namespace {

using namespace ambrin::test;

constexpr double kFs = 44100;
constexpr size_t kFade = 6615;  // 150 ms at 44.1 kHz
// The first blocks fade from all switches off to the set ones; changes start after this.
constexpr size_t kSettled = 16 * 512;

// Amount 0: the feed leaves the channels as they are.
struct PlainProcessor : Processor {
    PlainProcessor() : Processor(kFs) { values[P::kAmount] = 0; }
};

TEST(AmbrinMonitoring, EachSetOfSwitchesMapsTheChannels) {
    struct Case {
        const char* name;
        float flip, polarity, mono, dim;
        double ll, lr, rl, rr;  // left = ll L + lr R, right = rl L + rr R
    } cases[] = {
        {"none", 0, 0, 0, 0, 1, 0, 0, 1},
        {"flip", 1, 0, 0, 0, 0, 1, 1, 0},
        {"polarity", 0, 1, 0, 0, 1, 0, 0, -1},
        {"mono", 0, 0, 1, 0, 0.5, 0.5, 0.5, 0.5},
        {"mono + flip = mono", 1, 0, 1, 0, 0.5, 0.5, 0.5, 0.5},
        {"polarity + mono = (L - R)/2", 0, 1, 1, 0, 0.5, -0.5, 0.5, -0.5},
        {"flip + polarity", 1, 1, 0, 0, 0, 1, -1, 0},
        {"dim", 0, 0, 0, 1, 0.1, 0, 0, 0.1},
        {"all", 1, 1, 1, 1, -0.05, 0.05, -0.05, 0.05},
    };
    const Stereo in{noise(16384, 3), noise(16384, 4)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainProcessor p;
        p.values[P::kFlipLR] = c.flip;
        p.values[P::kPolarity] = c.polarity;
        p.values[P::kMono] = c.mono;
        p.values[P::kDim] = c.dim;
        const Stereo out = p.render(in);
        // After the first block's fade from all switches off.
        for (size_t i = kFade + 512; i < in[0].size(); ++i) {
            ASSERT_NEAR(out[0][i], c.ll * in[0][i] + c.lr * in[1][i], 1e-5) << i;
            ASSERT_NEAR(out[1][i], c.rl * in[0][i] + c.rr * in[1][i], 1e-5) << i;
        }
    }
}

// Constant input 1 on both channels, so the output is the crossfade gain itself.
Stereo ones(size_t frames) { return Stereo{std::vector<float>(frames, 1.0f), std::vector<float>(frames, 1.0f)}; }

TEST(AmbrinMonitoring, DimFadesToATenthOver150ms) {
    PlainProcessor p;
    const size_t start = kSettled;
    const Stereo in = ones(start + kFade + 1024);
    Stereo out;
    p.render(in, out, 0, start);
    EXPECT_NEAR(out[0][start - 1], 1.0, 1e-6);
    p.values[P::kDim] = 1;
    p.render(in, out, start, kFade + 1024);
    for (size_t i = start; i < start + kFade; ++i) ASSERT_LE(out[0][i], out[0][i - 1] + 1e-7) << "falls steadily " << i;
    EXPECT_LT(out[0][start + 100], 1.0);
    EXPECT_NEAR(out[0][start + kFade / 2], 0.55, 0.01) << "halfway in the middle";
    EXPECT_GT(out[0][start + kFade - 441], 0.1 + 1e-4) << "still fading 10 ms before the end";
    for (size_t i = start + kFade - 1; i < out[0].size(); ++i) ASSERT_NEAR(out[1][i], 0.1, 1e-6) << i;
}

TEST(AmbrinMonitoring, TwoChangesInOneBlockMakeOneCrossfade) {
    PlainProcessor p;
    const size_t start = kSettled;
    const Stereo in = ones(start + 2 * kFade);
    Stereo out;
    p.render(in, out, 0, start);
    p.values[P::kDim] = 1;
    p.values[P::kPolarity] = 1;  // right: 1 -> -0.1 in one fade
    p.render(in, out, start, 2 * kFade);
    EXPECT_GT(out[1][start + kFade - 2], -0.1);
    for (size_t i = start + kFade - 1; i < out[1].size(); ++i) ASSERT_NEAR(out[1][i], -0.1, 1e-6);
    EXPECT_FALSE(p.dsp.monitoring().fading());
}

TEST(AmbrinMonitoring, ChangeDuringACrossfadeFollowsRightAfterIt) {
    PlainProcessor p;
    const size_t start = kSettled;
    const Stereo in = ones(start + 3 * kFade);
    Stereo out;
    p.render(in, out, 0, start);
    p.values[P::kDim] = 1;
    p.render(in, out, start, 2048);  // the dim fade is under way
    p.values[P::kPolarity] = 1;
    p.render(in, out, start + 2048, 3 * kFade - 2048);
    // The first fade ends on its own schedule at 0.1; the second starts with the next block.
    const size_t firstEnd = start + kFade;
    EXPECT_NEAR(out[1][firstEnd - 1], 0.1, 1e-6);
    const size_t secondStart = (firstEnd + 511) / 512 * 512;
    for (size_t i = firstEnd; i < secondStart; ++i) ASSERT_NEAR(out[1][i], 0.1, 1e-6) << i;
    EXPECT_LT(out[1][secondStart + 10], 0.1);
    EXPECT_GT(out[1][secondStart + kFade - 2], -0.1);
    for (size_t i = secondStart + kFade; i < out[1].size(); ++i) ASSERT_NEAR(out[1][i], -0.1, 1e-6) << i;
    EXPECT_NEAR(out[0][out[0].size() - 1], 0.1, 1e-6);
}

}  // namespace
