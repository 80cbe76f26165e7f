// The PX9 and Okrel gain-reduction meters on the manual clock with a fake metering reader: smoothing
// per frame, fresh, stale and zero time stamps, the master switch, the history's advance (including
// a frame long enough to move all of it), non-finite readings, the heights drawn, and the grids.
#include <cmath>

#include "QSDOkrelParameterSketch.h"
#include "QSDPX9ParameterSketch.h"
#include "QSDLayerDrawCounter.h"
#include "QSDSketchTestSupport.h"

using namespace qsd::test;

namespace {

struct MeterFixture : ::testing::Test {
    QSDScopedManualClock clock;
    FakeMeter meter;

    template <class T>
    T* hostMeter(PanelWindow& window, const char* component, const char* code) {
        Ref<QSDConfig> config = builtConfig(component, code);
        EXPECT_TRUE(config);
        Ref<T> sketch = makeSketch<T>(config.get());
        sketch->setMeteringCallback(meter.callback());
        return window.host(sketch);
    }
    // One frame with a reading made just now.
    void freshFrame(float value) {
        meter.setFresh(value);
        runFrames(1);
    }
};

std::vector<float> px9Values(float onOff) {
    std::vector<float> v(18, 0);
    v[0] = onOff;
    return v;
}

}  // namespace

TEST_F(MeterFixture, SmoothingPerFrameFollowsTheRateAndStaleReadingsReturnFiveTimesSlower) {
    struct Case {
        const char* component;
        const char* code;
        float fresh, stale;  // smoothing factor per frame at 60 Hz
    };
    for (const Case c : {Case{"Pexmoor", "PX9", 0.4346f, 0.8465f}, Case{"Orvathel", "Okrel", 0.7165f, 0.9355f}}) {
        PanelWindow window(NSMakeSize(62, 62));
        QSDMeterSketch* s = c.code == std::string("PX9")
                                ? (QSDMeterSketch*)hostMeter<QSDPX9ParameterSketch>(window, c.component, c.code)
                                : hostMeter<QSDOkrelParameterSketch>(window, c.component, c.code);
        freshFrame(-10);
        EXPECT_NEAR(s->gr(), -10 * (1 - c.fresh), 1e-3) << c.code;
        const float before = s->gr();
        freshFrame(-10);
        EXPECT_NEAR(s->gr(), c.fresh * before - 10 * (1 - c.fresh), 1e-3) << c.code;
        for (int i = 0; i < 60; ++i) freshFrame(-10);
        const float settled = s->gr();
        EXPECT_NEAR(settled, -10, 1e-3) << c.code;
        meter.setAge(0.2);
        runFrames(1);
        EXPECT_NEAR(s->gr(), c.stale * settled, 1e-3) << c.code << ": stale readings return toward 0 dB";
    }
}

TEST_F(MeterFixture, TinyReductionDrawsExactlyZeroAndZeroTimeStampsStayAtZero) {
    PanelWindow window(NSMakeSize(62, 62));
    auto* s = hostMeter<QSDPX9ParameterSketch>(window, "Pexmoor", "PX9");
    for (int i = 0; i < 60; ++i) freshFrame(-0.005f);
    EXPECT_EQ(s->gr(), 0);
    for (float h : s->graphPointsY()) EXPECT_EQ(h, 1);
    meter.value = -20;
    meter.timestamp = 0;  // the effect has not metered yet
    runFrames(60);
    EXPECT_EQ(s->gr(), 0);
    for (float v : s->grBuffer()) EXPECT_EQ(v, 0);
}

TEST_F(MeterFixture, MasterOffReturnsToZeroWithTheFreshRateWhileTheHistoryScrolls) {
    PanelWindow window(NSMakeSize(62, 62));
    auto* s = hostMeter<QSDPX9ParameterSketch>(window, "Pexmoor", "PX9");
    for (int i = 0; i < 90; ++i) freshFrame(-12);
    const std::vector<uint8_t> flag(18, 1);
    s->updateWithParameterValuesChangesAnimate(px9Values(0), flag, false);
    freshFrame(-12);  // the frame's meter step comes before its glide step, which takes up the switch
    EXPECT_FALSE(s->masterOnOff());
    freshFrame(-12);
    EXPECT_NEAR(s->gr(), -12 * 0.4346f, 0.01);
    for (int i = 0; i < 30; ++i) freshFrame(-12);
    EXPECT_EQ(s->gr(), 0);
    EXPECT_EQ(s->grBuffer().front(), 0) << "the newest history entries are back at 0 dB";
    EXPECT_LT(s->grBuffer().back(), -11) << "older entries still show the reduction";
}

TEST_F(MeterFixture, HistoryCoversOneAndAHalfSecondsAndRampsBetweenAdvances) {
    PanelWindow window(NSMakeSize(62, 62), 2);  // drawing area 46 points: 93 entries
    auto* s = hostMeter<QSDPX9ParameterSketch>(window, "Pexmoor", "PX9");
    ASSERT_EQ(s->xCount(), 93);
    // A sudden reduction reaches the oldest entry after 1.5 s, not before.
    for (int i = 0; i < 80; ++i) freshFrame(-30);
    EXPECT_EQ(s->grBuffer().back(), 0);
    for (int i = 0; i < 30; ++i) freshFrame(-30);
    EXPECT_LT(s->grBuffer().back(), -20);
}

// Frames long enough to move the history by several entries, or all of it, at once: the ramp fills
// the gap from the new value to the previous newest entry and never reads past the history's end.
TEST_F(MeterFixture, LongFramesRampTheGapAndAFullAdvanceStaysInsideTheHistory) {
    PanelWindow window(NSMakeSize(62, 62));  // 47 entries
    auto* s = hostMeter<QSDPX9ParameterSketch>(window, "Pexmoor", "PX9");
    const int n = s->xCount();
    ASSERT_EQ(n, 47);
    meter.setFresh(-6);
    const double dt3 = 3 * 1.5 / n;  // three entries
    s->updateMeterWithDurationWithResult(dt3, FakeMeter::read(&meter));
    const float newest = s->grBuffer()[0];
    EXPECT_LT(newest, 0);
    EXPECT_NEAR(s->grBuffer()[1], newest * 2 / 3, 1e-5) << "one third of the way to the previous newest (0)";
    EXPECT_NEAR(s->grBuffer()[2], newest / 3, 1e-5);
    EXPECT_EQ(s->grBuffer()[3], 0);
    // 1.5 s and 3 s frames: the whole history is new, ramping toward the entry that was newest.
    for (double dt : {1.5, 3.0}) {
        const float previousNewest = s->grBuffer()[0];
        meter.setFresh(-18);
        s->updateMeterWithDurationWithResult(dt, FakeMeter::read(&meter));
        const float now = s->grBuffer()[0];
        for (int i = 1; i < n; ++i) {
            const float w = float(i) / n;
            EXPECT_NEAR(s->grBuffer()[i], (1 - w) * now + w * previousNewest, 1e-4) << dt << " entry " << i;
        }
    }
}

TEST_F(MeterFixture, ANonFiniteReadingIsSkippedAndTheMeterCarriesOn) {
    PanelWindow window(NSMakeSize(62, 62));
    auto* s = hostMeter<QSDPX9ParameterSketch>(window, "Pexmoor", "PX9");
    for (int i = 0; i < 30; ++i) freshFrame(-8);
    const float held = s->gr();
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        freshFrame(bad);
        EXPECT_FLOAT_EQ(s->gr(), held) << bad;
        for (float v : s->grBuffer()) EXPECT_TRUE(std::isfinite(v));
    }
    for (int i = 0; i < 60; ++i) freshFrame(-2);
    EXPECT_NEAR(s->gr(), -2, 1e-3) << "the next finite readings are followed again";
}

TEST_F(MeterFixture, HeightsHangFromTheTopAndTheTraceIsDrawnOnlyWhenItMoves) {
    useViewBundleResources();
    Ref<RedrawCountingWindow> window = make<RedrawCountingWindow>(NSMakeRect(0, 0, 62, 62), 2);
    window->setContentView(make<ThemeBackgroundView>(window->contentRect()));
    window->makeKeyWindow();
    Ref<QSDPX9ParameterSketch> sketch = makeSketch<QSDPX9ParameterSketch>(builtConfig("Pexmoor", "PX9").get());
    sketch->setMeteringCallback(meter.callback());
    window->contentView()->addSubview(sketch);
    QSDPX9ParameterSketch* s = sketch.get();
    for (int i = 0; i < 120; ++i) freshFrame(-18);
    EXPECT_NEAR(s->graphPointsY().back(), 0.5f, 1e-3) << "-18 dB is halfway down a 36 dB range";
    for (int i = 0; i < 120; ++i) freshFrame(-50);
    EXPECT_EQ(s->graphPointsY().back(), 0) << "clipped at the bottom";
    for (int i = 0; i < 120; ++i) freshFrame(0);
    Ref<CGPath> settled = CGPathCreateCopy(s->curve()->path());
    const size_t redraws = window->redraws;
    for (int i = 0; i < 30; ++i) freshFrame(0);
    EXPECT_TRUE(CGPathEqualToPath(settled, s->curve()->path()));
    EXPECT_EQ(window->redraws, redraws) << "a meter at rest draws nothing";
    window->close();
}

TEST_F(MeterFixture, PX9TicksMarkZeroAndMinus36AtBothEdges) {
    for (CGFloat scale : {1.0, 2.0}) {
        PanelWindow window(NSMakeSize(62, 62), scale);
        auto* s = hostMeter<QSDPX9ParameterSketch>(window, "Pexmoor", "PX9");
        std::vector<CGPathElement> e = s->grid()->path()->elements;
        ASSERT_EQ(e.size(), 8u);
        const double half = 0.5 / scale;
        EXPECT_EQ(e[0].points[0].y, 54 + half);
        EXPECT_EQ(e[0].points[0].x, 8);
        EXPECT_EQ(e[1].points[0].x, 12);
        EXPECT_EQ(e[2].points[0].x, 54);
        EXPECT_EQ(e[3].points[0].x, 50);
        EXPECT_EQ(e[4].points[0].y, 8 + half);
    }
}

TEST_F(MeterFixture, OkrelRangeAndGridFollowTheThreshold) {
    struct Case {
        float threshold;
        float range;
        std::vector<float> heights;
    };
    const Case cases[] = {
        {0, 12, {1, 0}},
        {-6, 12, {1, 0}},
        {-12, 12, {1, 0}},
        {-30, 30, {1, 0.6f, 0.2f}},
        {-36, 36, {1, 2 / 3.0f, 1 / 3.0f, 0}},
    };
    PanelWindow window(NSMakeSize(62, 62));
    auto* s = hostMeter<QSDOkrelParameterSketch>(window, "Orvathel", "Okrel");
    EXPECT_EQ(s->range(), 12);
    EXPECT_TRUE(CGPathIsEmpty(s->grid()->path())) << "no grid before the first values";
    for (const Case& c : cases) {
        std::vector<float> v(13, 0);
        v[0] = 1;
        v[QSDOkrelParameterSketch::kThreshold] = c.threshold;
        s->updateWithParameterValuesChangesAnimate(v, std::vector<uint8_t>(13, 1), true);
        runFrames(20);
        EXPECT_FLOAT_EQ(s->range(), c.range) << c.threshold;
        const std::vector<float> heights = QSDOkrelParameterSketch::gridHeightsForRange(c.range);
        ASSERT_EQ(heights.size(), c.heights.size()) << c.threshold;
        for (size_t k = 0; k < heights.size(); ++k) EXPECT_NEAR(heights[k], c.heights[k], 1e-6) << c.threshold;
        EXPECT_EQ(s->grid()->path()->elements.size(), 2 * c.heights.size()) << c.threshold;
    }
    // While the threshold glides, the range follows the gliding value frame by frame.
    std::vector<float> v(13, 0);
    v[0] = 1;
    s->updateWithParameterValuesChangesAnimate(v, std::vector<uint8_t>(13, 1), true);
    runFrames(1);
    EXPECT_GT(s->range(), 12);
    EXPECT_LT(s->range(), 36);
    runFrames(20);
    EXPECT_EQ(s->range(), 12);
    // The trace is drawn against the current range: -15 dB sits halfway down a 30 dB range.
    v[QSDOkrelParameterSketch::kThreshold] = -30;
    s->updateWithParameterValuesChangesAnimate(v, std::vector<uint8_t>(13, 1), false);
    for (int i = 0; i < 120; ++i) freshFrame(-15);
    EXPECT_NEAR(s->graphPointsY().front(), 0.5f, 1e-3);
}
