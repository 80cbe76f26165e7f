// Measures shared by the effect suites (their signals come from QSDTestSignals.h): peak levels,
// and the check that an effect's reported latency is the delay an impulse measures through it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "QSDTestSignals.h"
#include "QSDTestUnit.h"

namespace qsd::test {

// Peak of x[from, to) in dB relative to 1.
inline double peakDB(const std::vector<float>& x, size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, double(std::fabs(x[i])));
    return 20 * std::log10(p);
}

// A fresh unit at `rate` (HQ Mode on through hqParameter when hq), made transparent by `neutral`,
// renders one impulse per channel, with the effect on and with the master switch off; each impulse
// must come out exactly the reported latency later. expected: the latency it must report (0: any).
template <class UnitT>
void expectLatencyIsMeasuredDelay(double rate, bool hq, AudioUnitParameterID hqParameter, UInt32 expected,
                                  const std::function<void(UnitT&)>& neutral) {
    SCOPED_TRACE(::testing::Message() << rate << (hq ? " HQ" : " host rate"));
    for (bool master : {true, false}) {
        UnitT u;
        ASSERT_NE(u.au, nullptr);
        ASSERT_EQ(u.initialize(2, 2, rate), noErr);
        neutral(u);
        if (!master) u.set(0, 0);
        if (hq) u.set(hqParameter, 1);
        const UInt32 latency = u.latencySamples(rate);
        if (expected) {
            EXPECT_EQ(latency, expected);
        }
        u.source.channels.assign(2, std::vector<float>(6000 + latency, 0.0f));
        u.source.channels[0][3000] = 0.25f;
        u.source.channels[1][3500] = -0.25f;
        const auto out = u.render(6000 + latency);
        EXPECT_EQ(peakIndex(out[0]), 3000 + latency) << (master ? "effect on" : "master off");
        EXPECT_EQ(peakIndex(out[1]), 3500 + latency) << (master ? "effect on" : "master off");
    }
}

// A unit at 48 kHz (HQ Mode on when hq), set up by `configure`, renders two seconds of a sine at
// `hz` with 100 samples of NaN (left) and infinity (right) early on: every output sample stays
// finite, and in the second second the output is back above `recoveredDB`.
template <class UnitT>
void expectNonFiniteInputForgotten(bool hq, AudioUnitParameterID hqParameter, double hz, double recoveredDB,
                                   const std::function<void(UnitT&)>& configure) {
    SCOPED_TRACE(hq ? "HQ" : "host rate");
    const double fs = 48000;
    UnitT u;
    ASSERT_EQ(u.initialize(2, 2, fs), noErr);
    configure(u);
    if (hq) u.set(hqParameter, 1);
    const size_t frames = size_t(fs * 2);
    u.source.channels.assign(2, sine(hz, frames, fs, 0.5));
    for (size_t i = 4000; i < 4100; ++i) {
        u.source.channels[0][i] = std::numeric_limits<float>::quiet_NaN();
        u.source.channels[1][i] = -std::numeric_limits<float>::infinity();
    }
    const auto out = u.render(frames);
    for (int c = 0; c < 2; ++c) {
        for (size_t i = 0; i < frames; ++i) ASSERT_TRUE(std::isfinite(out[c][i])) << c << " " << i;
        EXPECT_GT(peakDB(out[c], size_t(fs), frames), recoveredDB) << "channel " << c << " recovered";
    }
}

}  // namespace qsd::test
