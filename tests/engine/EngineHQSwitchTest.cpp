// HQ instance switching while a render thread runs: fades around a swap at exactly zero gain,
// latency reports from the right threads, instances built and freed on the queue, and the cases
// where host threads and the render thread meet (reset, parameter pushes, idle swaps).
#include <gtest/gtest.h>

#include <QSDRealtimeChecker.h>
#include <QSDZeroedArray.h>

#include <chrono>
#include <cmath>

#include "EngineHarness.h"
#include "QSDPageFaults.h"

namespace {

using Clock = std::chrono::steady_clock;

// Renders DC through the engine on a thread of its own until told to stop, keeping every sample.
class RenderThread {
public:
    explicit RenderThread(EngineHarness& h) : mH(h) {}
    ~RenderThread() { stop(); }

    void start() {
        mThread = std::thread([this] {
            mId = std::this_thread::get_id();
            mStarted = true;
            std::vector<std::vector<float>> in(mH.inChannels, std::vector<float>(kBlock, 1.0f));
            std::vector<std::vector<float>> out(mH.outChannels, std::vector<float>(kBlock));
            while (!mStop.load()) {
                mH.renderBlock(in, 0, kBlock, out);
                std::lock_guard<std::mutex> lock(mMutex);
                mOut.insert(mOut.end(), out[0].begin(), out[0].end());
            }
        });
        while (!mStarted.load()) std::this_thread::yield();
    }
    void stop() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
    }
    size_t samples() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOut.size();
    }
    // Waits until at least n more samples were rendered.
    void advance(size_t n) {
        const size_t target = samples() + n;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (samples() < target && Clock::now() < deadline) std::this_thread::yield();
    }
    std::vector<float> output() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOut;
    }
    std::thread::id id() const { return mId; }

    static constexpr UInt32 kBlock = 256;

private:
    EngineHarness& mH;
    std::thread mThread;
    std::thread::id mId;
    std::atomic<bool> mStarted{false}, mStop{false};
    std::mutex mMutex;
    std::vector<float> mOut;
};

// The effect class forwards an accepted HQ value to the engine and keeps it in its parameter store,
// which the render thread pushes before every block.
void setHQ(EngineHarness& h, float v) {
    h.values[QSDTestProcessor::kHQ] = v;
    h.engine->requestHQ(v);
}

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Checks a fade-out, a run of exact zeros (the swap happens there) and a fade-in, all without jumps.
void expectFadeAroundSwap(const std::vector<float>& y, size_t from, double rate) {
    size_t firstZero = from;
    while (firstZero < y.size() && y[firstZero] != 0.0f) ++firstZero;
    ASSERT_LT(firstZero, y.size()) << "the output never reached exactly zero";
    size_t lastZero = firstZero;
    while (lastZero + 1 < y.size() && y[lastZero + 1] == 0.0f) ++lastZero;
    ASSERT_LT(lastZero + size_t(0.06 * rate), y.size()) << "no fade-in after the swap";
    // Each fade covers about 50 ms; the step between samples stays far below a click.
    float maxStep = 0;
    for (size_t i = from + 1; i < lastZero + size_t(0.06 * rate); ++i)
        maxStep = std::max(maxStep, std::fabs(y[i] - y[i - 1]));
    EXPECT_LT(maxStep, 0.01f);
    EXPECT_NEAR(y[lastZero + size_t(0.06 * rate)], 1.0f, 0.02f);
}

TEST(EngineHQSwitch, FirstSwitchWhileRenderingFadesSwapsAtZeroAndFreesTheOldInstance) {
    EngineHarness h;
    ASSERT_EQ(h.init(44100), noErr);
    const int built = QSDTestProcessor::sBuilt.load();
    RenderThread render(h);
    render.start();
    render.advance(44100 / 10);
    const size_t from = render.samples();
    setHQ(h, 1);
    ASSERT_TRUE(waitFor([&] { return h.engine->hqActive() && !h.engine->switchPending(); }));
    render.advance(44100 / 5);
    render.stop();
    EXPECT_EQ(QSDTestProcessor::sBuilt.load(), built) << "the first switch needs no build";
    auto reports = h.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].thread, render.id()) << "the swap reports from the render thread";
    expectFadeAroundSwap(render.output(), from, 44100);
    h.engine->waitForQueuedBlocks();
    EXPECT_EQ(h.engine->getLatencyInSamps(), QSDTestProcessor::kBaseLatency + 76u);  // 4x at 44.1 kHz
}

TEST(EngineHQSwitch, SecondSwitchBuildsOnTheQueueAndReportsTwice) {
    EngineHarness h;
    ASSERT_EQ(h.init(48000), noErr);
    RenderThread render(h);
    render.start();
    setHQ(h, 1);
    ASSERT_TRUE(waitFor([&] { return h.engine->hqActive() && !h.engine->switchPending(); }));
    render.advance(48000 / 10);
    const size_t from = render.samples();
    const int built = QSDTestProcessor::sBuilt.load();
    setHQ(h, 0);
    ASSERT_TRUE(waitFor([&] { return !h.engine->hqActive() && !h.engine->switchPending(); }));
    render.advance(48000 / 5);
    render.stop();
    EXPECT_EQ(QSDTestProcessor::sBuilt.load(), built + 1);
    auto reports = h.reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NE(reports[1].thread, render.id()) << "the build reports from the queue";
    EXPECT_NE(reports[1].thread, std::this_thread::get_id());
    EXPECT_EQ(reports[2].thread, render.id());
    expectFadeAroundSwap(render.output(), from, 48000);
    EXPECT_EQ(h.engine->getLatencyInSamps(), QSDTestProcessor::kBaseLatency);
}

TEST(EngineHQSwitch, ToggleWithinAPendingSwitchIsTakenUpByTheNextPush) {
    EngineHarness h;
    ASSERT_EQ(h.init(44100), noErr);
    RenderThread render(h);
    render.start();
    render.advance(4096);
    const int built = QSDTestProcessor::sBuilt.load();
    setHQ(h, 1);
    setHQ(h, 0);  // ignored while the first switch is pending
    // Once the old instance is freed, the render thread's push sees the stored 0 and switches back:
    // a build on the queue (the first switch needed none) and two swaps, each reported.
    ASSERT_TRUE(waitFor([&] {
        return QSDTestProcessor::sBuilt.load() == built + 1 && h.reports().size() == 3 && !h.engine->switchPending();
    }));
    render.stop();
    EXPECT_FALSE(h.engine->hqActive());
    EXPECT_EQ(h.engine->getLatencyInSamps(), QSDTestProcessor::kBaseLatency);
}

TEST(EngineHQSwitch, SwitchBeforeTheFirstRenderIsAnIdleSwapOnTheCallingThread) {
    EngineHarness h;
    ASSERT_EQ(h.init(44100), noErr);
    setHQ(h, 1);
    EXPECT_TRUE(h.engine->hqActive());
    auto reports = h.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].thread, std::this_thread::get_id());
    // No fade: the first block is already at full level after the latency.
    std::vector<std::vector<float>> dc(2, std::vector<float>(2048, 1.0f));
    auto out = h.render(dc);
    EXPECT_NEAR(out[0][1024], 1.0f, 1e-3);
}

TEST(EngineHQSwitch, AStoredHQValueStartsInHQAndAChangeFirstSeenByTheRenderPushBuildsOnTheQueue) {
    EngineHarness h;
    // Stored before Initialize (a restored state): the effect class hands the HQ value to init.
    h.values[QSDTestProcessor::kHQ] = 1;
    h.values[QSDTestProcessor::kGain] = -6.0206f;
    ASSERT_EQ(h.init(44100, 2, 2, 512, h.values[QSDTestProcessor::kHQ]), noErr);
    EXPECT_TRUE(h.engine->hqActive());
    EXPECT_EQ(h.engine->getLatencyInSamps(), QSDTestProcessor::kBaseLatency + 76u) << "HQ latency from the start";
    std::vector<std::vector<float>> dc(2, std::vector<float>(4096, 1.0f));
    auto out = h.render(dc);
    EXPECT_TRUE(h.engine->hqActive());
    EXPECT_TRUE(h.reports().empty()) << "no swap, so no latency change";
    EXPECT_NEAR(out[0][1024], 0.5f, 1e-3) << "full level (and every pushed value) from the first block";

    // A change first seen by the render push (after a reset: nothing heard yet): the instance it asks
    // for is made ready on the queue, never on the render thread, and the output stays silent until then.
    std::vector<std::vector<float>> block(2, std::vector<float>(256, 1.0f)), sink(2, std::vector<float>(256));
    const std::thread::id me = std::this_thread::get_id();
    auto pushedChange = [&](float hq) {
        h.engine->waitForQueuedBlocks();
        h.engine->reset();
        h.values[QSDTestProcessor::kHQ] = hq;
        h.renderBlock(block, 0, 256, sink);
        // A preparation that finishes within this very block starts the fade-in from zero at once.
        for (float v : sink[0]) ASSERT_LT(std::fabs(v), 0.05f);
        ASSERT_TRUE(waitFor([&] {
            h.renderBlock(block, 0, 256, sink);
            return h.engine->hqActive() == (hq == 1) && !h.engine->switchPending();
        }));
    };
    const int built = QSDTestProcessor::sBuilt.load();
    pushedChange(0);
    EXPECT_EQ(QSDTestProcessor::sBuilt.load(), built) << "the host-rate instance stood built since init";
    pushedChange(1);
    EXPECT_EQ(QSDTestProcessor::sBuilt.load(), built + 1) << "the HQ instance was freed by the last swap";
    auto reports = h.reports();
    ASSERT_EQ(reports.size(), 3u);  // two swaps and the build between them
    EXPECT_EQ(reports[0].thread, me);
    EXPECT_NE(reports[1].thread, me) << "built on the queue";
    EXPECT_EQ(reports[2].thread, me);
}

// Builds host-rate instances, and oversampled ones until told to fail them.
class HQBuildFailsProcessor : public QSDTestProcessor {
public:
    static inline std::atomic<bool> sFail{false};
    static inline std::atomic<int> sFailNext{0};  // oversampled builds still to fail
    static QSDAbstractDSP* make() { return new HQBuildFailsProcessor; }
    void init(UInt32 maxFrames, double rate, UInt32 inCh, UInt32 outCh, UInt32 oversampling) override {
        if (oversampling > 1 && (sFail.load() || sFailNext.fetch_sub(1) > 0)) throw std::bad_alloc();
        QSDTestProcessor::init(maxFrames, rate, inCh, outCh, oversampling);
    }
};

TEST(EngineHQSwitch, ABuildThatCannotAllocateGivesTheSwitchUpAndFadesBackIn) {
    EngineHarness h(true, &HQBuildFailsProcessor::make);
    ASSERT_EQ(h.init(44100), noErr);
    // There and back before rendering: only the host-rate instance is left, so the next switch builds.
    h.engine->requestHQ(1);
    h.engine->waitForQueuedBlocks();
    h.engine->requestHQ(0);
    h.engine->waitForQueuedBlocks();
    ASSERT_FALSE(h.engine->hqActive());
    const size_t reportsBefore = h.reports().size();
    const int live = QSDTestProcessor::sLive.load();

    HQBuildFailsProcessor::sFail = true;
    RenderThread render(h);
    render.start();
    render.advance(4410);
    const size_t from = render.samples();
    h.engine->requestHQ(1);  // the stored value stays 0, so the render push does not ask again
    ASSERT_TRUE(waitFor([&] { return !h.engine->switchPending(); }));
    render.advance(44100 / 5);
    render.stop();
    HQBuildFailsProcessor::sFail = false;

    EXPECT_FALSE(h.engine->hqActive());
    EXPECT_EQ(h.reports().size(), reportsBefore) << "no latency change";
    EXPECT_EQ(h.engine->getLatencyInSamps(), QSDTestProcessor::kBaseLatency);
    EXPECT_EQ(QSDTestProcessor::sLive.load(), live);
    const std::vector<float> y = render.output();
    float maxStep = 0;
    for (size_t i = from + 1; i < y.size(); ++i) maxStep = std::max(maxStep, std::fabs(y[i] - y[i - 1]));
    EXPECT_LT(maxStep, 0.01f) << "faded, never cut";
    EXPECT_EQ(y.back(), 1.0f) << "back at full level on the host-rate instance";
}

// As the effect class does it: the HQ value stays stored, so every render push asks for it again.
// One failed build must leave the switch settled on the instance that plays, at that instance's
// latency, without retrying every block; switching off and on again then builds and swaps.
TEST(EngineHQSwitch, AFailedBuildWithTheValueStoredSettlesAndALaterToggleWorks) {
    EngineHarness h(true, &HQBuildFailsProcessor::make);
    ASSERT_EQ(h.init(44100), noErr);
    std::vector<std::vector<float>> block(2, std::vector<float>(256, 1.0f)), sink(2, std::vector<float>(256));
    auto renderUntil = [&](const std::function<bool()>& done) {
        for (int b = 0; b < 200 && !done(); ++b) {
            h.renderBlock(block, 0, 256, sink);
            h.engine->waitForQueuedBlocks();
        }
        return done();
    };
    auto settled = [&](bool hq) { return h.engine->hqActive() == hq && !h.engine->switchPending(); };
    h.renderBlock(block, 0, 256, sink);
    // There and back: the HQ instance is freed, so the next switch to HQ builds one on the queue.
    setHQ(h, 1);
    ASSERT_TRUE(renderUntil([&] { return settled(true); }));
    setHQ(h, 0);
    ASSERT_TRUE(renderUntil([&] { return settled(false); }));
    const int built = QSDTestProcessor::sBuilt.load();

    HQBuildFailsProcessor::sFailNext = 1;
    setHQ(h, 1);
    for (int b = 0; b < 40; ++b) {  // the failed build, the fade back in, and well beyond
        h.renderBlock(block, 0, 256, sink);
        h.engine->waitForQueuedBlocks();
    }
    EXPECT_TRUE(settled(false));
    EXPECT_EQ(h.engine->getLatencyInSamps(), QSDTestProcessor::kBaseLatency) << "the latency of what plays";
    EXPECT_EQ(QSDTestProcessor::sBuilt.load(), built + 1) << "one build, not one per block";
    EXPECT_EQ(sink[0].back(), 1.0f) << "back at full level";

    setHQ(h, 0);
    setHQ(h, 1);
    ASSERT_TRUE(renderUntil([&] { return settled(true); })) << "a later toggle switches";
    EXPECT_EQ(h.engine->getLatencyInSamps(), QSDTestProcessor::kBaseLatency + 76u);
    setHQ(h, 0);
    ASSERT_TRUE(renderUntil([&] { return settled(false); }));
}

// Carries state arrays its blocks do not use (as a processor's arrays for settings not in use), so
// only the switch's touch can make their pages present. Notes how many were present at its first block.
class BallastProcessor : public QSDTestProcessor {
public:
    static constexpr std::size_t kBallast = std::size_t{1} << 18;              // 1 MB: a mapping of its own
    static inline std::atomic<const float*> sBallast[2] = {nullptr, nullptr};  // [oversampled]
    static inline std::atomic<long> sPresentAtFirstBlock[2] = {-1, -1};
    static QSDAbstractDSP* make() { return new BallastProcessor; }
    static void forget() {
        for (int m : {0, 1}) sBallast[m] = nullptr, sPresentAtFirstBlock[m] = -1;
    }
    static std::size_t present(bool oversampled) {
        const float* ballast = sBallast[oversampled].load();
        return ballast ? qsd::test::residentPages(ballast, kBallast * sizeof(float)) : 0;
    }
    static std::size_t pages(bool oversampled) {
        return qsd::test::pagesSpanned(sBallast[oversampled].load(), kBallast * sizeof(float));
    }

    void init(UInt32 maxFrames, double rate, UInt32 inCh, UInt32 outCh, UInt32 oversampling) override {
        QSDTestProcessor::init(maxFrames, rate, inCh, outCh, oversampling);
        mBallast = QSDZeroedArray<float>(kBallast);  // in init, as a stage's arrays are
        mBallast[0] = 1.0f;                          // a first page written by the set-up
        sBallast[oversampling > 1] = mBallast.data();
    }
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override {
        if (mFirstBlock) sPresentAtFirstBlock[mOversampling > 1] = long(present(mOversampling > 1));
        mFirstBlock = false;
        QSDTestProcessor::process(in, out, frames, timeStamp);
    }

private:
    QSDZeroedArray<float> mBallast;
    bool mFirstBlock = true;
};

TEST(EngineHQSwitch, TheIdleInstanceStaysUntouchedUntilAskedForAndIsTouchedBeforeItsFirstBlock) {
    BallastProcessor::forget();
    EngineHarness h(true, &BallastProcessor::make);
    ASSERT_EQ(h.init(44100), noErr);
    EXPECT_EQ(BallastProcessor::present(false), BallastProcessor::pages(false))
        << "the instance that plays is touched by init";
    RenderThread render(h);
    render.start();
    render.advance(44100 / 10);
    if (qsd::test::kLargeArraysAbsentUntilUsed) {
        EXPECT_LE(BallastProcessor::present(true), 1u) << "the idle instance is left alone while the other plays";
    }
    setHQ(h, 1);
    ASSERT_TRUE(waitFor([&] { return h.engine->hqActive() && !h.engine->switchPending(); }));
    render.advance(4096);
    EXPECT_EQ(BallastProcessor::sPresentAtFirstBlock[0].load(), long(BallastProcessor::pages(false)));
    // Switched back: a new host-rate instance is built on the queue and touched there.
    BallastProcessor::sPresentAtFirstBlock[0] = -1;
    setHQ(h, 0);
    ASSERT_TRUE(waitFor([&] { return !h.engine->hqActive() && !h.engine->switchPending(); }));
    render.advance(4096);
    render.stop();
    EXPECT_EQ(BallastProcessor::sPresentAtFirstBlock[1].load(), long(BallastProcessor::pages(true))) << "into HQ";
    EXPECT_EQ(BallastProcessor::sPresentAtFirstBlock[0].load(), long(BallastProcessor::pages(false)))
        << "back, built on the queue";

    // Initialised in HQ (a stored HQ setting): that instance plays at once, touched; the other waits.
    BallastProcessor::forget();
    EngineHarness started(true, &BallastProcessor::make);
    started.values[QSDTestProcessor::kHQ] = 1;
    ASSERT_EQ(started.init(44100, 2, 2, 512, 1.0f), noErr);
    EXPECT_TRUE(started.engine->hqActive());
    EXPECT_EQ(BallastProcessor::present(true), BallastProcessor::pages(true));
    if (qsd::test::kLargeArraysAbsentUntilUsed) {
        EXPECT_LE(BallastProcessor::present(false), 1u);
    }
    // An idle swap (no render yet) touches on the calling thread before the instance plays.
    setHQ(started, 0);
    EXPECT_FALSE(started.engine->hqActive());
    EXPECT_EQ(BallastProcessor::present(false), BallastProcessor::pages(false));
}

TEST(EngineHQSwitch, ResetFromAHostThreadWhileRenderingNeverCorruptsState) {
    EngineHarness h;
    ASSERT_EQ(h.init(44100), noErr);
    RenderThread render(h);
    render.start();
    for (int i = 0; i < 200; ++i) {
        h.engine->reset();
        if (i % 50 == 10) setHQ(h, h.values[QSDTestProcessor::kHQ] == 0 ? 1.0f : 0.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    render.advance(4096);
    render.stop();
    for (float v : render.output()) ASSERT_TRUE(std::isfinite(v));
}

TEST(EngineHQSwitch, SteadyRenderingIsRealtimeSafeAndSwapsOnlyQueueBlocks) {
    if (!qsd::test::realtimeCheckerAvailable()) GTEST_SKIP() << "render-thread checker unavailable under sanitizers";
    EngineHarness h;
    ASSERT_EQ(h.init(44100), noErr);
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.25f)), out(2, std::vector<float>(256));
    h.renderBlock(in, 0, 256, out);  // first block: every parameter arrives
    {
        qsd::test::RealtimeScope scope;
        for (int i = 0; i < 50; ++i) h.renderBlock(in, 0, 256, out);
        EXPECT_TRUE(scope.clean()) << scope.describe();
    }
    h.values[QSDTestProcessor::kHQ] = 1;
    for (int i = 0; i < 30; ++i) {  // the HQ instance made ready on the queue, fade, swap, fade-in
        h.renderBlock(in, 0, 256, out);
        h.engine->waitForQueuedBlocks();
    }
    ASSERT_TRUE(h.engine->hqActive());
    {
        qsd::test::RealtimeScope scope;
        for (int i = 0; i < 50; ++i) h.renderBlock(in, 0, 256, out);
        EXPECT_TRUE(scope.clean()) << scope.describe();
    }
}

}  // namespace
