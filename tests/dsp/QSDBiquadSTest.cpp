#include <QSDBiquadS.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

constexpr std::uint32_t kBlock = 512;

// Runs `samples` through a cascade in blocks of kBlock on channel 0 (and a copy on channel 1).
std::vector<double> run(QSDBiquadS<double>& f, const std::vector<double>& samples) {
    auto b = QSDAudioBuffer<double>::makeOwning(2, kBlock);
    std::vector<double> out(samples.size());
    for (std::size_t pos = 0; pos < samples.size(); pos += kBlock) {
        const std::uint32_t n = std::uint32_t(std::min<std::size_t>(kBlock, samples.size() - pos));
        for (std::uint32_t i = 0; i < n; ++i) b->mData[0][i] = b->mData[1][i] = samples[pos + i];
        f.process(b.get(), n);
        for (std::uint32_t i = 0; i < n; ++i) out[pos + i] = b->mData[0][i];
    }
    return out;
}

std::vector<double> impulse(std::size_t n) {
    std::vector<double> x(n, 0.0);
    x[0] = 1.0;
    return x;
}

// The settled impulse response of a specification (the first block takes it at once).
std::vector<double> impulseResponse(double fs, double hz, double gain, double q, double order, int type,
                                    std::size_t n = 16384) {
    QSDBiquadS<double> f(8, 2, kBlock, fs);
    f.setFromSpecs(hz, gain, q, order, type);
    return run(f, impulse(n));
}

double levelDB(const std::vector<double>& h, double hz, double fs) {
    std::complex<double> sum = 0;
    for (std::size_t k = 0; k < h.size(); ++k) sum += h[k] * std::polar(1.0, -2 * M_PI * hz / fs * double(k));
    return 20 * std::log10(std::abs(sum));
}

// Butterworth of order N after the bilinear transform: |H|^2 = 1 / (1 + (tan(pi f/fs) / tan(pi fc/fs))^(±2N)).
double butterworthDB(double hz, double fc, double fs, int order, bool high) {
    const double ratio = std::tan(M_PI * hz / fs) / std::tan(M_PI * fc / fs);
    return -10 * std::log10(1 + std::pow(high ? 1 / ratio : ratio, 2 * order));
}

TEST(BiquadS, IntegerOrdersAreButterworthResponses) {
    const double fs = 48000;
    struct Case {
        int type;
        double fc;
        int order;
    };
    for (Case c :
         {Case{kQSDBiquadSLowPass, 1000, 4}, Case{kQSDBiquadSLowPass, 300, 1}, Case{kQSDBiquadSLowPass, 5000, 7},
          Case{kQSDBiquadSHighPass, 1000, 4}, Case{kQSDBiquadSHighPass, 200, 3}, Case{kQSDBiquadSLowPass, 2000, 16}}) {
        const bool high = c.type == kQSDBiquadSHighPass;
        const auto h = impulseResponse(fs, c.fc, 0, 0, c.order, c.type);
        for (double hz : {c.fc / 4, c.fc / 2, c.fc, c.fc * 1.5, c.fc * 2}) {
            const double expected = butterworthDB(hz, c.fc, fs, c.order, high);
            if (expected < -90) continue;
            EXPECT_NEAR(levelDB(h, hz, fs), expected, 0.01)
                << "type " << c.type << " fc " << c.fc << " order " << c.order << " at " << hz;
        }
    }
}

TEST(BiquadS, PeakingSectionBoostsByItsGainAtItsFrequency) {
    const double fs = 48000;
    for (double gain : {3.0, 6.0, 18.0}) {
        const auto h = impulseResponse(fs, 1000, gain, 2.0, 2, kQSDBiquadSPeaking);
        EXPECT_NEAR(levelDB(h, 1000, fs), gain, 0.01);
        EXPECT_NEAR(levelDB(h, 50, fs), 0.0, 0.1);
    }
}

// Order 0 has no sections: the signal passes unchanged (bit for bit).
TEST(BiquadS, OrderZeroPassesTheSignal) {
    std::vector<double> x(3000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.1 * double(i)) + 0.01 * double(i % 7);
    for (int type : {kQSDBiquadSLowPass, kQSDBiquadSHighPass}) {
        QSDBiquadS<double> f(8, 2, kBlock, 48000);
        f.setFromSpecs(1000, 0, 0, 0, type);
        EXPECT_EQ(run(f, x), x);
    }
}

// A fractional order is the crossfade of the two neighbouring integer orders; orders beyond 2S give 2S.
TEST(BiquadS, FractionalOrdersBlendTheNeighbouringOrders) {
    const double fs = 44100;
    struct Case {
        double order, lower, upper, upperShare;
    };
    for (Case c : {Case{2.5, 2, 3, 0.5}, Case{3.25, 3, 4, 0.25}, Case{15.75, 15, 16, 0.75}, Case{20, 16, 16, 1}}) {
        const auto mixed = impulseResponse(fs, 3000, 0, 0, c.order, kQSDBiquadSLowPass, 4096);
        const auto lo = impulseResponse(fs, 3000, 0, 0, c.lower, kQSDBiquadSLowPass, 4096);
        const auto hi = impulseResponse(fs, 3000, 0, 0, c.upper, kQSDBiquadSLowPass, 4096);
        for (std::size_t k = 0; k < mixed.size(); ++k)
            ASSERT_NEAR(mixed[k], lo[k] * (1 - c.upperShare) + hi[k] * c.upperShare, 1e-12) << c.order << " k " << k;
    }
}

// Cut-offs beyond the instance's Nyquist frequency are held at 0.99 fs/2 — the peaking section's
// too, whose poles would otherwise leave the unit circle.
TEST(BiquadS, FrequenciesAboveNyquistAreHeldBelowIt) {
    const double fs = 44100;
    const double limit = double(float(0.99 * fs / 2));
    EXPECT_EQ(impulseResponse(fs, 30000, 0, 0, 4, kQSDBiquadSLowPass, 2048),
              impulseResponse(fs, limit, 0, 0, 4, kQSDBiquadSLowPass, 2048));
    for (double hz : {22000.0, 30000.0, 60000.0}) {
        const auto h = impulseResponse(fs, hz, 18, 1.5, 2, kQSDBiquadSPeaking, 8192);
        double tail = 0;
        for (std::size_t k = 4096; k < h.size(); ++k) tail = std::max(tail, std::fabs(h[k]));
        EXPECT_LT(tail, 1e-6) << hz;  // decays: stable
    }
}

// Number of kBlock blocks until a glide towards the new specification has ended.
int blocksToSettle(QSDBiquadS<double>& f) {
    auto b = QSDAudioBuffer<double>::makeOwning(2, kBlock);
    for (int blocks = 1; blocks < 1000; ++blocks) {
        f.process(b.get(), kBlock);
        if (!f.mSmoothing) return blocks;
    }
    return -1;
}

TEST(BiquadS, SpecificationsGlideForTheirRampTimes) {
    const double fs = 48000;
    QSDBiquadS<double> f(8, 2, kBlock, fs);
    f.setFromSpecs(20, 0, 0, 4, kQSDBiquadSLowPass);
    EXPECT_EQ(blocksToSettle(f), 1);  // the first specification is taken at once
    f.setFromSpecs(20, 0, 0, 4, kQSDBiquadSLowPass);
    EXPECT_FALSE(f.mSmoothing);  // the same values again start nothing

    struct Case {
        double hz, order, seconds;
    };
    // The frequency ramp covers ln 1 Hz .. ln 20 kHz in 500 ms, so 20 Hz -> 20 kHz takes
    // 500 ms * ln 1000 / ln 20000; 1 Hz still takes a quarter of it; an order span of 16 takes 1000 ms.
    for (Case c :
         {Case{20000, 4, 0.5 * std::log(1000.0) / std::log(20000.0)}, Case{20001, 4, 0.125}, Case{20001, 20, 1.0}}) {
        f.setFromSpecs(c.hz, 0, 0, c.order, kQSDBiquadSLowPass);
        const double seconds = blocksToSettle(f) * kBlock / fs;
        EXPECT_NEAR(seconds, c.seconds, 1.5 * kBlock / fs) << c.hz << " " << c.order;
    }
}

// While gliding, an update interval of 0 recomputes at every sample, like 1; 8 differs.
TEST(BiquadS, UpdateIntervalZeroRecomputesEverySample) {
    auto glide = [](std::uint32_t interval) {
        QSDBiquadS<double> f(8, 2, kBlock, 48000);
        f.mUpdateInterval = interval;
        f.setFromSpecs(200, 0, 0, 2, kQSDBiquadSLowPass);
        std::vector<double> x(4 * kBlock);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.05 * double(i));
        run(f, x);
        f.setFromSpecs(8000, 0, 0, 5.5, kQSDBiquadSLowPass);
        return run(f, x);
    };
    const auto every = glide(1);
    EXPECT_EQ(glide(0), every);
    EXPECT_NE(glide(8), every);
}

TEST(BiquadS, ANonFiniteInputDoesNotOutliveItsBlock) {
    std::vector<double> x(8 * kBlock);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.02 * double(i));
    QSDBiquadS<double> clean(8, 2, kBlock, 48000), hit(8, 2, kBlock, 48000);
    for (auto* f : {&clean, &hit}) f->setFromSpecs(500, 0, 0, 8, kQSDBiquadSHighPass);
    const auto expected = run(clean, x);
    for (double bad : {NAN, INFINITY}) {
        auto y = x;
        y[100] = bad;
        hit.clear();
        const auto out = run(hit, y);
        for (std::size_t i = kBlock; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
        // Restarted from silence after the bad block: it converges on the clean response.
        EXPECT_NEAR(out.back(), expected.back(), 1e-6);
    }
}

// Every section over the whole block, one after another, in direct form I, from the cascade's own
// coefficients: what the cascade's single pass over its sections and channels must give.
std::vector<double> sectionBySection(const QSDBiquadS<double>::Cascade& c, std::vector<double> x) {
    for (int s = 0; s < c.mSections; ++s) {
        const double* k = c.mCoefs.get() + 5 * s;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = k[0] * v + k[1] * x1 + k[2] * x2 - k[3] * y1 - k[4] * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
    return x;
}

TEST(BiquadS, ChannelsAndSectionsRunTogetherAsEachSectionOnItsOwn) {
    // Orders 4 and 16 (2 and 8 sections) and 24 (12: sections in two groups), on one, two and three
    // channels, in blocks of 512 and 37 frames.
    for (const int order : {4, 16, 24})
        for (const std::uint32_t channels : {1u, 2u, 3u})
            for (const std::uint32_t block : {kBlock, 37u}) {
                QSDBiquadS<double> f(12, channels, kBlock, 48000);
                f.setFromSpecs(1000, 0, 0, order, kQSDBiquadSLowPass);
                const std::size_t n = 4096;
                std::vector<std::vector<double>> x(channels);
                for (std::uint32_t c = 0; c < channels; ++c) {
                    x[c].resize(n);
                    for (std::size_t i = 0; i < n; ++i) x[c][i] = std::sin(0.01 * (c + 1) * double(i) + c);
                }
                auto b = QSDAudioBuffer<double>::makeOwning(channels, kBlock);
                std::vector<std::vector<double>> out(channels, std::vector<double>(n));
                for (std::size_t pos = 0; pos < n; pos += block) {
                    const std::uint32_t m = std::uint32_t(std::min<std::size_t>(block, n - pos));
                    for (std::uint32_t c = 0; c < channels; ++c) std::copy_n(x[c].begin() + long(pos), m, b->mData[c]);
                    f.process(b.get(), m);
                    for (std::uint32_t c = 0; c < channels; ++c)
                        std::copy_n(b->mData[c], m, out[c].begin() + long(pos));
                }
                ASSERT_EQ(f.mCascade[0].mSections, order / 2);
                for (std::uint32_t c = 0; c < channels; ++c) {
                    const std::vector<double> want = sectionBySection(f.mCascade[0], x[c]);
                    double worst = 0;
                    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(out[c][i] - want[i]));
                    EXPECT_LT(worst, 1e-9)
                        << "order " << order << ", " << channels << " channels, block " << block << ", channel " << c;
                }
            }
}

TEST(BiquadS, ASettledCascadeGivesTheSameSamplesInBlocksOfAnyLength) {
    // A host's short blocks run the same arithmetic as long ones: one cascade alone (orders 3 and
    // 16) and two crossfaded (4.5), blocks of 512, 37, 16 and 1 frames, compared bit for bit.
    const std::size_t n = 2048;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.03 * double(i)) + 0.5 * std::sin(0.71 * double(i));
    for (const double order : {3.0, 16.0, 4.5}) {
        std::vector<double> reference;
        for (const std::uint32_t block : {kBlock, 37u, 16u, 1u}) {
            QSDBiquadS<double> f(8, 2, kBlock, 48000);
            f.setFromSpecs(900, 0, 0, order, kQSDBiquadSLowPass);
            auto b = QSDAudioBuffer<double>::makeOwning(2, kBlock);
            f.process(b.get(), 1);  // takes the specification: settled from here on
            ASSERT_FALSE(f.mSmoothing);
            std::vector<double> out(n);
            for (std::size_t pos = 0; pos < n; pos += block) {
                const std::uint32_t m = std::uint32_t(std::min<std::size_t>(block, n - pos));
                for (std::uint32_t i = 0; i < m; ++i) b->mData[0][i] = b->mData[1][i] = x[pos + i];
                f.process(b.get(), m);
                std::copy_n(b->mData[0], m, out.begin() + long(pos));
            }
            if (reference.empty()) {
                reference = out;
                continue;
            }
            std::size_t firstDifference = n;
            for (std::size_t i = 0; i < n && firstDifference == n; ++i)
                if (out[i] != reference[i]) firstDifference = i;
            EXPECT_EQ(firstDifference, n) << "order " << order << ", " << block << "-frame blocks";
        }
    }
}

// Filters of one chain, twice: one set run in turn by each filter's process, one as a resting chain.
struct ChainCase {
    const char* name;
    std::uint32_t channels;
    std::vector<std::pair<double, int>> stages;  // order (2: the peaking section), type
};

std::vector<std::unique_ptr<QSDBiquadS<double>>> makeChain(const ChainCase& c) {
    std::vector<std::unique_ptr<QSDBiquadS<double>>> filters;
    for (auto [order, type] : c.stages) {
        filters.push_back(
            std::make_unique<QSDBiquadS<double>>(type == kQSDBiquadSPeaking ? 1 : 8, c.channels, kBlock, 48000));
        if (type == kQSDBiquadSPeaking)
            filters.back()->setFromSpecs(700, 9, 1.4, 2, type);
        else
            filters.back()->setFromSpecs(type == kQSDBiquadSLowPass ? 3000 : 200, 0, 0, order, type);
    }
    return filters;
}

// A case's filters twice, a buffer for each set, and a resting chain over the second set.
struct TwoSets {
    explicit TwoSets(const ChainCase& c)
        : inTurn(makeChain(c)),
          chained(makeChain(c)),
          a(QSDAudioBuffer<double>::makeOwning(c.channels, kBlock)),
          b(QSDAudioBuffer<double>::makeOwning(c.channels, kBlock)) {
        for (auto& f : chained) chain.push_back(f.get());
    }
    // Filter f's cascade k holds the same state on channel ch in both sets (the chain released).
    bool sameState(std::size_t f, int k, std::uint32_t ch) const {
        const double* state = inTurn[f]->mCascade[k].mState[ch].get();
        return std::equal(state, state + 2 * inTurn[f]->mMaxStages + 2, chained[f]->mCascade[k].mState[ch].get());
    }
    std::vector<std::unique_ptr<QSDBiquadS<double>>> inTurn, chained;
    std::vector<QSDBiquadS<double>*> chain;
    std::unique_ptr<QSDAudioBuffer<double>> a, b;
    QSDBiquadS<double>::RestingChain resting;
};

TEST(BiquadS, ARestingChainGivesTheSamplesAndStatesOfItsFiltersInTurn) {
    const ChainCase cases[] = {
        {"peak, low-pass 4, stereo", 2, {{2, kQSDBiquadSPeaking}, {4, kQSDBiquadSLowPass}}},
        {"peak, high-pass 3, low-pass 4, mono",
         1,
         {{2, kQSDBiquadSPeaking}, {3, kQSDBiquadSHighPass}, {4, kQSDBiquadSLowPass}}},
        {"peak, low-pass 14 (8 sections), stereo", 2, {{2, kQSDBiquadSPeaking}, {14, kQSDBiquadSLowPass}}},
        {"high-pass 5 alone, stereo", 2, {{5, kQSDBiquadSHighPass}}},
    };
    const std::size_t n = 3000;
    for (const ChainCase& c : cases) {
        TwoSets sets(c);
        auto& [inTurn, chained, chain, a, b, resting] = sets;
        bool prepared = false;
        std::size_t firstDifference = n;
        for (std::size_t pos = 0; pos < n; pos += 37) {
            const std::uint32_t m = std::uint32_t(std::min<std::size_t>(37, n - pos));
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                for (std::uint32_t i = 0; i < m; ++i)
                    a->mData[ch][i] = b->mData[ch][i] = std::sin(0.05 * double(pos + i) * (ch + 1)) + (pos + i == 100);
            for (auto& f : inTurn) f->process(a.get(), m);
            if (!prepared) prepared = resting.prepare(chain.data(), int(chain.size()), *b, m);
            if (prepared)
                resting.run(*b, m);
            else
                for (auto* f : chain) f->process(b.get(), m);
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                for (std::uint32_t i = 0; i < m && firstDifference == n; ++i)
                    if (a->mData[ch][i] != b->mData[ch][i]) firstDifference = pos + i;
        }
        EXPECT_TRUE(prepared) << c.name;
        EXPECT_EQ(firstDifference, n) << c.name;
        resting.release();  // the states back in the filters
        for (std::size_t f = 0; f < inTurn.size(); ++f)
            for (int k = 0; k < 2; ++k)
                for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                    EXPECT_TRUE(sets.sameState(f, k, ch))
                        << c.name << ": filter " << f << ", cascade " << k << ", channel " << ch;
    }
}

TEST(BiquadS, AChainGivenUpMidStreamLeavesItsFiltersToCarryOnExactly) {
    // One letter a block: C runs the chain (prepared if it is not), A gives it up and runs the
    // filters on their own, P prepares it anew while prepared, R clears every filter (the chain
    // dropped, as a reset drops it) and runs the chain; the filters in turn run every block.
    const char* const kScript = "CCCACCPCACRCCAAC";
    for (const ChainCase& c : {ChainCase{"stereo", 2, {{2, kQSDBiquadSPeaking}, {4, kQSDBiquadSLowPass}}},
                               ChainCase{"mono", 1, {{2, kQSDBiquadSPeaking}, {3, kQSDBiquadSHighPass}}}}) {
        TwoSets sets(c);
        auto& [inTurn, chained, chain, a, b, resting] = sets;
        const std::uint32_t m = 29;
        int chainedBlocks = 0;
        std::string firstDifference;
        for (std::size_t block = 0; kScript[block] != 0; ++block) {
            const char step = kScript[block];
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                for (std::uint32_t i = 0; i < m; ++i)
                    a->mData[ch][i] = b->mData[ch][i] = std::sin(0.07 * double(block * m + i) * (ch + 1)) + (i == 3);
            if (step == 'R') {
                resting.drop();
                for (auto& f : inTurn) f->clear();
                for (auto* f : chain) f->clear();
            }
            for (auto& f : inTurn) f->process(a.get(), m);
            if (step == 'A') resting.release();
            if (step == 'P' && resting.prepared()) {
                EXPECT_TRUE(resting.prepare(chain.data(), int(chain.size()), *b, m)) << c.name << " block " << block;
            }
            if (step != 'A' && !resting.prepared()) resting.prepare(chain.data(), int(chain.size()), *b, m);
            if (resting.prepared()) {
                resting.run(*b, m);
                ++chainedBlocks;
            } else {
                for (auto* f : chain) f->process(b.get(), m);
            }
            for (std::uint32_t ch = 0; ch < c.channels && firstDifference.empty(); ++ch)
                if (!std::equal(a->mData[ch], a->mData[ch] + m, b->mData[ch]))
                    firstDifference = std::string("block ") + std::to_string(block) + " (" + step + ")";
        }
        EXPECT_GE(chainedBlocks, 10) << c.name;
        EXPECT_EQ(firstDifference, "") << c.name;
        resting.release();
        for (std::size_t f = 0; f < inTurn.size(); ++f)
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                EXPECT_TRUE(sets.sameState(f, 0, ch)) << c.name << ": filter " << f << ", channel " << ch;
    }
}

TEST(BiquadS, ARestingChainIsDeclinedWhereItWouldNotMatchItsFiltersInTurn) {
    auto b = QSDAudioBuffer<double>::makeOwning(2, kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i) b->mData[0][i] = b->mData[1][i] = std::sin(0.1 * i);
    // Two blocks: the first takes the specifications, the second clears the cascades weighted 0.
    auto settle = [&](std::vector<std::unique_ptr<QSDBiquadS<double>>>& filters) {
        for (int block = 0; block < 2; ++block)
            for (auto& f : filters) f->process(b.get(), kBlock);
    };
    auto prepare = [&](std::vector<std::unique_ptr<QSDBiquadS<double>>>& filters) {
        std::vector<QSDBiquadS<double>*> chain;
        for (auto& f : filters) chain.push_back(f.get());
        QSDBiquadS<double>::RestingChain resting;
        return resting.prepare(chain.data(), int(chain.size()), *b, kBlock);
    };
    const ChainCase peakAndLowPass = {"", 2, {{2, kQSDBiquadSPeaking}, {4, kQSDBiquadSLowPass}}};
    {  // nine sections
        auto filters = makeChain({"", 2, {{2, kQSDBiquadSPeaking}, {16, kQSDBiquadSLowPass}}});
        settle(filters);
        EXPECT_FALSE(prepare(filters));
    }
    {  // a fractional order weighs two cascades
        auto filters = makeChain({"", 2, {{2, kQSDBiquadSPeaking}, {4.5, kQSDBiquadSLowPass}}});
        settle(filters);
        EXPECT_FALSE(prepare(filters));
    }
    {  // gliding
        auto filters = makeChain(peakAndLowPass);
        settle(filters);
        EXPECT_TRUE(prepare(filters));
        filters[1]->setFromSpecs(5000, 0, 0, 4, kQSDBiquadSLowPass);
        EXPECT_FALSE(prepare(filters));
    }
    {  // the second filter cleared: its input history no longer follows the first's output
        auto filters = makeChain(peakAndLowPass);
        settle(filters);
        filters[1]->clear();
        EXPECT_FALSE(prepare(filters));
        settle(filters);
        EXPECT_TRUE(prepare(filters));
    }
}

TEST(BiquadSRealtime, GlidingAndSettledProcessingStayOffTheSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    QSDBiquadS<double> f(8, 2, kBlock, 48000);
    f.mUpdateInterval = 4;
    auto b = QSDAudioBuffer<double>::makeOwning(2, kBlock);
    qsd::test::RealtimeScope scope;
    f.setFromSpecs(300, 0, 0, 6.5, kQSDBiquadSHighPass);
    for (int i = 0; i < 8; ++i) f.process(b.get(), kBlock);
    f.setFromSpecs(3000, 0, 0, 16, kQSDBiquadSLowPass);
    for (int i = 0; i < 8; ++i) f.process(b.get(), kBlock);
    f.clear();
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
