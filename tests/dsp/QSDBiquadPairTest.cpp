// Two channels side by side through a chain of cascades: the output and states of each cascade's
// own process to rounding, block after block, whether the chain runs paired or falls back (a design
// taken up, a crossfade, designs that differ), and NaN input cleared with the block.
#include <QSDBiquadM.h>
#include <QSDBiquadPair.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kMaxFrames = 256;

// A stereo chain: a pliable 2 kHz low-pass, then a 200 Hz shelf, then a 6 Hz high-pass of order 4.
struct Chain {
    std::unique_ptr<QSDBiquadM<double>> lowPass = std::make_unique<QSDBiquadM<double>>(2, 1, kMaxFrames, kRate, true);
    std::unique_ptr<QSDBiquadM<double>> shelf = std::make_unique<QSDBiquadM<double>>(2, 1, kMaxFrames, kRate, false);
    std::unique_ptr<QSDBiquadM<double>> highPass = std::make_unique<QSDBiquadM<double>>(2, 2, kMaxFrames, kRate, true);
    Chain() {
        lowPass->setCoefFromSpecs(2000, 0, 0, 1, kQSDBiquadLowPass);
        shelf->setCoefFromSpecs(200, 12, 0.25, 0, kQSDBiquadLowShelf);
        highPass->setCoefFromSpecs(6, 0, 0, 4, kQSDBiquadHighPass);
    }
    std::vector<QSDBiquad<double>*> side(std::uint32_t c) const {
        return {lowPass->mBiquads[c], shelf->mBiquads[c], highPass->mBiquads[c]};
    }
};

std::vector<double> tone(double f, double phase, std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.7 * std::sin(2 * M_PI * f * double(i) / kRate + phase);
    return x;
}

// Renders both channels of `paired` with processBiquadPair and of `single` cascade by cascade, in
// blocks; `between` runs on both chains before block b. Answers the largest difference seen.
double largestDifference(Chain& paired, Chain& single, const std::function<void(Chain&, int)>& between,
                         std::uint32_t block) {
    const std::size_t n = 48000 / 4;
    std::vector<double> l = tone(440, 0, n), r = tone(97, 1, n);
    std::vector<double> l2 = l, r2 = r;
    double worst = 0;
    int b = 0;
    for (std::size_t pos = 0; pos < n; pos += block, ++b) {
        const std::uint32_t m = std::uint32_t(std::min<std::size_t>(block, n - pos));
        if (between) between(paired, b), between(single, b);
        const auto left = paired.side(0), right = paired.side(1);
        qsd::processBiquadPair(left.data(), right.data(), 3, l.data() + pos, r.data() + pos, m);
        for (auto* bq : single.side(0)) bq->process(l2.data() + pos, m);
        for (auto* bq : single.side(1)) bq->process(r2.data() + pos, m);
        for (std::size_t i = pos; i < pos + m; ++i) {
            if (std::isnan(l[i]) || std::isnan(l2[i])) {
                EXPECT_EQ(std::isnan(l[i]), std::isnan(l2[i])) << i;
                continue;
            }
            worst = std::max({worst, std::fabs(l[i] - l2[i]), std::fabs(r[i] - r2[i])});
        }
    }
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < 3; ++k) {
            const QSDBiquad<double>& p = *paired.side(c)[k];
            const QSDBiquad<double>& s = *single.side(c)[k];
            // Direct-form II states of a low corner grow large: compared relative to their size.
            for (std::uint32_t i = 0; i < 2 * p.mMaxSections; ++i)
                worst = std::max(worst, std::fabs(p.mActive.mState[i] - s.mActive.mState[i]) /
                                            std::max(1.0, std::fabs(s.mActive.mState[i])));
        }
    return worst;
}

TEST(QSDBiquadPair, BothChannelsComeOutAsEachCascadeOnItsOwnWouldGiveThem) {
    struct Case {
        const char* name;
        std::uint32_t block;
        std::function<void(Chain&, int)> between;
    } cases[] = {
        {"settled designs, 256-frame blocks", 256, nullptr},
        {"settled designs, 7-frame blocks", 7, nullptr},
        {"a new low-pass design crossfades in", 64,
         [](Chain& c, int b) {
             if (b == 10) c.lowPass->setCoefFromSpecs(900, 0, 0, 1, kQSDBiquadLowPass);
         }},
        {"the right channel designed apart", 64,
         [](Chain& c, int b) {
             if (b == 5) c.shelf->mBiquads[1]->setCoefFromSpecs(300, 6, 0.25, 0, kQSDBiquadLowShelf);
         }},
    };
    for (const Case& k : cases) {
        Chain paired, single;
        EXPECT_LT(largestDifference(paired, single, k.between, k.block), 1e-9) << k.name;
    }
}

TEST(QSDBiquadPair, ANaNInBothChannelsIsGoneFromTheStatesAfterItsBlock) {
    Chain chain;
    const auto left = chain.side(0), right = chain.side(1);
    for (int b = 0; b < 3; ++b) {  // designs taken up, states filled, then the NaN block
        std::vector<double> l = tone(440, 0, 64), r = tone(97, 1, 64);
        if (b == 2) l.assign(64, NAN), r.assign(64, NAN);
        qsd::processBiquadPair(left.data(), right.data(), 3, l.data(), r.data(), 64);
    }
    std::vector<double> l(64, 0.0), r(64, 0.0);
    qsd::processBiquadPair(left.data(), right.data(), 3, l.data(), r.data(), 64);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(l[i], 0.0) << i;
        EXPECT_EQ(r[i], 0.0) << i;
    }
}

TEST(QSDBiquadPair, PairedBlocksStayOffTheAllocatorLocksAndSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    Chain chain;
    std::vector<double> l = tone(440, 0, kMaxFrames), r = tone(97, 1, kMaxFrames);
    const auto left = chain.side(0), right = chain.side(1);
    qsd::processBiquadPair(left.data(), right.data(), 3, l.data(), r.data(), kMaxFrames);  // designs taken up
    qsd::test::RealtimeScope scope;
    qsd::processBiquadPair(left.data(), right.data(), 3, l.data(), r.data(), kMaxFrames);
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
