// Animations on the manual clock: implicit and basic animations, presentation values, timing
// curves, transactions, delegates and the display link.
#include "QuartzTestSupport.h"

#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

namespace {

class AnimationTest : public ::testing::Test {
protected:
    // A layer that has been drawn once, so it animates changes.
    Ref<CALayer> drawnLayer() {
        Ref<CALayer> layer = CALayer::layer();
        layer->setBounds(CGRectMake(0, 0, 10, 10));
        QSDRenderLayerToImage(layer, CGSizeMake(10, 10), 1);
        return layer;
    }
    static double opacityOf(CALayer* layer) { return std::get<double>(layer->presentationValueForKey("opacity")); }
    void runFor(double seconds) { NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + seconds); }
    QSDScopedManualClock clock;
};

class StopRecorder : public NSObject, public CAAnimationDelegate {
public:
    void animationDidStopFinished(CAAnimation*, bool finished) override {
        stops.push_back(finished);
        times.push_back(QSDNow());
    }
    std::vector<bool> stops;
    std::vector<double> times;
};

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

TEST_F(AnimationTest, NoImplicitAnimationWhenDisabledNeverDrawnOrRefusedByTheDelegate) {
    Ref<CALayer> fresh = CALayer::layer();
    fresh->setOpacity(0);
    EXPECT_FALSE(fresh->hasAnimations()) << "never drawn";

    Ref<CALayer> layer = drawnLayer();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    layer->setOpacity(0);
    CATransaction::begin();  // nested: inherits the outer setting
    layer->setPosition(CGPointMake(3, 3));
    CATransaction::commit();
    CATransaction::commit();
    EXPECT_FALSE(layer->hasAnimations());

    layer->setActions({{"opacity", NSNull::null()}});
    layer->setOpacity(1);
    EXPECT_FALSE(layer->hasAnimations());
    layer->setBounds(CGRectMake(0, 0, 20, 20));
    EXPECT_TRUE(layer->animationForKey("bounds"));
}

TEST_F(AnimationTest, TransactionDurationAndCompletionBlock) {
    Ref<CALayer> layer = drawnLayer();
    bool completed = false;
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
    for (const Case& c : cases)
        EXPECT_NEAR(CAMediaTimingFunction::functionWithName(c.name)->progressAtTime(0.25), c.atQuarter, 0.002)
            << c.name;
    Ref<CAMediaTimingFunction> easeOut = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    EXPECT_EQ(easeOut->progressAtTime(0), 0);
    EXPECT_EQ(easeOut->progressAtTime(1), 1);
}

TEST_F(AnimationTest, BasicAnimationsFromToAutoreverseAndRepeatForever) {
    Ref<CALayer> layer = drawnLayer();
    Ref<CABasicAnimation> swing = CABasicAnimation::animationWithKeyPath("position");
    swing->fromValue = CGPointMake(0, 0);
    swing->toValue = CGPointMake(100, 0);
    swing->duration = 1;
    swing->autoreverses = true;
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
}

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

TEST_F(AnimationTest, KeptAnimationsFillForwardsAndDashPhaseAnimates) {
    Ref<CAShapeLayer> shape = CAShapeLayer::layer();
    QSDRenderLayerToImage(shape, CGSizeMake(1, 1), 1);
    Ref<CABasicAnimation> march = CABasicAnimation::animationWithKeyPath("lineDashPhase");
    march->fromValue = 0.0;
    march->toValue = 10.0;
    march->duration = 1;
    march->removedOnCompletion = false;
    march->fillMode = kCAFillModeForwards;
    shape->addAnimationForKey(march, "march");
    runFor(0.5);
    EXPECT_NEAR(std::get<double>(shape->presentationValueForKey("lineDashPhase")), 5, 1e-9);
    runFor(2);
    EXPECT_DOUBLE_EQ(std::get<double>(shape->presentationValueForKey("lineDashPhase")), 10);
    EXPECT_EQ(shape->lineDashPhase(), 0);
}

TEST_F(AnimationTest, PresentationLayerAndHalfFinishedRendering) {
    Ref<CALayer> root = CALayer::layer();
    root->setFrame(CGRectMake(0, 0, 20, 10));
    Ref<CALayer> box = CALayer::layer();
    box->setFrame(CGRectMake(0, 0, 10, 10));
    box->setBackgroundColor(CGColorCreateGenericRGB(1, 0, 0, 1));
    root->addSublayer(box);
    QSDRenderLayerToImage(root, CGSizeMake(20, 10), 1);
    CATransaction::begin();
    CATransaction::setAnimationTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    CATransaction::setAnimationDuration(1);
    box->setPosition(CGPointMake(15, 5));
    CATransaction::commit();
    runFor(0.5);
    EXPECT_EQ(box->presentationLayer()->position(), CGPointMake(10, 5));
    Ref<CGImage> image = QSDRenderLayerToImage(root, CGSizeMake(20, 10), 1);
    EXPECT_EQ(alphaAt(image, 4, 5), 0);
    EXPECT_EQ(alphaAt(image, 6, 5), 255);
    EXPECT_EQ(alphaAt(image, 14, 5), 255);
    EXPECT_EQ(alphaAt(image, 16, 5), 0);
}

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
    runFor(0.5 + 1e-9);
    EXPECT_EQ(frames.size(), 30u);
    EXPECT_DOUBLE_EQ(frames.front(), 1.0 / 60);
    CVDisplayLinkStop(link);
    runFor(0.5);
    EXPECT_EQ(frames.size(), 30u);
}

}  // namespace
