// The cross-channel feed measured on the processor: interaural delay, levels of the direct and
// cross paths, the gliding delay, and the delay-line read at a delay of zero.
#include <gtest/gtest.h>

#include <QSDAmbrinCrossFeed.h>

#include <cmath>
#include <limits>

#include "AmbrinProcessor.h"

namespace {

using namespace ambrin::test;

// Index of the first sample whose magnitude exceeds tiny.
size_t onset(const std::vector<float>& x, float tiny = 1e-9f) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > tiny) return i;
    return x.size();
}

TEST(AmbrinCrossFeed, AmountZeroPassesTheInputUnchanged) {
    for (float realism : {0.0f, 1.0f, 2.0f}) {
        Processor p;
        p.values[P::kAmount] = 0;
        p.values[P::kAmbrinRealism] = realism;
        const Stereo in{noise(8192, 1), noise(8192, 2)};
        const Stereo out = p.render(in);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < in[c].size(); ++i)
                ASSERT_NEAR(out[c][i], in[c][i], 1e-5) << realism << " " << c << " " << i;
    }
}

TEST(AmbrinCrossFeed, LargestDelayFollowsTheRate) {
    EXPECT_EQ(QSDAmbrinCrossFeed::maxDelayFor(44100), 18u);
    EXPECT_EQ(QSDAmbrinCrossFeed::maxDelayFor(48000), 20u);
    EXPECT_EQ(QSDAmbrinCrossFeed::maxDelayFor(96000), 39u);
}

// An impulse on one side reaches the other side after the interaural delay, from the first block on.
TEST(AmbrinCrossFeed, ImpulseCrossesAfterTheInterauralDelay) {
    struct Case {
        double rate;
        float angle, realism;
        size_t delay;
    } cases[] = {
        {44100, 60, 0, 12}, {44100, 60, 1, 12}, {44100, 60, 2, 0},  {44100, 0, 0, 0},
        {48000, 75, 1, 16}, {96000, 60, 1, 26}, {44100, 75, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, angle " << c.angle << ", realism " << c.realism);
        for (int side = 0; side < 2; ++side) {
            Processor p(c.rate);
            p.values[P::kAngle] = c.angle;
            p.values[P::kAmbrinRealism] = c.realism;
            Stereo in{std::vector<float>(4096), std::vector<float>(4096)};
            in[side][1000] = 1.0f;
            const Stereo out = p.render(in);
            EXPECT_EQ(onset(out[1 - side]), 1000 + c.delay);
            EXPECT_EQ(onset(out[side]), 1000u);
        }
    }
}

// The analytic response of the first-order shelf lp = a lp + b x, y = x + (x - lp) D at hz.
double shelfMagnitude(double f0, double gain, double hz, double fs) {
    const double k = 3 * fs, w = 2 * M_PI * f0;
    const double a = (k - w) / (k + w), b = 2 * w / (k + w), d = std::exp2(gain / 6) - 1;
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / fs);
    return std::abs(1.0 + d * (1.0 - b / (1.0 - a * z1)));
}

// A tone on the left only: the right gets it scaled by the cross gain (0.941 at Amount 100), -3 dB
// and the 800 Hz shelf (-18 dB highs); the left keeps it through the 500 Hz shelf (+3 g dB highs);
// both are brought down by 1 - 0.205672 g. The allpass changes no level.
TEST(AmbrinCrossFeed, ToneOnOneSideReachesTheOtherAtTheSetLevels) {
    const double fs = 44100;
    for (float amount : {100.0f, 50.0f, 150.0f})
        for (float realism : {0.0f, 1.0f})
            for (double hz : {100.0, 1000.0, 8000.0}) {
                SCOPED_TRACE(::testing::Message()
                             << "amount " << amount << " realism " << realism << " " << hz << " Hz");
                Processor p(fs);
                p.values[P::kAmount] = amount;
                p.values[P::kAmbrinRealism] = realism;
                const Stereo in{tone(2 * 44100, hz, fs), std::vector<float>(2 * 44100)};
                const Stereo out = p.render(in);
                const double g = amount * 0.00941, level = 1 - 0.205672 * g;
                const double cross = g * 0.7079457843841379 * level * shelfMagnitude(800, -18, hz, fs);
                const double direct = level * shelfMagnitude(500, 3 * g, hz, fs);
                const size_t from = 22050, count = 44100;  // whole periods of every tone
                EXPECT_NEAR(amplitudeAt(out[1], from, count, hz, fs) / 0.5, cross, cross * 0.01);
                EXPECT_NEAR(amplitudeAt(out[0], from, count, hz, fs) / 0.5, direct, direct * 0.01);
            }
}

// Largest second difference of x over [from, to): a jump of the read point shows as a spike.
double largestCurvature(const std::vector<float>& x, size_t from, size_t to) {
    double m = 0;
    for (size_t i = from + 2; i < to; ++i)
        m = std::max(m, std::fabs(double(x[i]) - 2 * double(x[i - 1]) + double(x[i - 2])));
    return m;
}

TEST(AmbrinCrossFeed, AngleChangeGlidesTheDelayWithoutClicks) {
    const double fs = 44100;
    Processor p(fs);
    p.values[P::kAmbrinRealism] = 1;  // delay and shelves only
    p.values[P::kAngle] = 0;
    const Stereo in{tone(44100, 500, fs), std::vector<float>(44100)};
    Stereo out;
    p.render(in, out, 0, 8192);
    EXPECT_EQ(p.dsp.crossFeed().delayRamp().value(), 0.0);
    p.values[P::kAngle] = 75;  // 0 -> 15 samples
    p.render(in, out, 8192, 512);
    const double afterOneBlock = p.dsp.crossFeed().delayRamp().value();
    EXPECT_GT(afterOneBlock, 0.0);
    EXPECT_LT(afterOneBlock, 2.0) << "glides rather than jumps";
    p.render(in, out, 8192 + 512, 44100 - 8192 - 512);
    EXPECT_EQ(p.dsp.crossFeed().delayRamp().value(), 15.0);
    // The glide lasts the ramp time per largest delay travelled (250 ms per 18 samples): 15/18 of it.
    const double glide = 15.0 / 18.0 * 0.25 * fs;
    const double steady = largestCurvature(out[1], 4096, 8192);
    const double moving = largestCurvature(out[1], 8192, 8192 + size_t(glide));
    EXPECT_LT(moving, steady * 1.1) << "whole-sample steps of the read point would show as spikes";
}

TEST(AmbrinCrossFeed, StandardRealismGlidesTheDelayToZero) {
    const double fs = 44100;
    Processor p(fs);
    Stereo in{std::vector<float>(44100), std::vector<float>(44100)}, out;
    p.render(in, out, 0, 4096);
    EXPECT_EQ(p.dsp.crossFeed().delayRamp().value(), 12.0);
    p.values[P::kAmbrinRealism] = 2;
    p.render(in, out, 4096, 512);
    EXPECT_GT(p.dsp.crossFeed().delayRamp().value(), 11.0);
    p.render(in, out, 4096 + 512, 0.25 * fs);
    EXPECT_EQ(p.dsp.crossFeed().delayRamp().value(), 0.0);
    in[0][20000] = 1;
    p.render(in, out, 4096 + 512 + size_t(0.25 * fs), 8192);
    EXPECT_EQ(onset(out[1]), 20000u);
}

// At Angle 0 the allpass corner goes to 0 Hz. A 40 Hz tone, then a glide to Angle 0 and silence:
// what the allpass held must fade from the cross path, not stay on it as a DC offset.
TEST(AmbrinCrossFeed, AllpassStateDecaysAfterGlidingToAngleZero) {
    const double fs = 44100;
    Processor p(fs);
    p.values[P::kAmbrinRealism] = 0;
    p.values[P::kAngle] = 60;
    const size_t second = size_t(fs);
    Stereo in{tone(2 * second, 40, fs, 0.8), std::vector<float>(2 * second)}, out;
    p.render(in, out, 0, second);
    p.values[P::kAngle] = 0;
    p.render(in, out, second, 4 * second);
    double late = 0;  // the right output is the cross path alone
    for (size_t i = 4 * second; i < 5 * second; ++i) late = std::max(late, std::fabs(double(out[1][i])));
    EXPECT_LT(dB(late), -120.0) << "an offset stays on the cross path";
    EXPECT_EQ(p.dsp.crossFeed().cornerRamp().value(), 0.0);
}

// Realism takes the allpass into or out of the cross path. On a 40 Hz tone, where the allpass
// turns the phase most, the change must not step the output; once over, the output is that of a
// processor set so from the start.
TEST(AmbrinCrossFeed, RealismChangeCrossfadesTheAllpass) {
    const double fs = 44100;
    const size_t second = size_t(fs);
    auto largestStep = [](const std::vector<float>& x, size_t from, size_t to) {
        double m = 0;
        for (size_t i = from + 1; i < to; ++i) m = std::max(m, std::fabs(double(x[i]) - double(x[i - 1])));
        return m;
    };
    const Stereo in{tone(3 * second, 40, fs, 0.8), std::vector<float>(3 * second)};
    for (auto [from, to] : {std::pair{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 2.0f}, {2.0f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << "realism " << from << " -> " << to);
        Processor p(fs);
        p.values[P::kAmbrinRealism] = from;
        Stereo out;
        p.render(in, out, 0, second);
        p.values[P::kAmbrinRealism] = to;
        p.render(in, out, second, 2 * second);
        const double steady = largestStep(out[1], second / 2, second);
        EXPECT_LT(largestStep(out[1], second, second + second / 2), steady * 1.1);

        Processor settled(fs);
        settled.values = p.values;
        const Stereo reference = settled.render(in);
        double apart = 0;
        for (size_t i = 2 * second; i < 3 * second; ++i)
            apart = std::max(apart, std::fabs(double(out[1][i] - reference[1][i])));
        EXPECT_LT(apart, 1e-5);
    }
}

// The newest sample of the line has nothing after it: a read at delay 0 (a whole-number position)
// must take that sample alone. A NaN after it shows any read past it.
TEST(AmbrinCrossFeed, ReadAtDelayZeroStopsAtTheNewestSample) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> history = {0, 1, 2, 3, 4, 5, 6, 7, nan};
    const double positions[] = {4.0, 5.5, 6.25, 7.0};
    double out[4];
    QSDAmbrinReadDelayed(history.data(), positions, out, 4);
    EXPECT_EQ(out[0], 4.0);
    EXPECT_EQ(out[1], 5.5);
    EXPECT_EQ(out[2], 6.25);
    EXPECT_EQ(out[3], 7.0) << "the newest sample, nothing after it";
}

}  // namespace
