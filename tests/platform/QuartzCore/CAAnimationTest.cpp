// Animations on the manual clock: implicit and basic animations, presentation values, timing
// curves, transactions, delegates and the display link.
#include "QuartzTestSupport.h"

#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <array>

namespace {

// Every test runs on its own manual clock, so animation progress depends only on `runFor` amounts.
class AnimationTest : public ::testing::Test {
protected:
    // A layer that has been drawn once, so it animates changes.
    Ref<CALayer> drawnLayer() {
        Ref<CALayer> layer = CALayer::layer();
        layer->setBounds(CGRectMake(0, 0, 10, 10));
        // One render at scale 1 marks the layer as drawn. Test 341 shows that a never-drawn layer
        // gets no implicit animation.
        QSDRenderLayerToImage(layer, CGSizeMake(10, 10), 1);
        return layer;
    }
    // An opaque red box inside a root layer of `rootSize` at the origin.
    static Ref<CALayer> boxIn(CALayer* root, CGSize rootSize, CGRect box) {
        // The root sits at the origin, so the box's frame is in the root's pixel coordinates.
        root->setFrame({{0, 0}, rootSize});
        Ref<CALayer> layer = CALayer::layer();
        layer->setFrame(box);
        layer->setBackgroundColor(CGColorCreateGenericRGB(1, 0, 0, 1));
        root->addSublayer(layer);
        return layer;
    }
    // Renders the tree and checks the alpha at (x, y) pixels: {x, y, alpha} each.
    static void expectAlphas(CALayer* root, std::initializer_list<std::array<int, 3>> points) {
        // Rendering at the root's bounds size and scale 1 makes one pixel equal one point.
        Ref<CGImage> image = QSDRenderLayerToImage(root, root->bounds().size, 1);
        for (const auto& [x, y, alpha] : points) EXPECT_EQ(alphaAt(image, x, y), alpha) << x << "," << y;
    }
    // `std::get` throws if the presentation value is not a double.
    static double opacityOf(CALayer* layer) { return std::get<double>(layer->presentationValueForKey("opacity")); }
    void runFor(double seconds) { NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + seconds); }
    QSDScopedManualClock clock;
};

// Records each stop's finished flag and the clock time it arrived, so tests can check both order
// and timing.
class StopRecorder : public NSObject, public CAAnimationDelegate {
public:
    void animationDidStopFinished(CAAnimation*, bool finished) override {
        stops.push_back(finished);
        times.push_back(QSDNow());
    }
    std::vector<bool> stops;
    std::vector<double> times;
};

// The model reads 0 at once while the presentation still shows 1. At 0.125 s it is part way, and
// by 0.325 s, past the 0.25 s default, it is at 0 and the animation is removed.
TEST_F(AnimationTest, ImplicitChangesOfDrawnLayersAnimateOverAQuarterSecond) {
    Ref<CALayer> layer = drawnLayer();
    layer->setOpacity(0);
    EXPECT_EQ(layer->opacity(), 0) << "the model value changes at once";
    EXPECT_DOUBLE_EQ(opacityOf(layer), 1);
    runFor(0.125);
    EXPECT_GT(opacityOf(layer), 0.05);
    EXPECT_LT(opacityOf(layer), 0.95);
    runFor(0.2);
    EXPECT_DOUBLE_EQ(opacityOf(layer), 0);
    EXPECT_FALSE(layer->hasAnimations()) << "removed once finished";
}

// Three separate ways to get no animation are tried: a never-drawn layer, actions disabled for the
// transaction, and an NSNull action for one key.
TEST_F(AnimationTest, NoImplicitAnimationWhenDisabledNeverDrawnOrRefusedByTheDelegate) {
    Ref<CALayer> fresh = CALayer::layer();
    fresh->setOpacity(0);
    EXPECT_FALSE(fresh->hasAnimations()) << "never drawn";

    Ref<CALayer> layer = drawnLayer();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    layer->setOpacity(0);
    // The inner transaction sets nothing itself, yet the position change stays unanimated.
    CATransaction::begin();  // nested: inherits the outer setting
    layer->setPosition(CGPointMake(3, 3));
    CATransaction::commit();
    CATransaction::commit();
    EXPECT_FALSE(layer->hasAnimations());

    // The NSNull entry blocks only "opacity", so a bounds change afterwards still animates.
    layer->setActions({{"opacity", NSNull::null()}});
    layer->setOpacity(1);
    EXPECT_FALSE(layer->hasAnimations());
    layer->setBounds(CGRectMake(0, 0, 20, 20));
    EXPECT_TRUE(layer->animationForKey("bounds"));
}

TEST_F(AnimationTest, TransactionDurationAndCompletionBlock) {
    Ref<CALayer> layer = drawnLayer();
    bool completed = false;
    // Linear over 1 s from 1 to 0 gives 0.5 at 0.5 s. The completion runs only after the end,
    // which `runFor(0.6)` passes.
    CATransaction::begin();
    CATransaction::setAnimationDuration(1.0);
    CATransaction::setAnimationTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    CATransaction::setCompletionBlock([&] { completed = true; });
    layer->setOpacity(0);
    CATransaction::commit();
    runFor(0.5);
    EXPECT_NEAR(opacityOf(layer), 0.5, 1e-9);
    EXPECT_FALSE(completed);
    runFor(0.6);
    EXPECT_TRUE(completed);

    bool immediate = false;
    // A transaction with no animations runs its completion at commit.
    CATransaction::begin();
    CATransaction::setCompletionBlock([&] { immediate = true; });
    CATransaction::commit();
    EXPECT_TRUE(immediate) << "nothing to wait for";
}

TEST_F(AnimationTest, TimingCurvesShapeTheProgress) {
    struct Case {
        CAMediaTimingFunctionName name;
        double atQuarter;
    } cases[] = {{kCAMediaTimingFunctionLinear, 0.25},
                 {kCAMediaTimingFunctionEaseIn, 0.0935},
                 {kCAMediaTimingFunctionEaseOut, 0.3781},
                 {kCAMediaTimingFunctionDefault, 0.4085}};
    // Each curve is checked at a quarter of the time: linear gives 0.25, ease-in lags and ease-out
    // and the default lead.
    for (const Case& c : cases)
        EXPECT_NEAR(CAMediaTimingFunction::functionWithName(c.name)->progressAtTime(0.25), c.atQuarter, 0.002)
            << c.name;
    Ref<CAMediaTimingFunction> easeOut = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    // Both ends are exact for the curve, not just close.
    EXPECT_EQ(easeOut->progressAtTime(0), 0);
    EXPECT_EQ(easeOut->progressAtTime(1), 1);
}

// One second out and one back: at 0.25 s x is 25, and at 1.25 s it is 0.25 s into the return, so
// 100 − 25 = 75.
TEST_F(AnimationTest, BasicAnimationsFromToAutoreverseAndRepeatForever) {
    Ref<CALayer> layer = drawnLayer();
    Ref<CABasicAnimation> swing = CABasicAnimation::animationWithKeyPath("position");
    swing->fromValue = CGPointMake(0, 0);
    swing->toValue = CGPointMake(100, 0);
    swing->duration = 1;
    swing->autoreverses = true;
    // With this repeat count the animation is still attached after 100 s, and the model position
    // never moves.
    swing->repeatCount = CAAnimation::HUGE_VALF_REPEAT;
    layer->addAnimationForKey(swing, "swing");
    auto x = [&] { return std::get<CGPoint>(layer->presentationValueForKey("position")).x; };
    runFor(0.25);
    EXPECT_NEAR(x(), 25, 1e-6);
    runFor(1.0);
    EXPECT_NEAR(x(), 75, 1e-6) << "on the way back";
    runFor(100);
    EXPECT_TRUE(layer->animationForKey("swing")) << "forever";
    EXPECT_EQ(layer->position(), CGPointMake(0, 0)) << "model untouched";
    // Removing it stops the frame timer too; a timer left running would keep this manual clock's
    // fire dates into the next test, whose clock starts over.
    layer->removeAllAnimations();
    runFor(0.1);
}

// The first fade is replaced at 0.1 s and reports unfinished. The second starts at 0.1 s and ends
// at 0.4 s, reported on the next 1/60 s frame. Opacity then returns to the model value of 1, which
// neither fade changed.
TEST_F(AnimationTest, StopDelegateHearsFinishedOrReplaced) {
    Ref<CALayer> layer = drawnLayer();
    Ref<StopRecorder> recorder = make<StopRecorder>();
    const double start = QSDNow();
    auto fade = [&](double to) {
        Ref<CABasicAnimation> a = CABasicAnimation::animationWithKeyPath("opacity");
        a->toValue = to;
        a->duration = 0.3;
        a->setDelegate(recorder);
        return a;
    };
    layer->addAnimationForKey(fade(0), "fade");
    runFor(0.1);
    layer->addAnimationForKey(fade(0.5), "fade");  // replaces the first: stopped unfinished
    runFor(1);
    ASSERT_EQ(recorder->stops, (std::vector<bool>{false, true}));
    EXPECT_NEAR(recorder->times[1] - start, 0.4, 1.0 / 60 + 1e-9) << "at the next frame after its end";
    EXPECT_DOUBLE_EQ(opacityOf(layer), 1) << "back to the model value";
}

TEST_F(AnimationTest, RemovedAnimationsStopAtTheEndOfTheRunLoopPass) {
    Ref<CALayer> layer = drawnLayer();
    Ref<StopRecorder> recorder = make<StopRecorder>();
    for (auto remove :
         {+[](CALayer* l) { l->removeAnimationForKey("fade"); }, +[](CALayer* l) { l->removeAllAnimations(); }}) {
        recorder->stops.clear();
        Ref<CABasicAnimation> a = CABasicAnimation::animationWithKeyPath("opacity");
        a->toValue = 0.0;
        a->duration = 0.3;
        a->setDelegate(recorder);
        layer->addAnimationForKey(a, "fade");
        runFor(0.1);
        remove(layer.get());
        EXPECT_TRUE(recorder->stops.empty()) << "not inside the call that removed it";
        EXPECT_FALSE(layer->animationForKey("fade")) << "gone at once";
        // A single pass with a limit of now delivers the deferred stop, which is unfinished
        // because it came 0.1 s into 0.3 s.
        NSRunLoop::currentRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, QSDNow());
        EXPECT_EQ(recorder->stops, (std::vector<bool>{false})) << "told at the end of the pass, unfinished";
    }
}

TEST_F(AnimationTest, KeptAnimationsFillForwardsAndDashPhaseAnimates) {
    Ref<CAShapeLayer> shape = CAShapeLayer::layer();
    QSDRenderLayerToImage(shape, CGSizeMake(1, 1), 1);
    Ref<CABasicAnimation> march = CABasicAnimation::animationWithKeyPath("lineDashPhase");
    march->fromValue = 0.0;
    march->toValue = 10.0;
    march->duration = 1;
    // Not removing the animation and filling forwards keeps the end value of 10 after the second
    // ends. The model `lineDashPhase` stays 0.
    march->removedOnCompletion = false;
    march->fillMode = kCAFillModeForwards;
    shape->addAnimationForKey(march, "march");
    runFor(0.5);
    EXPECT_NEAR(std::get<double>(shape->presentationValueForKey("lineDashPhase")), 5, 1e-9);
    runFor(2);
    EXPECT_DOUBLE_EQ(std::get<double>(shape->presentationValueForKey("lineDashPhase")), 10);
    EXPECT_EQ(shape->lineDashPhase(), 0);
}

// The 10×10 box at the origin has position (5, 5). Linear over 1 s to (15, 5) puts it at (10, 5)
// at 0.5 s, covering x 5..15. So pixels 6 and 14 are opaque and pixels 4 and 16 are clear.
TEST_F(AnimationTest, PresentationLayerAndHalfFinishedRendering) {
    Ref<CALayer> root = CALayer::layer();
    Ref<CALayer> box = boxIn(root, CGSizeMake(20, 10), CGRectMake(0, 0, 10, 10));
    QSDRenderLayerToImage(root, CGSizeMake(20, 10), 1);
    CATransaction::begin();
    CATransaction::setAnimationTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    CATransaction::setAnimationDuration(1);
    box->setPosition(CGPointMake(15, 5));
    CATransaction::commit();
    runFor(0.5);
    EXPECT_EQ(box->presentationLayer()->position(), CGPointMake(10, 5));
    expectAlphas(root, {{4, 5, 0}, {6, 5, 255}, {14, 5, 255}, {16, 5, 0}});
}

TEST_F(AnimationTest, TransformPartsReadSetAndAnimateKeepingTheOtherParts) {
    // Scale (2, 3), then a turn of 0.3 rad, then a move by (5, 7).
    const CATransform3D t = CATransform3DConcat(
        CATransform3DConcat(CATransform3DMakeScale(2, 3, 1), CATransform3DMakeRotation(0.3, 0, 0, 1)),
        CATransform3DMakeTranslation(5, 7, 0));
    Ref<CALayer> layer = drawnLayer();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    layer->setTransform(t);
    CATransaction::commit();
    const struct {
        const char* key;
        double value;
    } parts[] = {{"transform.scale", 2.5},      {"transform.scale.x", 2},      {"transform.scale.y", 3},
                 {"transform.rotation", 0.3},   {"transform.rotation.z", 0.3}, {"transform.translation.x", 5},
                 {"transform.translation.y", 7}};
    for (const auto& part : parts) {
        EXPECT_NEAR(std::get<double>(layer->valueForKey(part.key)), part.value, 1e-12) << part.key;
        EXPECT_NEAR(std::get<double>(layer->presentationValueForKey(part.key)), part.value, 1e-12) << part.key;
    }
    // A key that is not a known part reads as an empty variant rather than a number.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(layer->valueForKey("transform.skew")));

    // A pulse of the scale (the cycle control's): 1 to 1.2, ease-out, there and back in 0.18 s.
    Ref<CABasicAnimation> pulse = CABasicAnimation::animationWithKeyPath("transform.scale");
    pulse->fromValue = 1.0;
    pulse->toValue = 1.2;
    pulse->duration = 0.09;
    pulse->autoreverses = true;
    pulse->timingFunction = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    // Only the scale part is animated, so the turn and the move stay at their model values while
    // the presented scale is replaced on both axes.
    layer->addAnimationForKey(pulse, "pulse");
    auto shown = [&](const char* key) { return std::get<double>(layer->presentationValueForKey(key)); };
    EXPECT_NEAR(shown("transform.scale"), 1, 1e-9);
    runFor(0.09);
    EXPECT_NEAR(shown("transform.scale"), 1.2, 1e-9) << "at the top of the pulse";
    EXPECT_NEAR(shown("transform.rotation"), 0.3, 1e-9) << "the turn stays";
    EXPECT_NEAR(shown("transform.translation.x"), 5, 1e-9);
    const CATransform3D top = std::get<CATransform3D>(layer->presentationValueForKey("transform"));
    // m11 = 1.2·cos 0.3 shows that the uniform 1.2 scale is combined with the kept turn in the
    // full presented transform.
    EXPECT_NEAR(top.m11, 1.2 * std::cos(0.3), 1e-9) << "the presented transform carries the part";
    EXPECT_NEAR(layer->presentationLayer()->transform().m12, 1.2 * std::sin(0.3), 1e-9);
    EXPECT_NEAR(std::get<double>(layer->valueForKey("transform.scale")), 2.5, 1e-12) << "model untouched";
    // Out and back take 0.18 s, so at 0.21 s the pulse is gone and the presented transform equals
    // `t` exactly.
    runFor(0.12);
    EXPECT_FALSE(layer->hasAnimations());
    EXPECT_EQ(std::get<CATransform3D>(layer->presentationValueForKey("transform")), t);

    // A turn animated by its part; setting a part by key keeps the rest.
    Ref<CABasicAnimation> turn = CABasicAnimation::animationWithKeyPath("transform.rotation");
    // There is no fromValue, so the turn starts from the presented 0.3. Half the time gives half
    // of π/2, so progress here is even.
    turn->toValue = 0.3 + M_PI / 2;
    turn->duration = 1;
    layer->addAnimationForKey(turn, "turn");
    runFor(0.5);
    EXPECT_NEAR(shown("transform.rotation"), 0.3 + M_PI / 4, 1e-9) << "from the presented part";
    EXPECT_NEAR(shown("transform.scale.y"), 3, 1e-9);
    layer->removeAllAnimations();
    // Setting the scale part to 1 leaves the turn (m11 = cos 0.3) and the y move (m42 = 7) as they
    // were.
    layer->setValueForKey(1.0, "transform.scale");
    EXPECT_NEAR(std::get<double>(layer->valueForKey("transform.rotation")), 0.3, 1e-12);
    EXPECT_NEAR(layer->transform().m11, std::cos(0.3), 1e-12);
    EXPECT_NEAR(layer->transform().m42, 7, 1e-12);
}

TEST_F(AnimationTest, AScaledPartIsDrawnAtItsPresentedSize) {
    Ref<CALayer> root = CALayer::layer();
    Ref<CALayer> box = boxIn(root, CGSizeMake(40, 40), CGRectMake(15, 15, 10, 10));
    Ref<CABasicAnimation> grow = CABasicAnimation::animationWithKeyPath("transform.scale");
    grow->fromValue = 1.0;
    grow->toValue = 3.0;
    grow->duration = 1;
    box->addAnimationForKey(grow, "grow");
    runFor(0.5);  // scale 2 about the centre: 10 .. 30
    // Pixels 11 and 28 fall inside the scaled 10..30 square, and pixels 8 and 31 fall outside it.
    expectAlphas(root, {{11, 20, 255}, {28, 28, 255}, {8, 20, 0}, {31, 20, 0}});
}

// The first path blends into a wider rectangle. A switch to an ellipse cannot blend, so it shows
// at once and removes the running path animation. Then an NSNull action turns off path animation
// for this layer only.
TEST_F(AnimationTest, PathsOfAnotherShapeShowAtOnceAndPathAnimationTurnsOffPerLayer) {
    Ref<CAShapeLayer> shape = CAShapeLayer::layer();
    shape->setPath(CGPathCreateWithRect(CGRectMake(0, 0, 10, 10), nullptr));
    QSDRenderLayerToImage(shape, CGSizeMake(10, 10), 1);
    auto shownPath = [&] { return std::get<Ref<CGPath>>(shape->presentationValueForKey("path")); };

    Ref<CGPath> wider = CGPathCreateWithRect(CGRectMake(0, 0, 20, 10), nullptr);
    shape->setPath(wider);
    EXPECT_TRUE(shape->animationForKey("path")) << "a path of the same shape blends";
    runFor(0.1);
    Ref<CGPath> ellipse = CGPathCreateWithEllipseInRect(CGRectMake(0, 0, 10, 10), nullptr);
    shape->setPath(ellipse);
    EXPECT_FALSE(shape->animationForKey("path")) << "nothing to blend: no 0.25 s lag, the running one gives way";
    EXPECT_TRUE(CGPathEqualToPath(shownPath(), ellipse));

    shape->setActions({{"path", NSNull::null()}});
    Ref<CGPath> other = CGPathCreateWithEllipseInRect(CGRectMake(2, 2, 6, 6), nullptr);
    shape->setPath(other);
    EXPECT_FALSE(shape->hasAnimations()) << "turned off for this layer";
    EXPECT_TRUE(CGPathEqualToPath(shownPath(), other));
    shape->setLineWidth(3);
    EXPECT_TRUE(shape->animationForKey("lineWidth")) << "other keys still animate";
}

// `context` is the test's frame vector. Each tick appends the refresh period in seconds, computed
// as period ÷ time scale.
CVReturn countFrame(CVDisplayLinkRef, const CVTimeStamp*, const CVTimeStamp* output, CVOptionFlags, CVOptionFlags*,
                    void* context) {
    auto* frames = static_cast<std::vector<double>*>(context);
    frames->push_back((double)output->videoRefreshPeriod / output->videoTimeScale);
    return kCVReturnSuccess;
}

TEST_F(AnimationTest, DisplayLinkTicksSixtyTimesASecondUntilStopped) {
    Ref<CVDisplayLink> link;
    ASSERT_EQ(CVDisplayLinkCreateWithActiveCGDisplays(&link), kCVReturnSuccess);
    std::vector<double> frames;
    CVDisplayLinkSetOutputCallback(link, countFrame, &frames);
    const CVTime period = CVDisplayLinkGetNominalOutputVideoRefreshPeriod(link);
    EXPECT_EQ((double)period.timeScale / period.timeValue, 60);
    CVDisplayLinkStart(link);
    EXPECT_TRUE(CVDisplayLinkIsRunning(link));
    // The extra 1e-9 takes in the tick due at exactly 0.5 s, giving 30 ticks at 60 per second.
    // After the stop, a further half second adds none.
    runFor(0.5 + 1e-9);
    EXPECT_EQ(frames.size(), 30u);
    EXPECT_DOUBLE_EQ(frames.front(), 1.0 / 60);
    CVDisplayLinkStop(link);
    runFor(0.5);
    EXPECT_EQ(frames.size(), 30u);
}

}  // namespace
