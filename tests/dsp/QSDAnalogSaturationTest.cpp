// The saturation colour's stereo pair runs as one chain that holds its filters' states: a reset
// clears them as it clears a fresh saturator's, and the per-channel runs find them where the pair
// left them (and the pair where they left them).
#include <QSDAnalogSaturation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kBlock = 16;
constexpr double kRate = 48000;
constexpr std::size_t kSilence = ~std::size_t(0);

// Two different channels, loud enough to reach the residual table's bend.
void fill(double* x0, double* x1, std::size_t block) {
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        const double t = double(block * kBlock + i) / kRate;
        x0[i] = 1.5 * std::sin(2 * M_PI * 110 * t) + 0.4 * std::sin(2 * M_PI * 3100 * t);
        x1[i] = 0.9 * std::sin(2 * M_PI * 70 * t + 1) + 0.2;
    }
}

struct Stereo {
    QSDAnalogSaturation saturation{kBlock, kRate, 2};
    std::vector<double> x0 = std::vector<double>(kBlock), x1 = x0, s0 = x0, s1 = x0;

    // One block through the pair (or each channel on its own), at a steady amount; or, with no
    // block, a block of silence.
    void run(std::size_t block, double amount, bool apart) {
        if (block == kSilence) {
            std::fill(x0.begin(), x0.end(), 0.0);
            std::fill(x1.begin(), x1.end(), 0.0);
        } else {
            fill(x0.data(), x1.data(), block);
        }
        if (apart) {
            saturation.saturate(0, x0.data(), s0.data(), &amount, false, kBlock);
            saturation.saturate(1, x1.data(), s1.data(), &amount, false, kBlock);
        } else {
            saturation.saturatePair(x0.data(), x1.data(), s0.data(), s1.data(), &amount, false, kBlock);
        }
    }
};

double amountOf(std::size_t block) { return block % 40 < 30 ? 0.5 : 0.0; }  // 0: the residual left out

TEST(AnalogSaturation, AResetPairCarriesOnAsAFreshOne) {
    const std::size_t resetAt = 100;
    Stereo reset, fresh;
    // The first block settles the filters' designs, gliding from a pass-through: in silence, so the
    // states stay 0.
    fresh.run(kSilence, 0.0, false);
    for (std::size_t block = 0; block < resetAt; ++block) reset.run(block, amountOf(block), false);
    reset.saturation.reset();
    std::size_t firstDifference = 0;
    for (std::size_t block = resetAt; block < resetAt + 100 && firstDifference == 0; ++block) {
        reset.run(block, amountOf(block), false);
        fresh.run(block, amountOf(block), false);
        if (reset.x0 != fresh.x0 || reset.x1 != fresh.x1) firstDifference = block;
    }
    EXPECT_EQ(firstDifference, 0u);
}

TEST(AnalogSaturation, PairAndChannelRunsHandEachOtherTheFilterStates) {
    // Blocks 60 to 69 and 130 to 134 run each channel on its own, the others the pair; the
    // reference runs each channel on its own throughout (its sums rounded in another order).
    auto apart = [](std::size_t block) { return (block >= 60 && block < 70) || (block >= 130 && block < 135); };
    Stereo mixed, channels;
    double worst = 0;
    for (std::size_t block = 0; block < 200; ++block) {
        mixed.run(block, amountOf(block), apart(block));
        channels.run(block, amountOf(block), true);
        for (std::uint32_t i = 0; i < kBlock; ++i)
            worst = std::max({worst, std::fabs(mixed.x0[i] - channels.x0[i]), std::fabs(mixed.x1[i] - channels.x1[i])});
    }
    EXPECT_LT(worst, 1e-9);
}

}  // namespace
