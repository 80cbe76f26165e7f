// The sketch base on the manual clock: glides frame by frame on the 60 Hz display link, values
// that arrive before the sketch has a window, one set-up whatever the window does, hide and show on
// click, the meter hook, the drawing area and the path builder.
#include "QSDSketchTestSupport.h"

using namespace qsd::test;

namespace {

// Each test gets a manual clock, a three-parameter configuration and a fake meter; sketches come
// from sketch() or meterSketch() and are hosted in a window made in the test body.
struct SketchFixture : ::testing::Test {
    // Declared first, so it is set up before any member or test body makes a sketch, and it is
    // torn down after them.
    QSDScopedManualClock clock;
    // Parameter ids 0, 1 and 2, with initial values 10, 11 and 12; the glide tests blend from
    // these.
    Ref<QSDConfig> config = sketchConfig(3);

    // A recording sketch in a window of its own.
    RecordingSketch* hosted(PanelWindow& window, Ref<RecordingSketch> sketch) { return window.host(sketch); }
    // meterSketch() hands the sketch a pointer to this member, so it has to outlive every sketch a
    // test makes; as a fixture member it does.
    FakeMeter meter;
    // A sketch that reads `meter` every frame.
    Ref<RecordingSketch> meterSketch() {
        Ref<RecordingSketch> s = sketch();
        // isMeter() now answers true, so the sketch's display link keeps running after a glide
        // ends.
        s->meter = true;
        // The callback carries this fixture's meter, so a test steers readings through
        // `meter.valid` and counts them with `meter.reads`.
        s->setMeteringCallback(meter.callback());
        return s;
    }
    Ref<RecordingSketch> sketch(double milliseconds = 250) {
        // makeSketch runs both phases, make and initWithFrameConfig, with a 62-point square frame.
        Ref<RecordingSketch> s = makeSketch<RecordingSketch>(config.get());
        // Set after initialisation, and the glide test still sees a time constant that follows it;
        // `interpolate`, by contrast, has to be set before initWithFrameConfig.
        s->milliseconds = milliseconds;
        return s;
    }
};

// Targets for parameters 0 to 2, far from the initial values 10 to 12, so any blending shows.
const std::vector<float> kValues = {1, 2, 3};
// Change flags: every parameter changed.
const std::vector<uint8_t> kAll = {1, 1, 1};
// Change flags: only parameter 1 changed.
const std::vector<uint8_t> kSecond = {0, 1, 0};

// Frames until the glide has ended (its final frame included), at most `limit`.
int framesUntilGlideEnds(RecordingSketch* s, int limit = 60) {
    // Runs one frame at a time, so the count is exact to the frame on which interpolating() turns
    // false; -1 means the glide was still running after `limit` frames.
    for (int frame = 1; frame <= limit; ++frame) {
        runFrames(1);
        if (!s->interpolating()) return frame;
    }
    return -1;
}

}  // namespace

// The listed constants equal e^(-5/N), where N is the glide length in 60 Hz frames: 250 ms is 15
// frames and e^(-1/3) ≈ 0.71653; 300 ms is 18 frames and 100 ms is 6. In each case the expected
// last frame is N + 1.
TEST_F(SketchFixture, GlideEndsOnTheFrameItsLengthGivesAtSixtyHertz) {
    struct Case {
        double milliseconds;
        float timeConstant;
        int lastFrame;
    };
    // Progress after k frames is 1 - tc^k; it first reaches 0.9933 on these frames.
    for (const Case c : {Case{250, 0.71653f, 16}, Case{300, 0.75747f, 19}, Case{100, 0.43460f, 7}}) {
        // A fresh window and sketch for each case, so no link or frame record carries over into
        // the next case.
        PanelWindow window(NSMakeSize(62, 62));
        RecordingSketch* s = hosted(window, sketch(c.milliseconds));
        // The case's length is streamed with each failure, so the output shows which case failed.
        EXPECT_NEAR(s->timeConstant(), c.timeConstant, 1e-4) << c.milliseconds;
        s->updateWithParameterValuesChangesAnimate(kValues, kAll, true);
        EXPECT_EQ(framesUntilGlideEnds(s), c.lastFrame) << c.milliseconds;
        // One drawn frame per display frame, and the final frame draws the targets once more.
        ASSERT_EQ(s->frames.size(), size_t(c.lastFrame + 1)) << c.milliseconds;
        EXPECT_EQ(s->frames.back().current, kValues);
        // Checked right after the glide ends, before any more time passes.
        EXPECT_FALSE(CVDisplayLinkIsRunning(s->displayLinkObject())) << "a curve's link stops after its glide";
        runFrames(10);
        EXPECT_EQ(s->frames.size(), size_t(c.lastFrame + 1)) << "nothing is drawn while nothing moves";
    }
}

TEST_F(SketchFixture, GlideMovesFromTheInitialValuesTowardTheTargets) {
    PanelWindow window(NSMakeSize(62, 62));
    RecordingSketch* s = hosted(window, sketch());
    s->updateWithParameterValuesChangesAnimate(kValues, kAll, true);
    runFrames(1);
    ASSERT_EQ(s->frames.size(), 1u);
    // For parameter 0 the first frame draws 1 × (1 - 0.71653) + 10 × 0.71653 ≈ 7.449, which is
    // still mostly the initial value.
    const float tc = s->timeConstant();
    // Previous values start at the configuration's initial values (10, 11, 12).
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(s->frames[0].current[i], kValues[i] * (1 - tc) + (10 + i) * tc);
    EXPECT_EQ(s->frames[0].dest, kValues);
    // Flags reach the drawing hook as they were passed.
    EXPECT_EQ(s->frames[0].changes, kAll);
}

TEST_F(SketchFixture, UpdateDuringAGlideRestartsProgressFromTheValuesReachedAndAccumulatesFlags) {
    PanelWindow window(NSMakeSize(62, 62));
    RecordingSketch* s = hosted(window, sketch());
    // Only parameter 0 is flagged at first, so the union with kSecond can be seen later.
    const std::vector<uint8_t> first = {1, 0, 0};
    s->updateWithParameterValuesChangesAnimate(kValues, first, true);
    // Five frames in, the glide is well short of the 16 it needs.
    runFrames(5);
    const std::vector<float> reached = s->frames.back().current;
    const std::vector<float> next = {4, 5, 6};
    s->updateWithParameterValuesChangesAnimate(next, kSecond, true);
    // The update resets progress at once, before any frame runs.
    EXPECT_EQ(s->interpProgress(), 0);
    runFrames(1);
    const float tc = s->timeConstant();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(s->frames.back().current[i], next[i] * (1 - tc) + reached[i] * tc);
    // Flags are OR-ed: {1,0,0} with {0,1,0} gives {1,1,0}.
    EXPECT_EQ(s->frames.back().changes, (std::vector<uint8_t>{1, 1, 0}));
    // One frame has already run since the restart; with these 15 that makes 16, the same count a
    // fresh 250 ms glide takes.
    EXPECT_EQ(framesUntilGlideEnds(s), 15) << "a full glide from the restart";
    EXPECT_EQ(s->frames.back().changes, (std::vector<uint8_t>{1, 1, 0})) << "flags hold to the final frame";
}

TEST_F(SketchFixture, UpdateWithoutAnimationDrawsTheNewValuesOnTheNextFrame) {
    PanelWindow window(NSMakeSize(62, 62));
    RecordingSketch* s = hosted(window, sketch());
    // animate is false, so no blend: the very first frame carries the targets.
    s->updateWithParameterValuesChangesAnimate(kValues, kAll, false);
    runFrames(1);
    ASSERT_FALSE(s->frames.empty());
    EXPECT_EQ(s->frames.front().current, kValues);
}

TEST_F(SketchFixture, WithoutInterpolationEachUpdateIsDrawnAtOnce) {
    PanelWindow window(NSMakeSize(62, 62));
    // Made without initialisation so that `interpolate` can be set first.
    Ref<RecordingSketch> made = make<RecordingSketch>();
    made->interpolate = false;  // the answer is taken at initialisation
    made->initWithFrameConfig(NSMakeRect(0, 0, 62, 62), config.get());
    RecordingSketch* s = hosted(window, made);
    // Asked to animate, yet drawn inside this call: no frames are run before the checks.
    s->updateWithParameterValuesChangesAnimate(kValues, kSecond, true);
    // Exactly one frame, so the update drew once and queued nothing.
    ASSERT_EQ(s->frames.size(), 1u);
    EXPECT_EQ(s->frames[0].current, kValues);
    EXPECT_EQ(s->frames[0].dest, kValues);
    EXPECT_EQ(s->frames[0].changes, kSecond);
}

// A sketch added while the editor is not in a window yet (a host that embeds the editor later)
// gets its first values before its layers exist; they are drawn once it has a window.
TEST_F(SketchFixture, FirstValuesReachASketchThatGetsItsWindowLate) {
    for (bool interpolate : {true, false}) {
        // Initialised by hand for the same reason as above: the interpolate answer is read at
        // initialisation.
        Ref<RecordingSketch> s = make<RecordingSketch>();
        s->interpolate = interpolate;
        s->initWithFrameConfig(NSMakeRect(0, 0, 62, 62), config.get());
        s->updateWithParameterValuesChangesAnimate(kValues, kAll, true);
        // Thirty frames with no window produce no drawing and no crash; the values are kept.
        runFrames(30);
        EXPECT_TRUE(s->frames.empty()) << "nothing to draw on yet";
        PanelWindow window(NSMakeSize(62, 62));
        window.host(s);
        // Thirty frames is more than the 16 a 250 ms glide needs, so the last frame holds the
        // targets in both modes.
        runFrames(30);
        ASSERT_FALSE(s->frames.empty()) << interpolate;
        EXPECT_EQ(s->frames.back().current, kValues) << interpolate;
        EXPECT_EQ(s->frames.back().changes, kAll) << interpolate;
    }
}

// Moving the editor between windows, or closing and reopening it, must not stack curves or
// observers: the layers are built once and the theme is heard from the current window only.
TEST_F(SketchFixture, ReEnteringWindowsKeepsOneSetOfLayersAndOneObserver) {
    Ref<RecordingSketch> s = sketch();
    PanelWindow first(NSMakeSize(62, 62));
    first.host(s);
    // Baseline sublayer count after the first hosting; re-entering must not grow it.
    const size_t sublayers = s->layer()->sublayers().size();
    // Kept only to compare identity; the sketch keeps its own reference.
    CAShapeLayer* curve = s->curve.get();
    // Three leave-and-return rounds in the same window, then a move to a second window at scale 2.
    for (int round = 0; round < 3; ++round) {
        s->removeFromSuperview();
        EXPECT_EQ(s->displayLinkObject(), nullptr) << "leaving the window releases the link";
        first.host(s);
    }
    PanelWindow second(NSMakeSize(62, 62), 2);
    s->removeFromSuperview();
    second.host(s);
    // addPaths ran once, across every hosting.
    EXPECT_EQ(s->pathsAdded, 1);
    EXPECT_EQ(s->layer()->sublayers().size(), sublayers);
    EXPECT_EQ(s->curve.get(), curve);
    EXPECT_EQ(s->curve->contentsScale(), 2) << "the layers follow the new window's scale";
    const size_t colours = s->colours.size();
    QSDUITheme::toggleThemeForWindow(second.window.get());
    EXPECT_EQ(s->colours.size(), colours + 1) << "one recolouring per theme change";
    QSDUITheme::toggleThemeForWindow(first.window.get());
    EXPECT_EQ(s->colours.size(), colours + 1) << "the old window's theme changes are not heard";
    // The glide still runs on the new window's link.
    s->updateWithParameterValuesChangesAnimate(kValues, kAll, true);
    // 16 frames, as for a 250 ms glide in the first test.
    EXPECT_EQ(framesUntilGlideEnds(s.get()), 16);
}

TEST_F(SketchFixture, ThemeColoursTheCenterLineAndTheSketch) {
    for (bool dark : {false, true}) {
        // The third argument picks the dark theme, so both themes are covered.
        PanelWindow window(NSMakeSize(62, 62), 1, dark);
        RecordingSketch* s = hosted(window, sketch());
        ASSERT_FALSE(s->colours.empty());
        // The current theme's background colour is what the sketch is given as its primary colour.
        NSColor* colour = QSDUITheme::theme()->backgroundColor();
        EXPECT_TRUE(CGColorEqualToColor(s->colours.back()->cgColorValue(), colour->cgColorValue()));
        // The center line is drawn in that colour at 35% alpha.
        EXPECT_TRUE(
            CGColorEqualToColor(s->centerLine()->strokeColor(), colour->colorWithAlphaComponent(0.35)->cgColorValue()));
    }
}

TEST_F(SketchFixture, AClickHidesTheSketchAndTheNextShowsItWhileAMeterKeepsMeasuring) {
    PanelWindow window(NSMakeSize(62, 62));
    RecordingSketch* s = hosted(window, meterSketch());
    // Returning true lets the click that activates an inactive window also reach the sketch.
    EXPECT_TRUE(s->acceptsFirstMouse(nullptr));
    // The centre of the 62-point square.
    window.click(NSMakePoint(31, 31));
    EXPECT_FALSE(s->isVisible());
    // Hidden by opacity as well as by visibility.
    EXPECT_EQ(s->layer()->opacity(), 0);
    const size_t steps = s->meterSteps.size();
    runFrames(6);
    // One meter step per frame, even while hidden.
    EXPECT_EQ(s->meterSteps.size(), steps + 6) << "hidden meters keep measuring";
    window.click(NSMakePoint(31, 31));
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->layer()->opacity(), 1);
}

TEST_F(SketchFixture, MeterHookRunsEveryFrameAndOnlySuccessfulReadsReachTheSketch) {
    PanelWindow window(NSMakeSize(62, 62));
    RecordingSketch* s = hosted(window, meterSketch());
    runFrames(10);
    EXPECT_EQ(meter.reads, 10);
    ASSERT_EQ(s->meterSteps.size(), 10u);
    // Each step's duration is one 60 Hz frame.
    EXPECT_DOUBLE_EQ(s->meterSteps[0], 1.0 / 60);
    meter.valid = false;
    runFrames(5);
    // Reads still happen every frame while the meter reports invalid: 10 + 5 = 15.
    EXPECT_EQ(meter.reads, 15);
    EXPECT_EQ(s->meterSteps.size(), 10u) << "a failed read is not a reading";
    // A meter's link keeps running after a glide.
    s->updateWithParameterValuesChangesAnimate(kValues, kAll, true);
    runFrames(30);
    EXPECT_TRUE(CVDisplayLinkIsRunning(s->displayLinkObject()));
    // 15 + 30 = 45, one read per frame through and after the glide.
    EXPECT_EQ(meter.reads, 45);
}

TEST_F(SketchFixture, LeavingTheWindowStopsFramesAndAGoneSketchIsNeverReached) {
    PanelWindow window(NSMakeSize(62, 62));
    Ref<RecordingSketch> s = meterSketch();
    window.host(s);
    runFrames(3);
    s->removeFromSuperview();
    const int reads = meter.reads;
    runFrames(10);
    // Out of the window, no frames run and the meter is never read.
    EXPECT_EQ(meter.reads, reads);
    window.host(s);
    runFrames(1);
    s->removeFromSuperview();
    s = nullptr;  // gone with a frame possibly queued
    // No expectation follows: the test fails only if a queued frame reaches the dropped sketch and
    // the run breaks.
    runFrames(5);
}

TEST(QSDParameterSketchMaking, AClassObjectMakesAnInitialisedSketchAndAnythingElseMakesNone) {
    // A class whose factory makes a sketch subclass.
    static const QSDClass sketchClass("RecordingSketch", []() -> Ref<NSObject> { return make<RecordingSketch>(); });
    // A view class that is not a sketch.
    static const QSDClass viewClass("NSView", []() -> Ref<NSObject> { return make<NSView>(); });
    Ref<QSDConfig> config = sketchConfig(4);
    Ref<QSDParameterSketch> s =
        QSDParameterSketch::sketchWithClassFrameConfig(&sketchClass, NSMakeRect(0, 228, 62, 62), config.get());
    ASSERT_TRUE(s);
    // Four parameters, from the configuration passed in.
    EXPECT_EQ(s->numParams(), 4);
    EXPECT_EQ(s->frame().origin.y, 228);
    EXPECT_EQ(s->config(), config.get());
    // A class that is not a sketch yields no object.
    EXPECT_FALSE(QSDParameterSketch::sketchWithClassFrameConfig(&viewClass, NSMakeRect(0, 0, 62, 62), config.get()));
    EXPECT_FALSE(QSDParameterSketch::sketchWithClassFrameConfig(nullptr, NSMakeRect(0, 0, 62, 62), config.get()));
}

// ---- Drawing area and path builder ----

namespace {
class InsetSketch : public QSDParameterSketch {
public:
    // 10 points off each side and 16 off the top and bottom.
    NSSize pathInset() const override { return NSMakeSize(10, 16); }
};

// The points of a path, in order.
std::vector<CGPoint> pointsOf(CGPathRef path) {
    std::vector<CGPoint> points;
    // Only move-to and line-to points are kept; other path elements are skipped.
    for (const CGPathElement& e : path->elements)
        if (e.type == kCGPathElementMoveToPoint || e.type == kCGPathElementAddLineToPoint)
            points.push_back(e.points[0]);
    return points;
}
}  // namespace

// Parent 100.6 × 60.9 is counted as 100 × 60: the square's side is 60, centred 20 in from the
// left; the inset then gives x 5 + 20 + 10 = 35, y 7 + 16 = 23, width 60 - 20 = 40 and height 60 -
// 32 = 28.
TEST(QSDParameterSketchPaths, DrawingAreaIsTheInsetSquareCentredAlongTheLongerSide) {
    Ref<InsetSketch> s = makeSketch<InsetSketch>(sketchConfig(1).get());
    Ref<CALayer> parent = CALayer::layer();
    parent->setBounds(CGRectMake(5, 7, 100.6, 60.9));
    Ref<CALayer> child = CALayer::layer();
    // The child's area comes from its superlayer's bounds, not its own.
    parent->addSublayer(child);
    const CGRect b = s->getPathBounds(child);
    EXPECT_EQ(b.origin.x, 5 + 20 + 10);
    EXPECT_EQ(b.origin.y, 7 + 16);
    EXPECT_EQ(b.size.width, 40);
    EXPECT_EQ(b.size.height, 28);
    // Without a superlayer: the view's bounds.
    const CGRect own = s->getPathBounds(nullptr);
    // The view is 62 square, so there is no centring offset, only the inset.
    EXPECT_EQ(own.origin.x, 10);
    EXPECT_EQ(own.size.width, 62 - 20);
    EXPECT_EQ(own.size.height, 62 - 32);
}

TEST(QSDParameterSketchPaths, HorizontalValuesAreClippedRoundedAndSpreadAcrossTheArea) {
    // The default inset is 8 on a 62-point view, leaving 46 points of drawing area.
    Ref<QSDParameterSketch> s = makeSketch<QSDParameterSketch>(sketchConfig(1).get());  // area 8..54
    Ref<CAShapeLayer> layer = s->styledShapeLayerWithAlpha(1);
    // Hosted in the view's layer, so the area above applies to it.
    s->layer()->addSublayer(layer);
    const float values[] = {0, 0.5f, 2.5f, -3, std::nanf("")};
    for (CGFloat scale : {1.0, 2.0}) {
        layer->setContentsScale(scale);
        s->updatePathHorizontalPointsCount(layer, true, values, 5);
        const std::vector<CGPoint> p = pointsOf(layer->path());
        ASSERT_EQ(p.size(), 5u);
        // Rounded values land on pixel centres: half a point at scale 1, a quarter point at scale
        // 2.
        const double half = 0.5 / scale;
        EXPECT_DOUBLE_EQ(p[0].x, 8);
        EXPECT_DOUBLE_EQ(p[4].x, 54);
        // Five points spread across 46 points, 11.5 apart.
        EXPECT_DOUBLE_EQ(p[1].x, 8 + 46 * 0.25);
        EXPECT_DOUBLE_EQ(p[0].y, 8 + half);
        // 0.5 gives 8 + 23 = 31, then the pixel-centre offset.
        EXPECT_DOUBLE_EQ(p[1].y, 31 + half);
        EXPECT_DOUBLE_EQ(p[2].y, 8 + 2 * 46 + half) << "2.5 draws at twice the height";
        EXPECT_DOUBLE_EQ(p[3].y, 8 - 46 + half) << "-3 draws at minus the height";
        EXPECT_DOUBLE_EQ(p[4].y, 8 - 46 + half) << "NaN draws at the bottom clip";
    }
    // Unrounded, several lines in one path.
    const float a[] = {0.25f, 0.25f}, b[] = {0.75f, 0.75f};
    const float* lines[] = {a, b};
    // Not rounded, so no half-pixel offset appears below.
    s->updatePathHorizontalPointsPointCountLineCountRoundedToContentsScale(layer, true, lines, 2, 2, false);
    const std::vector<CGPoint> p = pointsOf(layer->path());
    ASSERT_EQ(p.size(), 4u);
    // The second point of the first line: 8 + 11.5 = 19.5.
    EXPECT_DOUBLE_EQ(p[1].y, 8 + 46 * 0.25);
    EXPECT_DOUBLE_EQ(p[2].y, 8 + 46 * 0.75);
}

TEST(QSDParameterSketchPaths, OnePointDrawsAFlatLineAndNoneLeavesThePathEmpty) {
    Ref<QSDParameterSketch> s = makeSketch<QSDParameterSketch>(sketchConfig(1).get());
    Ref<CAShapeLayer> layer = s->styledShapeLayerWithAlpha(1);
    s->layer()->addSublayer(layer);
    const float one[] = {0.5f};
    s->updatePathHorizontalPointsCount(layer, true, one, 1);
    std::vector<CGPoint> p = pointsOf(layer->path());
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].x, 8);
    EXPECT_EQ(p[1].x, 54);
    EXPECT_EQ(p[0].y, p[1].y);
    // A single point must not leave a non-finite y behind.
    EXPECT_TRUE(std::isfinite(p[0].y));
    const float* lines[] = {one};
    // Vertical: x comes from the value, 8 + 23 = 31, and the line spans the full height from 8 to
    // 54.
    s->updatePathHorizontalPointsPointCountLineCountRoundedToContentsScale(layer, false, lines, 1, 1, false);
    p = pointsOf(layer->path());
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].x, 31);
    EXPECT_EQ(p[0].y, 8);
    EXPECT_EQ(p[1].y, 54);
    // A count of zero empties the path rather than leaving the old one.
    s->updatePathHorizontalPointsCount(layer, true, one, 0);
    EXPECT_TRUE(CGPathIsEmpty(layer->path()));
}

TEST(QSDParameterSketchPaths, PathsReplacedEveryFrameAreNotAnimated) {
    // Not a fixture test, so it makes its own clock.
    QSDScopedManualClock clock;
    PanelWindow window(NSMakeSize(62, 62));
    Ref<RecordingSketch> s = makeSketch<RecordingSketch>(sketchConfig(1).get());
    window.host(s);
    runFrames(2);  // drawn once: later changes could animate
    const float values[] = {0.1f, 0.9f};
    s->updatePathHorizontalPointsCount(s->curve, true, values, 2);
    // Path changes on a layer that has already been drawn must not start implicit animations, or
    // each frame would lag behind.
    EXPECT_FALSE(s->curve->hasAnimations());
    EXPECT_TRUE(s->centerLine()->animationKeys().empty());
}
