// Wow and flutter and the equaliser curve as a host hears them: the Pexmoor bundle loaded through
// the host library. The delay the modulation adds is tracked from the phase of a 1 kHz tone, one
// period at a time, so the whole chain (compressor, colour stages, equaliser) stays in.
#include <gtest/gtest.h>

#include <QSDPX9DSP.h>
#include <QSDRealtimeChecker.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "PX9Unit.h"
#include "QSDTestUnit.h"

namespace {

using namespace qsd::test;
using P = QSDPX9DSP;

class PX9Modulation : public ::testing::Test {
protected:
    TempHome home;
};

constexpr double kRate = 48000, kTone = 1000;
constexpr size_t kPeriod = 48;  // samples of one tone period

std::vector<float> tone(size_t frames) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = float(0.1 * std::sin(2 * M_PI * kTone * double(i) / kRate));
    return x;
}

// The delay of the tone in ms, one value per tone period, relative to the first period; the phase
// is unwrapped from period to period (the modulation moves it far less than half a period there).
std::vector<double> toneDelayMs(const std::vector<float>& y) {
    std::vector<double> delay;
    double previous = 0, unwrapped = 0;
    for (size_t from = 0; from + kPeriod <= y.size(); from += kPeriod) {
        std::complex<double> acc = 0;
        for (size_t k = 0; k < kPeriod; ++k)
            acc += double(y[from + k]) * std::polar(1.0, -2 * M_PI * double(k) / kPeriod);
        const double phase = std::arg(acc);
        if (!delay.empty()) {
            double step = phase - previous;
            step -= 2 * M_PI * std::round(step / (2 * M_PI));
            unwrapped += step;
        }
        previous = phase;
        delay.push_back(-unwrapped / (2 * M_PI * kTone) * 1000);
    }
    return delay;
}

double swing(const std::vector<double>& d, size_t from) {
    const auto [lo, hi] = std::minmax_element(d.begin() + from, d.end());
    return *hi - *lo;
}

// The read point's swing at Wow/Flutter Speed 0 (0.5555 Hz) and full amount: 13.8 / 0.5555 = 24.84
// ms of wow; the flutter's 0.214 ms peaks where the wow is a little short of its peak, so the
// deepest read is about 24.9 ms. No depth or no mix: no swing at all. HQ instances swing the same.
TEST_F(PX9Modulation, ToneDelaySwingsByTheWowDepth) {
    struct Case {
        float amount, mix, masterMix;
        bool hq;
        double lo, hi;
    } cases[] = {
        {100, 100, 100, false, 24.7, 25.06}, {100, 100, 100, true, 24.7, 25.06},  {0, 100, 100, false, 0, 0.01},
        {100, 0, 100, false, 0, 0.01},       {50, 100, 100, false, 12.35, 12.53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "amount " << c.amount << " mix " << c.mix << (c.hq ? " HQ" : ""));
        PX9Unit u;
        ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
        u.set(P::kWowFlutterAmount, c.amount);
        u.set(P::kWowFlutterMix, c.mix);
        u.set(P::kMasterMix, c.masterMix);
        u.set(P::kWowFlutterSpeed, 0);
        if (c.hq) u.set(P::kHQMode, 1);
        const size_t frames = size_t(4.5 * kRate);
        u.source.channels.assign(2, tone(frames));
        const auto out = u.render(frames);
        // From one second on: the HQ instance is in place and a whole wow cycle (1.8 s) follows.
        const auto d = toneDelayMs(out[0]);
        const double s = swing(d, size_t(kRate / kPeriod));
        RecordProperty("swing_ms_amount" + std::to_string(int(c.amount)) + "_mix" + std::to_string(int(c.mix)) +
                           (c.hq ? "_hq" : ""),
                       std::to_string(s));
        EXPECT_GE(s, c.lo);
        EXPECT_LE(s, c.hi);
    }
}

// Wow/Flutter Phase 180: the two channels' read points move in opposite phase of the same LFOs, so
// one is deep where the other is shallow and their sum holds still.
TEST_F(PX9Modulation, PhaseOppositeMovesTheChannelsAgainstEachOther) {
    PX9Unit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    u.set(P::kWowFlutterAmount, 100);
    u.set(P::kWowFlutterPhase, 180);
    const size_t frames = size_t(2.5 * kRate);
    u.source.channels.assign(2, tone(frames));
    const auto out = u.render(frames);
    const auto d0 = toneDelayMs(out[0]), d1 = toneDelayMs(out[1]);
    // Relative delays: the sum moves by no more than the phase estimate's own wobble.
    std::vector<double> sum(d0.size());
    for (size_t j = 0; j < d0.size(); ++j) sum[j] = d0[j] + d1[j];
    const size_t from = size_t(0.2 * kRate / kPeriod);
    EXPECT_GT(swing(d0, from), 20.0);
    EXPECT_GT(swing(d1, from), 20.0);
    EXPECT_LT(swing(sum, from), 0.1);
    // Where channel 0 reads deepest, channel 1 reads shallowest.
    const size_t deepest = size_t(std::max_element(d0.begin() + from, d0.end()) - d0.begin());
    const size_t shallowest = size_t(std::min_element(d1.begin() + from, d1.end()) - d1.begin());
    EXPECT_NEAR(double(deepest), double(shallowest), 0.02 * kRate / kPeriod);
}

// A host reset clears the lines but the LFOs go on: once the line has refilled, the tone's delay is
// what a unit that was never reset gives.
TEST_F(PX9Modulation, HostResetKeepsTheModulationGoing) {
    PX9Unit a, b;
    const size_t frames = size_t(2 * kRate), resetAt = size_t(0.9 * kRate) / 512 * 512;
    std::vector<std::vector<float>> outA, outB;
    for (PX9Unit* u : {&a, &b}) {
        ASSERT_EQ(u->initialize(2, 2, kRate), noErr);
        u->set(P::kWowFlutterAmount, 100);
        u->source.channels.assign(2, tone(frames));
    }
    outA = a.render(frames);
    auto first = b.render(resetAt);
    AudioUnitReset(b.au, kAudioUnitScope_Global, 0);
    auto second = b.render(frames - resetAt);
    std::vector<float> joined = first[0];
    joined.insert(joined.end(), second[0].begin(), second[0].end());
    // The delay of the reset unit, measured from a point well after the reset, against the other.
    const size_t start = resetAt + size_t(0.2 * kRate);
    const auto da = toneDelayMs(std::vector<float>(outA[0].begin() + start, outA[0].end()));
    const auto db = toneDelayMs(std::vector<float>(joined.begin() + start, joined.end()));
    ASSERT_EQ(da.size(), db.size());
    // The absolute delays: the tone's phase in the first period after `start`.
    auto phaseMs = [&](const std::vector<float>& y) {
        std::complex<double> acc = 0;
        for (size_t k = 0; k < kPeriod; ++k)
            acc += double(y[start + k]) * std::polar(1.0, -2 * M_PI * double(k) / kPeriod);
        return std::arg(acc) / (2 * M_PI * kTone) * 1000;
    };
    EXPECT_NEAR(phaseMs(joined), phaseMs(outA[0]), 0.01);
    for (size_t j = 0; j < da.size(); ++j) ASSERT_NEAR(db[j], da[j], 0.01) << j;
    EXPECT_GT(swing(da, 0), 5.0) << "the read point moves over the compared stretch";
}

// Automating every control of the two stages (a FIR design in every block) in both instances keeps
// the render path free of allocation, locks and system calls.
TEST_F(PX9Modulation, AutomatedModulationAndCurveStayRealtimeSafe) {
    if (!realtimeCheckerAvailable()) GTEST_SKIP() << "render-thread checker unavailable under sanitizers";
    PX9Unit u;
    ASSERT_EQ(u.initialize(2, 2, kRate), noErr);
    std::vector<unsigned char> storage(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    std::vector<float> l(512), r(512);
    u.source.channels.assign(2, tone(size_t(kRate * 10)));
    AudioTimeStamp ts{};
    auto renderBlock = [&] {
        AudioUnitRenderActionFlags flags = 0;
        list->mNumberBuffers = 2;
        list->mBuffers[0] = AudioBuffer{1, 2048, l.data()};
        list->mBuffers[1] = AudioBuffer{1, 2048, r.data()};
        return AudioUnitRender(u.au, &flags, &ts, 0, 512, list) == noErr;
    };
    for (float hq : {0.0f, 1.0f}) {
        u.set(P::kHQMode, hq);
        for (int i = 0; i < 60; ++i) ASSERT_TRUE(renderBlock());  // the HQ instance is built and swapped in
        RealtimeCounts total;
        for (int b = 0; b < 80; ++b) {
            u.set(P::kMasterMix, float(40 + b % 60));
            u.set(P::kLoFiAmount, float((b * 13) % 101));
            u.set(P::kWowFlutterAmount, float((b * 7) % 101));
            u.set(P::kWowFlutterMix, b % 10 < 5 ? 0.0f : 100.0f);
            u.set(P::kWowFlutterSpeed, float(b % 3));
            u.set(P::kWowFlutterPhase, float((b * 45) % 361));
            RealtimeScope scope;
            ASSERT_TRUE(renderBlock());
            scope.stop();
            total.allocations += scope.allocations();
            total.locks += scope.locks();
            total.systemCalls += scope.systemCalls();
        }
        EXPECT_EQ(total.total(), 0u) << "HQ " << hq << ": " << total.allocations << " allocations, " << total.locks
                                     << " locks, " << total.systemCalls << " system calls";
    }
}

}  // namespace
