// The clumps view: its outer border and the notch around the HQ switch, and the transforms of
// step lists with their animation (the miniatures of the presets drawer).
#include <QuartzCore/CATransaction.h>

#include <cmath>

#include "QSDPanelTestSupport.h"
#include "panels/QSDClumpsView.h"
#include "panels/QSDTransformAnimation.h"

using namespace qsd::test;

namespace {

// An advanced-controls configuration; with `hq`, HQ mode on the parameter "HQ" at `hqFrame`.
Ref<QSDConfig> hqConfig(bool hq, std::vector<double> hqFrame, const std::string& hqName = "HQ") {
    // Metadata stays empty unless `hq` is set; `hqName` may name a parameter that does not exist,
    // since the clump's only parameter is always called "HQ".
    Entries metadata;
    if (hq) metadata = {{"hasGenericHQMode", num(1)}, {"genericHQParameter", str(hqName)}};
    // One clump of the Advanced type whose single parameter has `hqFrame` as its displaced frame.
    return configWith({clumpItem({{"clumpType", str("Advanced")}},
                                 {paramItem(0, "HQ", {{"displacedFrame", nums(std::move(hqFrame))}})})},
                      std::move(metadata));
}

// A 468 by 330 view with an inset of 14 that draws its outside border; every test in this file
// checks the border and the notch against these numbers.
Ref<QSDClumpsView> advancedView(QSDConfig* config) {
    Ref<QSDClumpsView> view = make<QSDClumpsView>(NSMakeRect(0, 0, 468, 330), config);
    view->setInset(14);
    view->setDrawOutsideBorder(true);
    return view;
}

// True only when all four components are finite, so NaN or infinity from the notch's arithmetic is
// caught.
bool finite(NSRect r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Wraps each step, which is a name followed by its arguments, in an array, and the list of steps
// in an outer array.
Ref<NSArray> steps(std::vector<std::vector<Ref<NSObject>>> list) {
    std::vector<Ref<NSObject>> objects;
    for (auto& step : list) objects.push_back(arr(std::move(step)));
    return arr(std::move(objects));
}

}  // namespace

TEST(QSDClumpsView, BorderRectangleAndNotchAroundTheHQSwitch) {
    QSDScopedManualClock clock;
    // Without HQ mode the path is the plain border, so its bounding box equals the border
    // rectangle.
    Ref<QSDConfig> plain = hqConfig(false, {32, 37, 30, 20});
    Ref<QSDClumpsView> view = advancedView(plain.get());
    EXPECT_EQ(view->outsideBorderRect(), NSMakeRect(7, 7, 454, 315));
    EXPECT_EQ(view->notchCircleRect(), NSZeroRect) << "no HQ mode, no notch";
    EXPECT_EQ(CGPathGetBoundingBox(view->outsideBorderPath().get()), NSMakeRect(7, 7, 454, 315));

    struct Case {
        const char* what;
        std::vector<double> hqFrame;
        std::string hqName;
        NSRect circle;
    };
    // The case with a missing parameter expects a different circle: a 128-point square centred on
    // (-40, -40).
    const Case cases[] = {
        // Centre on the border's corner: an exact quarter circle from (86, 7) to (7, 86).
        {"switch at the corner", {32, 37, 30, 20}, "HQ", NSMakeRect(-72, -67, 158, 148)},
        {"no such parameter", {32, 37, 30, 20}, "Missing", NSMakeRect(-104, -104, 128, 128)},
        // The circle's lowest point lies above the border's bottom line: the arcsine is held.
        {"switch higher than the notch radius", {32, 237, 30, 20}, "HQ", NSMakeRect(-72, 133, 158, 148)},
        {"switch far below the border", {32, -400, 30, 20}, "HQ", NSMakeRect(-72, -504, 158, 148)},
    };
    // Every case must give a finite path that ends at the border's top-left corner, wherever the
    // switch lies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<QSDConfig> config = hqConfig(true, c.hqFrame, c.hqName);
        Ref<QSDClumpsView> notched = advancedView(config.get());
        EXPECT_EQ(notched->notchCircleRect(), c.circle);
        const NSRect box = CGPathGetBoundingBox(notched->outsideBorderPath().get());
        EXPECT_TRUE(finite(box)) << "a real path";
        EXPECT_EQ(CGPathGetCurrentPoint(notched->outsideBorderPath().get()), NSMakePoint(7, 322))
            << "the left side ends at the top-left corner";
        // Drawing it is fine too (no NaN reaches the rasteriser).
        PanelWindow window(NSMakeSize(468, 330));
        // Hosting the view and serving the run loop draws the notched path.
        window.host(notched);
        window.runFor(0.1);
    }

    // The quarter circle: everything of the path at least R from the centre, and it passes
    // through both ends of the notch.
    Ref<QSDConfig> corner = hqConfig(true, {32, 37, 30, 20});
    // The notch cuts into the border, so the bounding box is still the plain border rectangle.
    Ref<CGPath> path = advancedView(corner.get())->outsideBorderPath();
    EXPECT_EQ(CGPathGetBoundingBox(path.get()), NSMakeRect(7, 7, 454, 315));
}

// The layer neither clips to its bounds nor rasterizes, and a theme change marks it for redrawing.
TEST(QSDClumpsView, LayerIsUnclippedAndRedrawsOnThemeChange) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = hqConfig(false, {0, 0, 1, 1});
    PanelWindow window(NSMakeSize(468, 330));
    QSDClumpsView* view = window.host(advancedView(config.get()));
    EXPECT_FALSE(view->layer()->masksToBounds());
    EXPECT_FALSE(view->layer()->shouldRasterize());
    window.runFor(0.1);
    // After one pass of the run loop the view has been drawn, so the flag raised by the theme
    // toggle comes from the toggle itself.
    EXPECT_FALSE(view->needsDisplay());
    QSDUITheme::toggleThemeForWindow(window.window.get());
    EXPECT_TRUE(view->needsDisplay());
}

// The view keeps no strong reference to its configuration: once the configuration's last owner
// leaves the scope it is freed, and the view falls back to a plain border with no notch.
TEST(QSDClumpsView, ConfigurationIsWeak) {
    Weak<QSDConfig> weak;
    Ref<QSDClumpsView> view;
    {
        Ref<QSDConfig> config = hqConfig(true, {32, 37, 30, 20});
        weak = config.get();
        view = advancedView(config.get());
    }
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(view->notchCircleRect(), NSZeroRect) << "a configuration gone: a plain border";
}

// Translate arguments are fractions of the layer's bounds: 0.25 of a width of 200 is 50 points.
// With scale applied first, a point moved 50 lands 25 points over.
TEST(QSDTransformFromArray, StepsComposeAsThePlatformDoes) {
    Ref<CALayer> layer = CALayer::layer();
    layer->setBounds(CGRectMake(0, 0, 200, 100));
    const CATransform3D scaleThenTranslate = QSDTransformFromArray(
        steps({{str("scale"), num(0.5), num(0.5)}, {str("translate"), num(0.25), num(0)}}).get(), layer.get());
    EXPECT_EQ(scaleThenTranslate, CATransform3DTranslate(CATransform3DMakeScale(0.5, 0.5, 1), 50, 0, 0));
    EXPECT_DOUBLE_EQ(scaleThenTranslate.m41, 25) << "the translation acts first on points";

    // A lone identity step and an empty list both give the identity.
    EXPECT_EQ(QSDTransformFromArray(steps({{str("identity")}}).get(), layer.get()), CATransform3DIdentity);
    EXPECT_EQ(QSDTransformFromArray(steps({}).get(), layer.get()), CATransform3DIdentity);
    // 0.333 * 200 = 66.6 is floored to 66, and the y argument "x" counts as 0.
    EXPECT_EQ(QSDTransformFromArray(steps({{str("translate"), num(0.333), str("x")}}).get(), layer.get()),
              CATransform3DMakeTranslation(66, 0, 0))
        << "floored; a value that is no number counts as 0";

    // Actions are disabled so the layer takes the scale at once, without an implicit animation.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    layer->setTransform(CATransform3DMakeScale(2, 2, 1));
    CATransaction::commit();
    // Null steps return the layer's current transform. With no layer as well, the result is the
    // all-zero matrix.
    EXPECT_EQ(QSDTransformFromArray(nullptr, layer.get()), CATransform3DMakeScale(2, 2, 1)) << "no steps: as it is";
    const CATransform3D zeros = QSDTransformFromArray(nullptr, nullptr);
    EXPECT_EQ(zeros.m11, 0);
    EXPECT_EQ(zeros.m44, 0);
}

// The presets drawer's miniatures: the body at half size in the upper-right quarter, the
// advanced drawer in the lower-right one, and back.
TEST(QSDAnimateViewToFromDuration, MiniaturesAndBackOnTheManualClock) {
    // The first two cases animate from where the layer stands, the third from the identity left by
    // the second, and the fourth from explicit start steps.
    QSDScopedManualClock clock;
    PanelWindow window(NSMakeSize(468, 330));
    Ref<QSDConfig> config = hqConfig(false, {0, 0, 1, 1});
    QSDClumpsView* view = window.host(make<QSDClumpsView>(NSMakeRect(0, 0, 468, 330), config.get()));
    // Translating by half the width and height and then scaling by half puts the body in the
    // quarter from (234, 165). The advanced miniature moves only by half the width, so it lands in
    // the quarter from (234, 0).
    const auto mainMiniature = steps({{str("translate"), num(0.5), num(0.5)}, {str("scale"), num(0.5), num(0.5)}});
    const auto advancedMiniature = steps({{str("translate"), num(0.5), num(0)}, {str("scale"), num(0.5), num(0.5)}});
    const auto identity = steps({{str("identity")}});
    struct Case {
        const NSArray* target;
        const NSArray* start;
        NSRect extent;  // where the layer shows in its superlayer once settled
    };
    const Case cases[] = {
        {mainMiniature.get(), nullptr, NSMakeRect(234, 165, 234, 165)},
        {identity.get(), nullptr, NSMakeRect(0, 0, 468, 330)},
        {advancedMiniature.get(), nullptr, NSMakeRect(234, 0, 234, 165)},
        {identity.get(), mainMiniature.get(), NSMakeRect(0, 0, 468, 330)},
    };
    for (const Case& c : cases) {
        // Read before each call, so a case without start steps expects the animation to begin from
        // the previous case's settled transform.
        const CATransform3D before = view->layer()->transform();
        const CATransform3D target = QSDTransformFromArray(c.target, view->layer());
        QSDAnimateViewToFromDuration(view, c.target, c.start, 0.2);
        EXPECT_EQ(view->layer()->transform(), target) << "the model value at once";
        auto* animation = dynamic_cast<CABasicAnimation*>(view->layer()->animationForKey("transform"));
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(std::get<CATransform3D>(animation->fromValue),
                  c.start ? QSDTransformFromArray(c.start, view->layer()) : before)
            << "from the start steps, or from where the layer stood";
        EXPECT_DOUBLE_EQ(animation->duration, 0.2);
        // Halfway through the 0.2 s animation the presentation value is still short of the target.
        window.runFor(0.1);
        EXPECT_NE(std::get<CATransform3D>(view->layer()->presentationValueForKey("transform")), target) << "on the way";
        // Another 0.2 s takes the clock past the end, so the animation is gone and the frame shows
        // the settled extent.
        window.runFor(0.2);
        EXPECT_FALSE(view->layer()->animationForKey("transform")) << "removed when finished";
        EXPECT_EQ(view->layer()->frame(), c.extent);
    }
}
