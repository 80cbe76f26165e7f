#include <QSDOnOff.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <QSDRealtimeChecker.h>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kMaxFrames = 512;
constexpr std::uint32_t kMaxLatency = 300;
constexpr std::size_t kFadeSamples = 2400;  // 50 ms at 48 kHz

double gNow = 1000.0;  // the fake wall clock of the idle timer
CFAbsoluteTime fakeClock() { return gNow; }

// Input sample i of channel c.
float input(std::uint32_t c, std::size_t i) { return float(std::sin(0.01 * double(i) + c) * 0.5 + 0.1 * c); }

// The engine around the switch: each block of the input goes into the dry line, the "processor"
// makes its output from the input (with its own latency), and the switch processes that output.
// Events are switch settings at sample times; every block cutting splits at them.
class SwitchRig {
public:
    using Processor = std::function<float(std::uint32_t channel, std::size_t sample)>;

    SwitchRig(std::uint32_t outChannels, std::uint32_t inChannels, std::uint32_t latency, Processor processor)
        : mLatency(latency),
          mProcessor(std::move(processor)),
          mIn(inChannels),
          mOut(outChannels),
          mSwitch(outChannels, kMaxFrames, kMaxLatency, &kRate) {
        mIn.alloc(kMaxFrames);
        mOut.alloc(kMaxFrames);
        mSwitch.mClock = &fakeClock;
    }

    struct Event {
        std::size_t at;
        double dest;
    };

    // Renders `count` more samples cut by `cuts`, with event times counted from the start of this
    // call; returns the output of every channel. The fake clock advances with the audio.
    std::vector<std::vector<float>> run(std::size_t count, const std::vector<std::uint32_t>& cuts,
                                        const std::vector<Event>& events = {}, double secondsPerSample = 0.0) {
        std::vector<std::vector<float>> out(mOut.mNumCh);
        const std::size_t begin = mDone;
        std::size_t e = 0, cut = 0;
        while (mDone < begin + count) {
            const std::size_t done = mDone - begin;
            while (e < events.size() && events[e].at <= done) mSwitch.setDest(events[e++].dest);
            std::size_t n = std::min<std::size_t>(cuts[cut++ % cuts.size()], count - done);
            if (e < events.size()) n = std::min(n, events[e].at - done);
            const auto frames = static_cast<std::uint32_t>(n);
            for (std::uint32_t c = 0; c < mIn.mNumCh; ++c)
                for (std::uint32_t k = 0; k < frames; ++k) mIn.mData[c][k] = input(c, mDone + k);
            mSwitch.mDryDelay.fillAndTap(&mIn, frames, true);
            for (std::uint32_t c = 0; c < mOut.mNumCh; ++c)
                for (std::uint32_t k = 0; k < frames; ++k) mOut.mData[c][k] = mProcessor(c, mDone + k);
            mSwitch.process(&mOut, frames, mLatency);
            for (std::uint32_t c = 0; c < mOut.mNumCh; ++c)
                out[c].insert(out[c].end(), mOut.mData[c], mOut.mData[c] + frames);
            mDone += n;
            gNow += secondsPerSample * double(n);
        }
        return out;
    }

    QSDOnOff<float>& onOff() { return mSwitch; }

private:
    std::uint32_t mLatency;
    Processor mProcessor;
    QSDAudioBuffer<float> mIn, mOut;
    QSDOnOff<float> mSwitch;
    std::size_t mDone = 0;
};

// The input delayed by L, as a processor with latency L would output it (zeros before it starts).
SwitchRig::Processor delayedInput(std::uint32_t latency, float gain = 1.0f) {
    return
        [latency, gain](std::uint32_t c, std::size_t i) { return i < latency ? 0.0f : gain * input(c, i - latency); };
}

std::vector<std::uint32_t> randomCuts() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::uint32_t> size(1, kMaxFrames);
    std::vector<std::uint32_t> cuts(400);
    for (auto& s : cuts) s = size(rng);
    return cuts;
}

const std::vector<std::vector<std::uint32_t>>& cuttings() {
    static const std::vector<std::vector<std::uint32_t>> all = {
        {1}, {7}, {64}, {kMaxFrames}, {3, kMaxFrames, 1, 100}, randomCuts()};
    return all;
}

// Off, on in the middle of the fade, off again, on: the on/off program of the tests.
const std::vector<SwitchRig::Event> kToggles = {{0, 1.0}, {3000, 0.0}, {4000, 1.0}, {9000, 0.0}, {16000, 1.0}};

// A processor whose output is the input delayed by its latency, and a dry path delayed by the same
// latency: the paths line up, so every crossfade leaves the signal exactly as it is.
TEST(OnOff, DryPathLinesUpWithTheProcessedPathSampleForSample) {
    for (std::uint32_t latency : {0u, 1u, 64u, kMaxLatency}) {
        for (const auto& cuts : cuttings()) {
            SwitchRig rig(2, 2, latency, delayedInput(latency));
            const auto out = rig.run(20000, cuts, kToggles);
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < out[c].size(); ++i) {
                    const float expected = i < latency ? 0.0f : input(c, i - latency);
                    ASSERT_NEAR(out[c][i], expected, 1e-6)
                        << "latency " << latency << " cut " << cuts[0] << " ch " << c << " i " << i;
                }
        }
    }
}

// Processed = the aligned input with inverted polarity: the output is dry x (1 - 2r), so the fade
// is visible. It lasts 50 ms, moves smoothly and does not depend on the block cutting.
TEST(OnOff, SwitchingOffCrossfadesOverFiftyMillisecondsWithoutClicks) {
    const std::uint32_t latency = 64;
    std::vector<std::vector<float>> reference;
    for (const auto& cuts : cuttings()) {
        SwitchRig rig(1, 1, latency, delayedInput(latency, -1.0f));
        const auto out = rig.run(6000, cuts, {{0, 1.0}, {1000, 0.0}})[0];
        std::vector<float> gain(out.size());
        for (std::size_t i = latency; i < out.size(); ++i) {
            const float dry = input(0, i - latency);
            if (std::fabs(dry) > 0.05f) gain[i] = out[i] / dry;  // -1 processed .. +1 dry
        }
        EXPECT_NEAR(gain[990], -1.0f, 1e-5) << "on: processed";
        EXPECT_NEAR(gain[1000 + kFadeSamples / 2], 0.0f, 0.01) << "halfway at 25 ms";
        for (std::size_t i = 1000 + kFadeSamples; i < out.size(); ++i)
            ASSERT_EQ(out[i], input(0, i - latency)) << "dry after 50 ms";
        // No step in the fade is larger than 1.5 x a linear fade's (plus the signal's own motion).
        for (std::size_t i = 1001; i < 1000 + kFadeSamples; ++i)
            ASSERT_LT(std::fabs(out[i] - out[i - 1]), 2.0 * 1.5 / kFadeSamples + 0.006) << i;
        if (reference.empty()) reference.push_back(out);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], reference[0][i], 1e-5) << "cut " << cuts[0] << " i " << i;
    }
}

TEST(OnOff, SwitchingBackMidFadeReversesFromWhereItIs) {
    SwitchRig rig(1, 1, 0, delayedInput(0, -1.0f));
    const std::size_t reverseAt = 1000 + 1000;
    const auto out = rig.run(8000, {kMaxFrames}, {{0, 1.0}, {1000, 0.0}, {reverseAt, 1.0}})[0];
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i] - out[i - 1]), 0.01) << i;
    // Back to fully processed, not before a quarter of the fade time.
    std::size_t processedAgain = out.size();
    for (std::size_t i = reverseAt; i < out.size(); ++i)
        if (std::fabs(out[i] + input(0, i)) > 1e-6)
            processedAgain = out.size();
        else if (processedAgain == out.size())
            processedAgain = i;
    ASSERT_LT(processedAgain, out.size());
    EXPECT_GE(processedAgain - reverseAt, kFadeSamples / 4);
    EXPECT_LE(processedAgain - reverseAt, kFadeSamples);
}

// A switch that came to rest on after a fade fades off later exactly as one that was on from the
// start, also when told "on" again just as its fade in arrived: resting leaves no slope behind.
TEST(OnOff, ASwitchRestingOnAfterAFadeFadesOffAsOneOnFromTheStart) {
    const std::size_t onAt = 100, offAt = 6000, total = offAt + kFadeSamples + 600;
    for (const auto& cuts : cuttings()) {
        SwitchRig fresh(1, 1, 8, delayedInput(8, -1.0f));
        SwitchRig faded(1, 1, 8, delayedInput(8, -1.0f));
        const auto a = fresh.run(total, cuts, {{0, 1.0}, {offAt, 0.0}})[0];
        const auto b = faded.run(total, cuts, {{0, 0.0}, {onAt, 1.0}, {onAt + kFadeSamples, 1.0}, {offAt, 0.0}})[0];
        for (std::size_t i = onAt + kFadeSamples; i < total; ++i)
            ASSERT_EQ(a[i], b[i]) << "cut " << cuts[0] << " i " << i;
        EXPECT_EQ(a[total - 1], input(0, total - 1 - 8)) << "dry after the fade";
    }
}

TEST(OnOff, FirstSettingTakesEffectAtOnce) {
    for (double first : {0.0, 1.0}) {
        SwitchRig rig(1, 1, 5, delayedInput(5, -1.0f));
        const auto out = rig.run(600, {kMaxFrames}, {{0, first}})[0];
        for (std::size_t i = 5; i < out.size(); ++i)
            ASSERT_EQ(out[i], first == 1.0 ? -input(0, i - 5) : input(0, i - 5)) << "first " << first << " i " << i;
    }
}

TEST(OnOff, MonoInputFeedsEveryDryChannel) {
    SwitchRig rig(2, 1, 3, [](std::uint32_t, std::size_t) { return 0.0f; });
    const auto out = rig.run(1000, {100}, {{0, 0.0}});
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::size_t i = 3; i < 1000; ++i) ASSERT_EQ(out[c][i], input(0, i - 3));
}

// Five seconds after switching off the switch goes idle; switching on from idle spends one more
// block on the dry signal, then crossfades in.
TEST(OnOff, GoesIdleFiveSecondsAfterSwitchingOffAndWakesOneBlockLate) {
    gNow = 1000.0;
    SwitchRig rig(1, 1, 0, delayedInput(0, -1.0f));
    auto& onOff = rig.onOff();
    const double secondsPerSample = 1.0 / kRate;
    rig.run(512, {256}, {{0, 1.0}, {256, 0.0}}, secondsPerSample);
    rig.run(256 * 187, {256}, {}, secondsPerSample);  // 188 x 256 samples from the switch: 1.003 s
    EXPECT_EQ(onOff.mState, QSDOnOff<float>::kRunning);
    gNow += 3.95;  // 4.95 s after the switch
    rig.run(256, {256});
    EXPECT_EQ(onOff.mState, QSDOnOff<float>::kRunning);
    gNow += 0.1;
    rig.run(256, {256});
    EXPECT_EQ(onOff.mState, QSDOnOff<float>::kIdle);

    onOff.setDest(1.0);
    EXPECT_EQ(onOff.mState, QSDOnOff<float>::kWaking);
    const std::size_t start = 512 + 256 * 189;
    const auto waking = rig.run(256, {256})[0];
    for (std::size_t k = 0; k < 256; ++k) ASSERT_EQ(waking[k], input(0, start + k)) << "one more dry block";
    EXPECT_EQ(onOff.mState, QSDOnOff<float>::kRunning);
    const auto fading = rig.run(kFadeSamples + 512, {256})[0];
    EXPECT_NEAR(fading[0], input(0, start + 256), 1e-4) << "the fade starts from dry";
    EXPECT_NE(fading[100], input(0, start + 356));
    const std::size_t last = fading.size() - 1;
    EXPECT_EQ(fading[last], -input(0, start + 256 + last)) << "processed after the fade";
}

TEST(OnOffDeath, ChannelCountMustMatch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QSDOnOff<float> onOff(2, 64, 0, &kRate);
    QSDAudioBuffer<float> mono(1);
    mono.alloc(64);
    EXPECT_DEATH(onOff.process(&mono, 64, 0), "process \\(.*QSDOnOff\\.h:[0-9]+\\): audio->mNumCh == mNumCh");
}

TEST(OnOffRealtime, SwitchingAndProcessingNeitherAllocateNorLockNorCallTheSystem) {
    QSD_SKIP_WITHOUT_REALTIME_CHECKER();
    QSDOnOff<float> onOff(2, kMaxFrames, kMaxLatency, &kRate);  // the real wall clock
    QSDAudioBuffer<float> in(2), out(2);
    in.alloc(kMaxFrames);
    out.alloc(kMaxFrames);
    qsd::test::RealtimeScope scope;
    for (int block = 0; block < 40; ++block) {
        if (block % 8 == 0) onOff.setDest(block % 16 == 0 ? 0.0 : 1.0);
        onOff.mDryDelay.fillAndTap(&in, kMaxFrames, true);
        onOff.process(&out, kMaxFrames, block % kMaxLatency);
    }
    scope.stop();
    EXPECT_TRUE(scope.clean()) << scope.describe();
}

}  // namespace
