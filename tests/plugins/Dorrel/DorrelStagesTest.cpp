// Dorrel's filter and limiter stages on their own: the detector copy's order cap, the resting
// filter chain against the filters alone, the filter and saturation in one pass against them in
// turn, the gain computer's behaviour after a deep overshoot, its release after a burst, a lone
// spike after quiet blocks, the digital clipper's clamp, the stereo link of a mono instance, and
// the limiters' delay line.
#include <gtest/gtest.h>

#include <QSDArmedRamp.h>
#include <QSDDorrelDSP.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "QSDTableDefaults.h"

namespace {

using P = QSDDorrelDSP;

std::vector<QSDParameterRecord> defaults() {
    std::vector<QSDParameterRecord> p = qsd::test::defaultRecords(P::kRows);
    p[P::kFilterFreq].value = 2000;  // the processor holds hertz
    return p;
}

// What the processor shares with its limiters, at rest (section on, no drive), for blocks of up
// to n frames at fs.
struct RestingRamps {
    RestingRamps(std::uint32_t n, double fs, std::uint32_t channels)
        : rate(fs), drive(n, &rate), sectionOn(n, &rate), setup{QSDStageSetup::make(n, fs, channels, channels, 1)} {
        for (QSDEasingFloat<double>* ramp : {&drive, &sectionOn}) {
            ramp->jumpTo(1);
            ramp->vRamp(n);
        }
        setup.drive = &drive;
        setup.sectionOn = &sectionOn;
    }
    double rate;
    QSDEasingFloat<double> drive, sectionOn;
    QSDDorrelStageSetup setup;
};

// Starts block `block` of a scripted run: no parameter marked changed after the first, and act
// called on each of the block's events (the event type's `block` member).
template <class Event, std::size_t N, class Act>
void startBlock(std::vector<QSDParameterRecord>& p, int block, const Event (&events)[N], Act act) {
    if (block > 0)
        for (QSDParameterRecord& r : p) r.changed = false;
    for (const Event& e : events)
        if (e.block == block) act(e);
}

// Slope 96 dB/Oct at Mix 100: order 16 (8 sections) in the audible filter, 4 (2 sections) in the
// detector's; at Mix 50 the order bends to ((49)^0.5 - 1) / 3 = 2.
TEST(DorrelStages, TheDetectorFilterIsCappedAtOrderFour) {
    struct Case {
        float slope, mix;
        int mainSections, detectorSections;
    };
    for (Case c : {Case{96, 100, 8, 2}, Case{24, 100, 2, 2}, Case{96, 50, 1, 1}}) {
        QSDDorrelFilter main{QSDDorrelFilter::Role::kMain}, detector{QSDDorrelFilter::Role::kDetector};
        auto p = defaults();
        p[P::kFilterSlope].value = c.slope;
        p[P::kFilterMix].value = c.mix;
        auto x = QSDAudioBuffer<double>::makeOwning(2, 256);
        for (QSDDorrelFilter* filter : {&main, &detector}) {
            filter->init(QSDStageSetup::make(256, 48000, 2, 2, 1));
            filter->process(*x, 256, p.data());
        }
        EXPECT_EQ(main.cascades().lowPass->mCascade[0].mSections, c.mainSections) << c.slope << " " << c.mix;
        EXPECT_EQ(detector.cascades().lowPass->mCascade[0].mSections, c.detectorSections) << c.slope << " " << c.mix;
        main.cleanup();
        detector.cleanup();
    }
}

// A stereo filter at rest runs as one chain that holds its filters' states; a three-channel one
// never can (a chain takes at most two channels), so its first two channels show what the filters
// give on their own. Through a glide to a new frequency, a path fading in from its cleared cascade
// and out again, a reset, the cascades read mid-stream, a new slope and a fresh init, both agree
// bit for bit.
TEST(DorrelStages, TheRestingChainCarriesOnExactlyAsTheFiltersAlone) {
    constexpr int kRead = -1, kReset = -2, kInitAgain = -3;
    const struct Event {
        int block, parameter;  // or kRead, kReset, kInitAgain
        float value;
    } events[] = {{30, P::kFilterFreq, 500}, {90, P::kFilterType, P::kBandPass},
                  {230, kRead, 0},           {260, P::kFilterType, P::kLowPass},
                  {400, kReset, 0},          {430, P::kFilterSlope, 36},
                  {460, kInitAgain, 0}};
    const std::uint32_t n = 64;
    for (const auto role : {QSDDorrelFilter::Role::kMain, QSDDorrelFilter::Role::kDetector}) {
        QSDDorrelFilter stereo{role}, three{role};
        stereo.init(QSDStageSetup::make(n, 48000, 2, 2, 1));
        three.init(QSDStageSetup::make(n, 48000, 3, 3, 1));
        auto x2 = QSDAudioBuffer<double>::makeOwning(2, n), x3 = QSDAudioBuffer<double>::makeOwning(3, n);
        auto p = defaults();
        int firstDifference = -1;
        for (int block = 0; block < 480 && firstDifference < 0; ++block) {
            startBlock(p, block, events, [&](const Event& e) {
                if (e.parameter == kInitAgain) {
                    for (auto [filter, channels] : {std::pair{&stereo, 2u}, std::pair{&three, 3u}}) {
                        filter->cleanup();
                        filter->init(QSDStageSetup::make(n, 48000, channels, channels, 1));
                    }
                    for (QSDParameterRecord& r : p) r.changed = true;
                } else if (e.parameter == kReset) {
                    stereo.reset();
                    three.reset();
                } else if (e.parameter == kRead) {
                    EXPECT_EQ(stereo.cascades().lowPass->mCascade[0].mState[1][1],
                              three.cascades().lowPass->mCascade[0].mState[1][1]);
                } else {
                    p[e.parameter].value = e.value;
                    p[e.parameter].changed = true;
                }
            });
            for (std::uint32_t c = 0; c < 3; ++c)
                for (std::uint32_t i = 0; i < n; ++i) {
                    const double t = double(block * n + i);
                    x3->mData[c][i] = std::sin(0.031 * t * (c + 1)) + 0.3 * std::sin(0.9 * t + c) + (i == 5);
                    if (c < 2) x2->mData[c][i] = x3->mData[c][i];
                }
            stereo.process(*x2, n, p.data());
            three.process(*x3, n, p.data());
            for (std::uint32_t c = 0; c < 2; ++c)
                if (!std::equal(x2->mData[c], x2->mData[c] + n, x3->mData[c])) firstDifference = block;
        }
        EXPECT_EQ(firstDifference, -1) << (role == QSDDorrelFilter::Role::kMain ? "audible" : "detector") << " filter";
        stereo.cleanup();
        three.cleanup();
    }
}

// The filter and the saturation run in one pass while both rest in their chains on a stereo pair,
// and each in turn otherwise. Through the saturation's amount gliding, the filter leaving its chain
// while the saturation stays in its, the section-on ramp taking the saturation out and back while
// the filter stays, and either reset alone, the pass gives what the two give in turn, bit for bit.
TEST(DorrelStages, TheFilterAndSaturationInOnePassMatchThemInTurn) {
    constexpr int kSectionOn = -1, kResetFilter = -2, kResetSaturation = -3;
    const struct Event {
        int block, parameter;  // or one of the above
        float value;
    } events[] = {{40, P::kOkrelColor, 90},
                  {120, P::kFilterType, P::kBandPass},
                  {280, kSectionOn, 0.6f},
                  {330, kSectionOn, 1},
                  {400, kResetSaturation, 0},
                  {420, P::kFilterSlope, 48},
                  {430, P::kFilterType, P::kLowPass},
                  {450, kResetFilter, 0}};
    const std::uint32_t n = 64;
    double fs = 48000;
    auto sectionOn = QSDMakeArmedRamp<double>(n, &fs, 150, 1);
    sectionOn->setDestWithMinPerc(1, 0.25);
    QSDDorrelStageSetup setup{QSDStageSetup::make(n, fs, 2, 2, 1)};
    setup.sectionOn = sectionOn.get();
    QSDDorrelFilter filters[2] = {QSDDorrelFilter{QSDDorrelFilter::Role::kMain},
                                  QSDDorrelFilter{QSDDorrelFilter::Role::kMain}};
    QSDDorrelSaturation saturations[2];
    std::unique_ptr<QSDAudioBuffer<double>> x[2];
    for (int k = 0; k < 2; ++k) {
        filters[k].init(setup);
        saturations[k].init(setup);
        x[k] = QSDAudioBuffer<double>::makeOwning(2, n);
    }
    auto p = defaults();
    p[P::kOkrelOnOff].value = 1;
    p[P::kOkrelColor].value = 50;
    int firstDifference = -1;
    for (int block = 0; block < 480 && firstDifference < 0; ++block) {
        startBlock(p, block, events, [&](const Event& e) {
            if (e.parameter == kSectionOn) {
                sectionOn->setDestWithMinPerc(e.value, 0.25);
            } else if (e.parameter == kResetFilter) {
                for (QSDDorrelFilter& f : filters) f.reset();
            } else if (e.parameter == kResetSaturation) {
                for (QSDDorrelSaturation& s : saturations) s.reset();
            } else {
                p[e.parameter].value = e.value;
                p[e.parameter].changed = true;
            }
        });
        sectionOn->vRamp(n);
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < n; ++i) {
                const double t = double(block * n + i);
                x[0]->mData[c][i] = x[1]->mData[c][i] = std::sin(0.031 * t * (c + 1)) + 0.6 * std::sin(0.9 * t + c);
            }
        for (int k = 0; k < 2; ++k) {
            filters[k].follow(p.data(), n);
            saturations[k].follow(p.data(), n);
        }
        filters[0].runThen(*x[0], n, saturations[0]);
        filters[1].run(*x[1], n);
        saturations[1].run(*x[1], n);
        for (std::uint32_t c = 0; c < 2; ++c)
            if (!std::equal(x[0]->mData[c], x[0]->mData[c] + n, x[1]->mData[c])) firstDifference = block;
    }
    EXPECT_EQ(firstDifference, -1);
    for (int k = 0; k < 2; ++k) {
        filters[k].cleanup();
        saturations[k].cleanup();
    }
}

// Limiter B's attack at 192 kHz is 0.33 L / fs = 0.88 ms, and 0.85^d shortens it further: after
// silence, a level 40 dB over the ceiling makes -T/tau far below -2.8, where a fourth-order series
// of e^u leaves [0, 1]. The exact coefficient brings the state onto its target without passing it.
TEST(DorrelStages, ADeepOvershootAfterSilenceNeverPassesTheTarget) {
    const double fs = 192000;
    QSDDorrelLimiter limiter{QSDDorrelLimiter::Role::kB};
    limiter.init(QSDDorrelStageSetup{QSDStageSetup::make(256, fs, 1, 1, 1)});
    const std::uint32_t L = limiter.lookAhead();
    std::vector<double> detector(256 + L, 0.0);
    for (size_t i = 300; i < detector.size(); ++i) detector[i] = 100.0;  // +40 dBFS
    std::vector<double> out(256);
    double state = 0;
    const double attack = 0.33 * L / fs * 1000;
    limiter.limiterCalcGr(attack, 500, detector.data(), state, out.data(), 256, nullptr);
    const double target = -0.1 - 40;
    double previous = 0;
    for (double g : out) {
        ASSERT_TRUE(std::isfinite(g));
        ASSERT_LE(g, previous + 1e-12);
        ASSERT_GE(g, target - 1e-9);
        previous = g;
    }
    EXPECT_NEAR(out.back(), target, 0.5);
    const double u = -(1000 / fs) / (attack * std::pow(0.85, -target));
    const double series = ((((u + 4) * u + 12) * u + 24) * u + 24) * 0.041666666666666664;
    EXPECT_TRUE(series < 0 || series > 1) << "the case the series got wrong: u " << u << " series " << series;
    limiter.cleanup();
}

// In 16-frame blocks, stereo: a quiet signal comes out as the input delayed by the look-ahead,
// exactly (every gain 1); after a burst 12 dB over the ceiling the gain comes back gradually, so
// the quiet blocks that follow are still held down while the states release toward 0 dB.
TEST(DorrelStages, QuietBlocksPassExactlyAndABurstReleasesGradually) {
    const double fs = 48000;
    const std::uint32_t n = 16;
    RestingRamps ramps(n, fs, 2);
    QSDDorrelLimiter limiter{QSDDorrelLimiter::Role::kB};
    limiter.init(ramps.setup);
    const std::uint32_t L = limiter.lookAhead();
    auto p = defaults();
    auto x = QSDAudioBuffer<double>::makeOwning(2, n);
    // Blocks 0..99 quiet, 100..139 loud, then quiet again.
    auto level = [](std::uint64_t i) { return i >= 100 * n && i < 140 * n ? 4.0 : 0.1; };
    auto input = [&](std::uint64_t i, std::uint32_t c) { return level(i) * std::sin(0.05 * double(i) + c); };
    double worstAfter = 0;  // the deepest release gain in the first quiet blocks after the burst
    for (std::uint64_t block = 0; block < 200; ++block) {
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < n; ++i) x->mData[c][i] = input(block * n + i, c);
        limiter.process(*x, n, p.data());
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint64_t t = block * n + i;
                const double delayed = t >= L ? input(t - L, c) : 0.0;
                if (block < 100) {
                    ASSERT_EQ(x->mData[c][i], delayed) << "block " << block;
                } else if (t >= 140 * n + L && t < 150 * n + L && std::fabs(delayed) > 0.05) {
                    worstAfter = std::max(worstAfter, x->mData[c][i] / delayed);
                }
            }
        if (block >= 141 && block < 150) EXPECT_LT(limiter.states()[0], 0.0) << "block " << block;
    }
    EXPECT_GT(worstAfter, 0.0);
    EXPECT_LT(worstAfter, 0.9) << "the burst's reduction is released over time, not dropped at once";
    limiter.cleanup();
}

// In 16-frame blocks of a quiet signal that pass untouched, a lone sample 12 dB over the ceiling in
// either channel, anywhere in its block, linked or not, is held down when it comes out a look-ahead
// later (in the linked case in both channels).
TEST(DorrelStages, ALoneSpikeAfterQuietBlocksIsHeldDownInEitherChannel) {
    const double fs = 48000;
    const std::uint32_t n = 16;
    struct Case {
        bool linked;
        std::uint32_t channel, offset;
    };
    for (Case k : {Case{false, 0, 0}, Case{false, 1, 15}, Case{true, 1, 7}, Case{true, 0, 15}}) {
        RestingRamps ramps(n, fs, 2);
        QSDDorrelLimiter limiter{QSDDorrelLimiter::Role::kB};
        limiter.init(ramps.setup);
        const std::uint32_t L = limiter.lookAhead();
        auto p = defaults();
        p[P::kOkrelStereoLink].value = k.linked ? 1 : 0;
        const std::uint64_t spike = 50 * n + k.offset;
        auto input = [&](std::uint64_t i, std::uint32_t c) {
            return i == spike && c == k.channel ? 4.0 : 0.1 * std::sin(0.05 * double(i) + c);
        };
        auto x = QSDAudioBuffer<double>::makeOwning(2, n);
        for (std::uint64_t block = 0; block < 70; ++block) {
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < n; ++i) x->mData[c][i] = input(block * n + i, c);
            limiter.process(*x, n, p.data());
            for (QSDParameterRecord& r : p) r.changed = false;
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::uint64_t t = block * n + i;
                    const double delayed = t >= L ? input(t - L, c) : 0.0;
                    const double out = x->mData[c][i];
                    if (t == spike + L && c == k.channel) {
                        EXPECT_LT(std::fabs(out), 2.0) << "the spike, linked " << k.linked << " channel " << c;
                    } else if (t == spike + L && k.linked) {
                        EXPECT_LT(std::fabs(out), 0.5 * std::fabs(delayed)) << "the linked channel " << c;
                    } else if (block < 45) {
                        ASSERT_EQ(out, delayed) << "block " << block;
                    }
                }
        }
        limiter.cleanup();
    }
}

// Fully on, the digital clipper gives every sample what std::clamp to its level gives, to the bit:
// values inside, on and just past either bound, signed zeros, infinities and a NaN, in a block whose
// length leaves a tail after whole steps.
TEST(DorrelStages, TheDigitalClipperClampsAsStdClampDoes) {
    const double k = QSDDorrelDigitalClipper::kClipLevel, over = std::nextafter(k, 2.0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const std::vector<double> values = {0.5, -0.5, k, -k, over, -over, 0.0, -0.0, 3.0, -3.0, inf, -inf, nan, 0.25, 2.0};
    const double fs = 48000;
    QSDDorrelDigitalClipper clipper;
    clipper.init(QSDStageSetup::make(32, fs, 1, 1, 1));
    auto p = defaults();
    for (std::uint32_t offset : {0u, 1u, 2u, 3u}) {
        const std::uint32_t n = std::uint32_t(values.size()) - offset;
        auto x = QSDAudioBuffer<double>::makeOwning(1, 32);
        std::copy(values.begin() + offset, values.end(), x->mData[0]);
        clipper.process(*x, n, p.data());
        ASSERT_TRUE(clipper.resting());
        for (std::uint32_t i = 0; i < n; ++i) {
            const double want = std::clamp(values[offset + i], -k, k);
            EXPECT_EQ(std::memcmp(&x->mData[0][i], &want, sizeof want), 0)
                << values[offset + i] << " -> " << x->mData[0][i] << ", offset " << offset;
        }
    }
    clipper.cleanup();
}

TEST(DorrelStages, StereoLinkOnAMonoInstanceLeavesTheLimitersUnlinked) {
    const double fs = 44100;
    for (UInt32 channels : {1u, 2u}) {
        RestingRamps ramps(256, fs, channels);
        QSDDorrelLimiter limiter{QSDDorrelLimiter::Role::kB};
        limiter.init(ramps.setup);
        auto p = defaults();
        p[P::kOkrelStereoLink].value = 1;
        auto x = QSDAudioBuffer<double>::makeOwning(channels, 256);
        limiter.process(*x, 256, p.data());
        EXPECT_EQ(limiter.linked(), channels == 2);
        limiter.cleanup();
    }
}

}  // namespace
