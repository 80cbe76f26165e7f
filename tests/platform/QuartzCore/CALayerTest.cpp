// Layer geometry, hit testing, hosting and drawing.
#include "QuartzTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

Ref<CALayer> boxLayer(CGRect frame, CGColorRef color) {
    Ref<CALayer> layer = CALayer::layer();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

TEST(CALayerGeometry, FrameFollowsPositionAnchorAndTransform) {
    Ref<CALayer> layer = CALayer::layer();
    layer->setFrame(CGRectMake(10, 20, 100, 50));
    EXPECT_EQ(layer->position(), CGPointMake(60, 45));
    EXPECT_EQ(layer->bounds(), CGRectMake(0, 0, 100, 50));
    layer->setAnchorPoint(CGPointMake(0, 0));
    EXPECT_EQ(layer->frame(), CGRectMake(60, 45, 100, 50));
    layer->setTransform(CATransform3DMakeScale(2, 2, 1));  // about the anchor point
    EXPECT_EQ(layer->frame(), CGRectMake(60, 45, 200, 100));
}

TEST(CALayerGeometry, TransformStepsActOnPointsBeforeTheOnesAlreadyThere) {
    // Scale by 0.5 combined with a translation by (50, 0) that acts first.
    const CATransform3D t = CATransform3DTranslate(CATransform3DMakeScale(0.5, 0.5, 1), 50, 0, 0);
    const CGPoint p = CGPointApplyAffineTransform({10, 10}, CATransform3DGetAffineTransform(t));
    EXPECT_DOUBLE_EQ(p.x, 30);
    EXPECT_DOUBLE_EQ(p.y, 5);
    const CATransform3D half = QSDCATransform3DInterpolate(CATransform3DIdentity, t, 0.5);
    EXPECT_DOUBLE_EQ(half.m11, 0.75);
    EXPECT_DOUBLE_EQ(half.m41, 12.5);
    const CATransform3D turn =
        QSDCATransform3DInterpolate(CATransform3DIdentity, CATransform3DMakeRotation(M_PI / 2, 0, 0, 1), 0.5);
    EXPECT_NEAR(turn.m11, std::cos(M_PI / 4), 1e-12) << "rotations interpolate by angle";
    EXPECT_NEAR(turn.m12, std::sin(M_PI / 4), 1e-12);
}

// A layer that reacts to its own opacity (as a focus outline starts or stops marching).
class OpacityListener : public CALayer {
public:
    void setOpacity(float opacity) override {
        CALayer::setOpacity(opacity);
        heard.push_back(opacity);
    }
    std::vector<float> heard;
};

TEST(CALayerGeometry, OpacityOverridesHearBaseCallsAndKeyValueSets) {
    Ref<OpacityListener> outline = make<OpacityListener>();
    CALayer* base = outline;
    base->setOpacity(0.5f);
    base->setValueForKey(0.0, "opacity");
    outline->setValueForKey(1.0, "opacity");
    EXPECT_EQ(outline->heard, (std::vector<float>{0.5f, 0.0f, 1.0f}));
    EXPECT_EQ(outline->opacity(), 1.0f);
}

TEST(CALayerTree, ParentsKeepChildrenAndClearTheirBackLinks) {
    Ref<CALayer> child = CALayer::layer();
    Weak<CALayer> weakParent;
    {
        Ref<CALayer> parent = CALayer::layer();
        weakParent = parent.get();
        parent->addSublayer(child);
        EXPECT_EQ(child->superlayer(), parent.get());
        EXPECT_EQ(child->retainCount(), 2u);
    }
    EXPECT_FALSE(weakParent);
    EXPECT_EQ(child->superlayer(), nullptr);
    EXPECT_EQ(child->retainCount(), 1u);
}

TEST(CALayerTree, HitTestingFindsTheFrontmostVisibleLayer) {
    Ref<CALayer> root = boxLayer(CGRectMake(0, 0, 100, 100), nullptr);
    Ref<CALayer> back = boxLayer(CGRectMake(10, 10, 50, 50), nullptr);
    Ref<CALayer> front = boxLayer(CGRectMake(30, 30, 50, 50), nullptr);
    Ref<CALayer> hidden = boxLayer(CGRectMake(30, 30, 10, 10), nullptr);
    root->addSublayer(back);
    root->addSublayer(front);
    root->addSublayer(hidden);
    hidden->setHidden(true);
    EXPECT_EQ(root->hitTest({35, 35}), front.get());
    EXPECT_EQ(root->hitTest({15, 15}), back.get());
    EXPECT_EQ(root->hitTest({90, 10}), root.get());
    EXPECT_EQ(root->hitTest({100, 50}), nullptr) << "the maximum edge is outside";
    root->insertSublayerBelow(front, back);
    EXPECT_EQ(root->hitTest({35, 35}), back.get());
    EXPECT_EQ(front->convertPointToLayer({0, 0}, back), CGPointMake(20, 20));
}

class RecordingHost : public QSDLayerHost {
public:
    void layerTreeNeedsDisplayInRect(CGRect rect) override { dirty = CGRectUnion(dirty, rect); }
    CGRect dirty = CGRectNull;
};

TEST(CALayerTree, ChangesReportTheOldAndNewAreaToTheHost) {
    RecordingHost host;
    Ref<CALayer> root = boxLayer(CGRectMake(0, 0, 500, 400), nullptr);
    root->setHost(&host);
    Ref<CALayer> box = boxLayer(CGRectMake(10, 10, 20, 20), nullptr);
    root->addSublayer(box);
    host.dirty = CGRectNull;
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    box->setPosition(CGPointMake(120, 20));
    CATransaction::commit();
    EXPECT_TRUE(CGRectContainsRect(host.dirty, CGRectMake(10, 10, 20, 20)));
    EXPECT_TRUE(CGRectContainsRect(host.dirty, CGRectMake(110, 10, 20, 20)));
    EXPECT_LT(host.dirty.size.width, 140) << "only the moved layer's area";
    root->setHost(nullptr);
}

TEST(CALayerDrawing, OpacityCornersBordersAndMasking) {
    Ref<CALayer> root = boxLayer(CGRectMake(0, 0, 40, 40), CGColorCreateGenericRGB(1, 1, 1, 1));
    Ref<CALayer> rounded = boxLayer(CGRectMake(0, 0, 40, 40), CGColorCreateGenericRGB(0, 0, 0, 1));
    rounded->setCornerRadius(10);
    rounded->setOpacity(0.5);
    rounded->setMasksToBounds(true);
    Ref<CALayer> overflowing = boxLayer(CGRectMake(30, 30, 30, 30), CGColorCreateGenericRGB(1, 0, 0, 1));
    rounded->addSublayer(overflowing);
    root->addSublayer(rounded);
    Ref<CGImage> image = QSDRenderLayerToImage(root, CGSizeMake(40, 40), 1);
    EXPECT_NEAR(pixelAt(image, 20, 20)[0], 128, 2) << "half-opaque black over white";
    EXPECT_EQ(pixelAt(image, 0, 0)[0], 255) << "the rounded corner shows the white below";
    EXPECT_EQ(pixelAt(image, 39, 39)[1], 255) << "the overflowing sublayer is clipped at the rounded corner";
    EXPECT_NEAR(pixelAt(image, 32, 32)[0], 255, 1);
    EXPECT_NEAR(pixelAt(image, 32, 32)[1], 128, 2);

    CATransaction::begin();
    CATransaction::setDisableActions(true);  // the tree has been drawn: changes would animate
    rounded->setMasksToBounds(false);
    rounded->setOpacity(1);
    rounded->setCornerRadius(0);
    rounded->setBorderWidth(2);
    rounded->setBorderColor(CGColorCreateGenericRGB(0, 0, 1, 1));
    CATransaction::commit();
    Ref<CGImage> bordered = QSDRenderLayerToImage(root, CGSizeMake(40, 40), 1);
    EXPECT_EQ(pixelAt(bordered, 1, 20), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(bordered, 5, 20), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

TEST(CALayerDrawing, RasterizationAtALowScaleVisiblyPixelates) {
    Ref<CAShapeLayer> circle = CAShapeLayer::layer();
    circle->setFrame(CGRectMake(0, 0, 64, 64));
    circle->setPath(CGPathCreateWithEllipseInRect(CGRectMake(0, 0, 64, 64), nullptr));
    auto distinctEdgeValues = [&](CGImageRef image) {
        // Along one row across the circle's edge, count the partly covered pixels.
        int partial = 0;
        for (size_t x = 0; x < image->width(); ++x) {
            const int a = alphaAt(image, x, image->height() / 4);
            partial += a > 0 && a < 255;
        }
        return partial;
    };
    Ref<CGImage> smooth = QSDRenderLayerToImage(circle, CGSizeMake(64, 64), 2);
    circle->setShouldRasterize(true);
    circle->setRasterizationScale(0.125);
    Ref<CGImage> blocky = QSDRenderLayerToImage(circle, CGSizeMake(64, 64), 2);
    // Blocks of 16 x 16 device pixels: neighbouring pixels inside a block are equal.
    int equalNeighbours = 0;
    for (size_t x = 0; x + 1 < 128; ++x) equalNeighbours += alphaAt(blocky, x, 40) == alphaAt(blocky, x + 1, 40);
    EXPECT_GE(equalNeighbours, 127 - 8);
    EXPECT_GT(distinctEdgeValues(smooth), 0);
    bool anyDifference = false;
    for (size_t x = 0; x < 128; ++x) anyDifference |= alphaAt(smooth, x, 40) != alphaAt(blocky, x, 40);
    EXPECT_TRUE(anyDifference);
}

// Counts how often its vector content is drawn.
class CountingLayer : public CALayer {
public:
    void renderOwnContent(CGContextRef c) override {
        ++renders;
        CGContextSetRGBFillColor(c, 0, 0, 1, 1);
        CGContextFillRect(c, bounds());
    }
    int renders = 0;
};

TEST(CALayerDrawing, ARasterisedLayerIsDrawnAgainOnlyWhenItsContentChanges) {
    QSDScopedManualClock clock;
    Ref<CALayer> root = boxLayer(CGRectMake(0, 0, 40, 40), nullptr);
    Ref<CALayer> stamp = boxLayer(CGRectMake(0, 0, 20, 20), nullptr);
    stamp->setShouldRasterize(true);
    stamp->setRasterizationScale(2);
    Ref<CountingLayer> logo = make<CountingLayer>();
    logo->setFrame(CGRectMake(2, 2, 10, 10));
    stamp->addSublayer(logo);
    root->addSublayer(stamp);
    auto render = [&] { return QSDRenderLayerToImage(root, CGSizeMake(40, 40), 1); };
    render();
    render();
    EXPECT_EQ(logo->renders, 1) << "kept between frames";

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    stamp->setPosition(CGPointMake(25, 25));  // only placed elsewhere
    stamp->setOpacity(0.5f);
    CATransaction::commit();
    Ref<CGImage> moved = render();
    EXPECT_EQ(logo->renders, 1);
    EXPECT_GT(alphaAt(moved, 25, 25), 0) << "the kept picture at the new place";
    EXPECT_EQ(alphaAt(moved, 5, 5), 0);

    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"a sublayer's colour", [&] { logo->setBackgroundColor(CGColorCreateGenericRGB(1, 0, 0, 1)); }},
        {"a sublayer moved", [&] { logo->setPosition(CGPointMake(8, 8)); }},
        {"the layer's own background", [&] { stamp->setBackgroundColor(CGColorCreateGenericRGB(0, 1, 0, 1)); }},
        {"the rasterisation scale", [&] { stamp->setRasterizationScale(0.5); }},
        {"a sublayer to display", [&] { logo->setNeedsDisplay(); }},
        {"a sublayer added", [&] { stamp->addSublayer(CALayer::layer()); }},
        {"a sublayer removed", [&] { stamp->sublayers().back()->removeFromSuperlayer(); }},
    };
    for (const auto& c : changes) {
        const int before = logo->renders;
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        c.apply();
        CATransaction::commit();
        render();
        render();
        EXPECT_EQ(logo->renders, before + 1) << c.change;
    }

    // While something inside animates, every frame is drawn; once it ends, the picture is kept.
    Ref<CABasicAnimation> fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->fromValue = 0.5;
    fade->duration = 0.1;
    logo->addAnimationForKey(fade, "fade");
    const int before = logo->renders;
    render();
    render();
    EXPECT_EQ(logo->renders, before + 2);
    NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + 0.2);
    ASSERT_FALSE(logo->hasAnimations());
    render();
    render();
    EXPECT_EQ(logo->renders, before + 3);
}

// A shadowed pill (a shape layer with a text-like sublayer) on a plain ground, as the slider's
// readout is drawn: its blurred shadow is kept while nothing that casts it changes.
TEST(CALayerDrawing, AShadowIsBlurredAgainOnlyWhenWhatCastsItChanges) {
    QSDScopedManualClock clock;
    Ref<CALayer> root = boxLayer(CGRectMake(0, 0, 80, 60), CGColorCreateGenericRGB(1, 1, 1, 1));
    Ref<CAShapeLayer> pill = CAShapeLayer::layer();
    pill->setFrame(CGRectMake(20, 20, 40, 16));
    pill->setPath(CGPathCreateWithRoundedRect(CGRectMake(0, 0, 40, 16), 4, 4, nullptr));
    pill->setFillColor(CGColorCreateGenericRGB(0.7, 0.3, 0.2, 1));
    pill->setShadowOpacity(0.5);
    pill->setShadowRadius(4);
    pill->setShadowOffset(CGSizeMake(0, 0));
    Ref<CountingLayer> mark = make<CountingLayer>();
    mark->setFrame(CGRectMake(4, 4, 8, 8));
    pill->addSublayer(mark);
    root->addSublayer(pill);
    CGFloat scale = 2;
    auto render = [&] { return QSDRenderLayerToImage(root, CGSizeMake(80, 60), scale); };
    // The same tree drawn with its shadow blurred afresh.
    auto uncached = [&] {
        pill->shadowMask = nullptr;
        return render();
    };

    render();
    const std::shared_ptr<QSDShadowMask> first = pill->shadowMask;
    ASSERT_NE(first, nullptr);
    Ref<CGImage> kept = render();
    EXPECT_EQ(pill->shadowMask, first) << "nothing changed: not blurred again";
    EXPECT_TRUE(samePixels(kept, uncached()));

    const struct {
        const char* change;
        std::function<void()> apply;
        bool blursAgain;
    } changes[] = {
        {"moved by whole pixels", [&] { pill->setPosition(CGPointMake(pill->position().x + 3, 30)); }, false},
        {"the shadow's colour", [&] { pill->setShadowColor(CGColorCreateGenericRGB(0, 0, 1, 1)); }, false},
        {"the shadow's opacity", [&] { pill->setShadowOpacity(0.8f); }, false},
        {"the shadow's offset (it moves what the layer covers)", [&] { pill->setShadowOffset(CGSizeMake(1, -2)); },
         true},
        {"moved by half a pixel", [&] { pill->setPosition(CGPointMake(pill->position().x + 0.25, 30)); }, true},
        {"the path", [&] { pill->setPath(CGPathCreateWithEllipseInRect(CGRectMake(0, 0, 40, 16), nullptr)); }, true},
        {"the fill", [&] { pill->setFillColor(CGColorCreateGenericRGB(0, 0, 0, 0.5)); }, true},
        {"the bounds", [&] { pill->setBounds(CGRectMake(0, 0, 44, 16)); }, true},
        {"the shadow's radius", [&] { pill->setShadowRadius(2); }, true},
        {"the layer's opacity", [&] { pill->setOpacity(0.6f); }, true},
        {"a sublayer's content", [&] { mark->setBackgroundColor(CGColorCreateGenericRGB(0, 1, 0, 1)); }, true},
        {"a sublayer moved", [&] { mark->setPosition(CGPointMake(20, 8)); }, true},
        {"a sublayer hidden", [&] { mark->setHidden(true); }, true},
        {"the scale", [&] { scale = 1; }, true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        const std::shared_ptr<QSDShadowMask> before = pill->shadowMask;  // kept, so its address is not reused
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        c.apply();
        CATransaction::commit();
        Ref<CGImage> drawn = render();
        EXPECT_EQ(pill->shadowMask != before, c.blursAgain);
        EXPECT_TRUE(samePixels(drawn, uncached())) << "the kept shadow looks as one blurred afresh";
    }

    // A redraw of part of the tree blurs the whole picture, so a later full redraw that reuses the
    // mask is still right.
    pill->shadowMask = nullptr;
    {
        Ref<CGContext> part = QSDCGBitmapContextCreate((size_t)(80 * scale), (size_t)(60 * scale), scale);
        CGContextClipToRect(part, CGRectMake(0, 0, 40, 60));
        QSDRenderLayer(root, part);
    }
    ASSERT_NE(pill->shadowMask, nullptr);
    const std::shared_ptr<QSDShadowMask> fromPart = pill->shadowMask;
    Ref<CGImage> afterPart = render();
    EXPECT_EQ(pill->shadowMask, fromPart);
    EXPECT_TRUE(samePixels(afterPart, uncached()));

    // While the pill's content animates its shadow is blurred every frame and not kept.
    Ref<CABasicAnimation> fade = CABasicAnimation::animationWithKeyPath("fillColor");
    fade->fromValue = Ref<CGColor>(CGColorCreateGenericRGB(1, 0, 0, 1));
    fade->duration = 0.1;
    pill->addAnimationForKey(fade, "fade");
    render();
    EXPECT_EQ(pill->shadowMask, nullptr);
    NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + 0.2);
    ASSERT_FALSE(pill->hasAnimations());
    render();
    EXPECT_NE(pill->shadowMask, nullptr);
}

class Painter : public NSObject, public CALayerDelegate {
public:
    void drawLayerInContext(CALayer*, CGContextRef c) override {
        ++draws;
        CGContextSetRGBFillColor(c, 0, 1, 0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 5, 5));
    }
    int draws = 0;
};

TEST(CALayerDrawing, DelegateDrawingIsCachedUntilNeedsDisplay) {
    Ref<Painter> painter = make<Painter>();
    Ref<CALayer> layer = boxLayer(CGRectMake(0, 0, 10, 10), nullptr);
    layer->setDelegate(painter);
    layer->setContentsScale(2);
    layer->setNeedsDisplay();
    Ref<CGImage> first = QSDRenderLayerToImage(layer, CGSizeMake(10, 10), 2);
    QSDRenderLayerToImage(layer, CGSizeMake(10, 10), 2);
    EXPECT_EQ(painter->draws, 1);
    EXPECT_EQ(pixelAt(first, 9, 9)[1], 255);
    EXPECT_EQ(alphaAt(first, 10, 10), 0);
    layer->setNeedsDisplay();
    QSDRenderLayerToImage(layer, CGSizeMake(10, 10), 2);
    EXPECT_EQ(painter->draws, 2);
    painter = nullptr;  // the delegate is weak: the layer draws nothing more, and does not crash
    layer->setNeedsDisplay();
    QSDRenderLayerToImage(layer, CGSizeMake(10, 10), 2);
}

// A layer parked beside the visible area of a masking superlayer (a closed drawer) draws nothing
// and keeps no bitmap; one reaching in by any part of a pixel draws, and a parked one draws when it
// moves into view.
TEST(CALayerDrawing, ALayerOutsideTheVisibleAreaDrawsOnlyOnceItReachesIn) {
    const struct {
        CGFloat x;  // of a 20-point layer in a 20-point masking layer, at scale 2
        bool drawn;
    } cases[] = {{-20, false}, {-20.5, false}, {20, false}, {-19.75, true}, {19.75, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("x = " + std::to_string(c.x));
        Ref<Painter> painter = make<Painter>();
        Ref<CALayer> root = boxLayer(CGRectMake(0, 0, 20, 20), nullptr);
        root->setMasksToBounds(true);
        Ref<CALayer> parked = boxLayer(CGRectMake(c.x, 0, 20, 20), nullptr);
        parked->setDelegate(painter);
        parked->setContentsScale(2);
        parked->setNeedsDisplay();
        root->addSublayer(parked);
        QSDRenderLayerToImage(root, CGSizeMake(20, 20), 2);
        EXPECT_EQ(painter->draws, c.drawn ? 1 : 0);
        EXPECT_EQ(parked->cachedContents() != nullptr, c.drawn);
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        parked->setFrame(CGRectMake(0, 0, 20, 20));
        CATransaction::commit();
        Ref<CGImage> shown = QSDRenderLayerToImage(root, CGSizeMake(20, 20), 2);
        EXPECT_EQ(painter->draws, 1);
        EXPECT_EQ(pixelAt(shown, 1, 1)[1], 255) << "its drawing shows once it is in view";
        EXPECT_EQ(alphaAt(shown, 12, 12), 0);
    }
}

// A picture drawn by a function, as a view draws its drawRect:.
class Picture : public NSObject, public CALayerDelegate {
public:
    explicit Picture(std::function<void(CGContextRef)> draw) : draw(std::move(draw)) {}
    void drawLayerInContext(CALayer*, CGContextRef c) override { draw(c); }
    std::function<void(CGContextRef)> draw;
};

// A layer keeps the part of its bitmap that its drawing reached, and draws nothing else: on the
// window it must look exactly as the whole bitmap did, on and off the pixel grid, drawn the first
// time and again, one picture after another (nothing of the one before may stay in the shared
// scratch), small or large (at scale 2 the large one is too large for the scratch and draws into a
// bitmap of its own). A drawing over much of the bitmap keeps it whole, else a copy of the part.
TEST(CALayerDrawing, ALayerKeepsOnlyWhatItsDrawingReachedAndLooksAsIfDrawnWhole) {
    static const bool fonts = QSDRegisterFontsInDirectory(QSD_FONTS_DIR) > 0;
    ASSERT_TRUE(fonts);
    const CGSize large = CGSizeMake(400, 200);  // 320 KB at scale 1, 1.3 MB at scale 2
    const struct {
        const char* name;
        std::function<void(CGContextRef)> draw;
        bool kept;       // a bitmap is kept at all
        bool drawsMuch;  // ... over a quarter of the bitmap or more: kept whole
    } cases[] = {
        {"a mark in a corner",
         [](CGContextRef c) {
             CGContextSetRGBFillColor(c, 0.9, 0.2, 0.1, 1);
             CGContextFillRect(c, CGRectMake(381.3, 181.6, 12, 12));
         },
         true, false},
        {"a sharp mitered stroke, whose tip reaches far beyond its path",
         [](CGContextRef c) {
             CGContextSetRGBStrokeColor(c, 0.1, 0.3, 0.8, 1);
             CGContextSetLineWidth(c, 8);
             CGContextSetLineJoin(c, kCGLineJoinMiter);
             CGContextMoveToPoint(c, 100, 40);
             CGContextAddLineToPoint(c, 160, 50);
             CGContextAddLineToPoint(c, 100, 60);
             CGContextStrokePath(c);
         },
         true, false},
        {"a dot whose shadow falls far from it",
         [](CGContextRef c) {
             CGContextSetShadowWithColor(c, CGSizeMake(40, -30), 6, CGColorCreateGenericRGB(0, 0, 0, 0.8));
             CGContextSetRGBFillColor(c, 0.2, 0.7, 0.2, 1);
             CGContextFillEllipseInRect(c, CGRectMake(60, 120, 10, 10));
         },
         true, false},
        {"a line of text",
         [](CGContextRef c) {
             QSDAttributedStringDrawInRect(
                 NSAttributedString::stringWithAttributes(
                     "Bass 12 dB", {{NSFontAttributeName, NSFont::fontWithNameSize("HelveticaNeue-Medium", 11)},
                                    {NSForegroundColorAttributeName, CGColorCreateGenericGray(0.1, 1)}}),
                 CGRectMake(20, 10, 80, 14), c, false, NSTextAlignmentCenter);
         },
         true, false},
        {"a clear over everything, then two lines far apart",
         [](CGContextRef c) {
             CGContextClearRect(c, CGRectMake(0, 0, 400, 200));
             CGContextSetGrayFillColor(c, 0.5, 1);
             CGContextFillRect(c, CGRectMake(200.5, 0, 0.5, 200));
             CGContextFillRect(c, CGRectMake(200.5, 100, 199.5, 0.5));
             CGContextClearRect(c, CGRectMake(250, 90, 20, 20));
         },
         true, true},
        {"nothing", [](CGContextRef) {}, false, false},
        {"a ground over everything",
         [](CGContextRef c) {
             CGContextSetRGBFillColor(c, 0.5, 0.5, 0.45, 1);
             CGContextFillRect(c, CGRectMake(0, 0, 400, 200));
         },
         true, true},
    };
    // The small layer shows the same pictures shrunk.
    for (const CGFloat shrink : {1.0, 0.15})
        for (const CGFloat scale : {1.0, 2.0})
            for (const CGFloat offset : {0.0, 0.25})
                for (int pass = 0; pass < 2; ++pass)
                    for (const auto& c : cases) {
                        SCOPED_TRACE(std::string(c.name) + (shrink < 1 ? ", small" : ", large") + " at scale " +
                                     std::to_string(scale) + ", offset " + std::to_string(offset) +
                                     (pass ? ", drawn again" : ", drawn first"));
                        const CGSize size = CGSizeMake(large.width * shrink, large.height * shrink);
                        const size_t w = (size_t)std::ceil(size.width * scale - 1e-6),
                                     h = (size_t)std::ceil(size.height * scale - 1e-6);
                        auto draw = [&](CGContextRef context) {
                            CGContextScaleCTM(context, shrink, shrink);
                            c.draw(context);
                        };
                        Ref<Picture> picture = make<Picture>(draw);
                        Ref<CALayer> drawn = boxLayer(CGRectMake(offset, offset, size.width, size.height), nullptr);
                        drawn->setContentsScale(scale);
                        drawn->setDelegate(picture);
                        drawn->setNeedsDisplay();
                        // The same picture as a whole bitmap, set as the contents of a second layer.
                        Ref<CGContext> whole = QSDCGBitmapContextCreate(w, h, scale);
                        draw(whole);
                        Ref<CALayer> reference = boxLayer(drawn->frame(), nullptr);
                        reference->setContents(CGBitmapContextCreateImage(whole));
                        const CGSize shownSize = CGSizeMake(std::ceil(size.width) + 1, std::ceil(size.height) + 1);
                        auto render = [&](CALayer* layer) {
                            Ref<CALayer> root = boxLayer(CGRectMake(0, 0, shownSize.width, shownSize.height),
                                                         CGColorCreateGenericRGB(1, 1, 1, 1));
                            root->addSublayer(layer);
                            return QSDRenderLayerToImage(root, shownSize, scale);
                        };
                        Ref<CGImage> expected = render(reference);
                        if (pass == 1) render(drawn);  // kept whole or in part, or nothing kept
                        drawn->setNeedsDisplay();
                        Ref<CGImage> shown = render(drawn);
                        bool same = true;
                        for (size_t y = 0; y < shown->height() && same; ++y)
                            same = std::memcmp(shown->data() + y * shown->bytesPerRow(),
                                               expected->data() + y * expected->bytesPerRow(), shown->width() * 4) == 0;
                        EXPECT_TRUE(same);
                        CGImageRef kept = drawn->cachedContents();
                        EXPECT_EQ(kept != nullptr, c.kept);
                        if (kept && shrink == 1) {  // shrunk, shadows and strokes cover much more of it
                            EXPECT_EQ(kept->width() == w && kept->height() == h, c.drawsMuch);
                        }
                    }
}

// The memory of a large bitmap serves the next large image once its image goes. A layer that drew
// a little into such memory keeps a copy and clears what it drew, so the memory is handed on
// without clearing it again: it must come out transparent all the same, also after an image that
// was opaque all over.
TEST(CALayerDrawing, MemoryALayerLetGoServesTheNextImageTransparent) {
    const size_t w = 1500, h = 900;
    const uint8_t* memory;
    {
        Ref<CGImage> opaque = make<CGImage>(w, h);
        std::memset(opaque->mutableData(), 0xff, opaque->bytesPerRow() * h);
        opaque->changed();
        memory = opaque->data();
    }
    Ref<Picture> picture = make<Picture>([](CGContextRef c) {
        CGContextSetRGBFillColor(c, 0.9, 0.2, 0.1, 1);
        CGContextFillRect(c, CGRectMake(600.5, 300.25, 40, 30));
    });
    Ref<CALayer> layer = boxLayer(CGRectMake(0, 0, w / 2, h / 2), nullptr);
    layer->setContentsScale(2);  // too large for the shared scratch: a bitmap of its own
    layer->setDelegate(picture);
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    ASSERT_TRUE(layer->cachedContents());
    EXPECT_LT(layer->cachedContents()->width(), w) << "a copy of the part drawn";
    Ref<CGImage> next = make<CGImage>(w, h);
    EXPECT_EQ(next->data(), memory) << "the same memory, handed on";
    bool transparent = true;
    for (size_t y = 0; y < h && transparent; ++y) {
        const uint8_t* row = next->data() + y * next->bytesPerRow();
        transparent = std::all_of(row, row + w * 4, [](uint8_t b) { return b == 0; });
    }
    EXPECT_TRUE(transparent);
}

// The largest difference of a colour or alpha level between two images of one size.
int largestDifference(CGImageRef a, CGImageRef b) {
    int largest = 0;
    for (size_t y = 0; y < a->height(); ++y)
        for (size_t x = 0; x < a->width(); ++x)
            for (int k = 0; k < 4; ++k)
                largest = std::max(largest, std::abs(int(a->rgbaAt(x, y)[k]) - int(b->rgbaAt(x, y)[k])));
    return largest;
}

// A large layer whose sublayers cover parts of it with opaque pixels (a panel's ground under the
// panels above it) draws only what shows and keeps a bitmap of that alone, or none when nothing
// shows; it must look exactly as if drawn whole, and draw what was left out as soon as a covering
// sublayer moves, hides, fades or turns. Sublayers off the pixel grid, faded or with rounded
// corners hide nothing. Drawn first it is exact; a drawing cut where something covered it before
// may differ by a few levels at antialiased edges that cross the cut (Cairo trims geometry to
// what it draws).
// A line 3 points wide from the lower-left corner of `size` to its upper right.
void strokeDiagonal(CGContextRef c, CGSize size, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    CGContextSetRGBStrokeColor(c, r, g, b, a);
    CGContextSetLineWidth(c, 3);
    CGContextMoveToPoint(c, 0, 0);
    CGContextAddLineToPoint(c, size.width, size.height);
    CGContextStrokePath(c);
}

TEST(CALayerDrawing, WhatOpaqueSublayersCoverIsNotDrawnUntilItShows) {
    CATransaction::setDisableActions(true);
    const CGFloat scale = 2;
    int draws = 0;
    // The ground: a grey fill with a line across it, so every part of it differs.
    Ref<Picture> ground = make<Picture>([&draws](CGContextRef c) {
        ++draws;
        CGContextSetRGBFillColor(c, 0.5, 0.55, 0.6, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 300, 200));
        strokeDiagonal(c, CGSizeMake(300, 200), 0.9, 0.1, 0.1, 1);
    });
    // A panel that paints all of its bounds opaque, with a mark, and one that paints only a mark.
    Ref<Picture> opaquePanel = make<Picture>([](CGContextRef c) {
        CGContextSetRGBFillColor(c, 0.2, 0.3, 0.25, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 100, 150));
        CGContextSetRGBFillColor(c, 1, 1, 0, 1);
        CGContextFillRect(c, CGRectMake(10, 10, 5, 5));
    });
    Ref<Picture> mark = make<Picture>([](CGContextRef c) {
        CGContextSetRGBFillColor(c, 0, 0, 1, 1);
        CGContextFillRect(c, CGRectMake(40, 40, 10, 10));
    });
    // The tree: a root, the ground, a plain opaque panel over its left two thirds, a drawn opaque
    // panel over the top of the right third and a panel that draws a mark only, over the rest.
    // `whole` gives the ground as a whole picture (its contents) instead of drawing it.
    struct Tree {
        Ref<CALayer> root, ground, left, right, open;
    };
    auto build = [&](bool whole) {
        Tree t;
        t.root = boxLayer(CGRectMake(0, 0, 300, 200), CGColorCreateGenericRGB(1, 1, 1, 1));
        t.ground = boxLayer(CGRectMake(0, 0, 300, 200), nullptr);
        t.ground->setContentsScale(scale);
        if (whole) {
            Ref<CGContext> c = QSDCGBitmapContextCreate(600, 400, scale);
            ground->drawLayerInContext(nullptr, c);
            t.ground->setContents(CGBitmapContextCreateImage(c));
        } else {
            t.ground->setDelegate(ground);
            t.ground->setNeedsDisplay();
        }
        t.left = boxLayer(CGRectMake(0, 0, 200, 200), CGColorCreateGenericRGB(0.1, 0.4, 0.2, 1));
        t.right = boxLayer(CGRectMake(200, 50, 100, 150), nullptr);
        t.open = boxLayer(CGRectMake(200, 0, 100, 50), nullptr);
        for (auto [layer, picture] : {std::pair{t.right.get(), opaquePanel.get()}, {t.open.get(), mark.get()}}) {
            layer->setContentsScale(scale);
            layer->setDelegate(picture);
            layer->setNeedsDisplay();
        }
        for (CALayer* layer : {t.left.get(), t.right.get(), t.open.get()}) t.ground->addSublayer(layer);
        t.root->addSublayer(t.ground);
        return t;
    };
    auto render = [&](const Tree& t) { return QSDRenderLayerToImage(t.root, CGSizeMake(300, 200), scale); };
    // What each case does to both trees before the second picture, and what the ground keeps
    // first (in pixels: 0 x 0 is nothing).
    const struct {
        const char* name;
        std::function<void(Tree&)> change;
        CGSize keptFirst;
    } cases[] = {
        {"the left panel moves away", [](Tree& t) { t.left->setPosition(CGPointMake(-50, 100)); }, {200, 100}},
        {"the right panel hides", [](Tree& t) { t.right->setHidden(true); }, {200, 100}},
        {"the right panel fades", [](Tree& t) { t.right->setOpacity(0.5); }, {200, 100}},
        {"the left panel turns",
         [](Tree& t) { t.left->setAffineTransform(CGAffineTransformMakeRotation(0.1)); },
         {200, 100}},
        {"the open part gets an opaque ground too",
         [](Tree& t) { t.open->setBackgroundColor(CGColorCreateGenericRGB(0.3, 0.3, 0.3, 1)); },
         {200, 100}},
        {"the left panel's corners round", [](Tree& t) { t.left->setCornerRadius(8); }, {200, 100}},
        {"the left panel slides off the pixel grid",
         [](Tree& t) { t.left->setPosition(CGPointMake(100.25, 100)); },
         {200, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree reference = build(true);
        draws = 0;
        Tree drawn = build(false);
        EXPECT_TRUE(samePixels(render(drawn), render(reference)));
        EXPECT_EQ(draws, 1);
        CGImageRef kept = drawn.ground->cachedContents();
        ASSERT_TRUE(kept);
        EXPECT_EQ(CGSizeMake(kept->width(), kept->height()), c.keptFirst) << "only the open part is kept";
        c.change(drawn);
        c.change(reference);
        EXPECT_LE(largestDifference(render(drawn), render(reference)), 8);
        EXPECT_LE(largestDifference(render(drawn), render(reference)), 8) << "and again, from what it kept";
    }
    // Covered everywhere: nothing is drawn or kept.
    draws = 0;
    Tree covered = build(false);
    covered.open->setBackgroundColor(CGColorCreateGenericRGB(0.3, 0.3, 0.3, 1));
    render(covered);
    EXPECT_EQ(draws, 0);
    EXPECT_FALSE(covered.ground->cachedContents());
    CATransaction::setDisableActions(false);
}

// A layer that says it paints its bounds opaque draws straight into what it is composited onto
// where its bitmap would land on whole pixels unscaled: the very pixels a bitmap of its own gives
// (a pattern anchored as in that bitmap, a translucent line over it), in a redrawn part too, with
// no bitmap kept, and the ground under it leaves out what it covers. Off the grid, scaled, or while
// a transform animation runs, it draws its bitmap, and lets it go once it stands in place again.
TEST(CALayerDrawing, AnOpaqueLayerOnThePixelGridDrawsInPlaceAsItsBitmapWould) {
    QSDScopedManualClock clock;
    const CGFloat scale = 2;
    // A 3 x 5 point tile of two colours: a pattern anchored elsewhere shows shifted.
    Ref<CGPattern> tile = CGPatternCreate(CGRectMake(0, 0, 3, 5), CGAffineTransformIdentity, 3, 5,
                                          kCGPatternTilingConstantSpacing, true, [](CGContextRef c) {
                                              CGContextSetRGBFillColor(c, 0.2, 0.4, 0.6, 1);
                                              CGContextFillRect(c, CGRectMake(0, 0, 3, 5));
                                              CGContextSetRGBFillColor(c, 0.9, 0.8, 0.1, 1);
                                              CGContextFillRect(c, CGRectMake(0, 0, 1.5, 2));
                                          });
    Ref<CGColor> checks = CGColorCreateWithPattern(tile, 1);
    int draws = 0;
    Ref<Picture> panel = make<Picture>([&](CGContextRef c) {
        ++draws;
        CGContextSetFillColorWithColor(c, checks);
        CGContextFillRect(c, CGRectMake(0, 0, 60, 40));
        strokeDiagonal(c, CGSizeMake(60, 40), 1, 0, 0, 0.5);
    });
    Ref<Picture> ground = make<Picture>([](CGContextRef c) {
        CGContextSetRGBFillColor(c, 0.5, 0.55, 0.6, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 100, 80));
    });
    struct Tree {
        Ref<CALayer> root, panel;
    };
    auto build = [&](bool opaque, CGRect frame, CGAffineTransform t) {
        Tree tree{boxLayer(CGRectMake(0, 0, 100, 80), nullptr), boxLayer(frame, nullptr)};
        for (auto [layer, picture] : {std::pair{tree.root.get(), ground.get()}, {tree.panel.get(), panel.get()}}) {
            layer->setContentsScale(scale);
            layer->setDelegate(picture);
            layer->setNeedsDisplay();
        }
        tree.panel->setAffineTransform(t);
        tree.panel->setOpaque(opaque);
        tree.root->addSublayer(tree.panel);
        return tree;
    };
    auto render = [&](const Tree& tree) { return QSDRenderLayerToImage(tree.root, CGSizeMake(100, 80), scale); };
    // The tree drawn with the clip of a redrawn part, over a cleared bitmap.
    const CGRect part = CGRectMake(16, 12.5, 30, 20);
    auto renderPart = [&](const Tree& tree) {
        Ref<CGContext> c = QSDCGBitmapContextCreate(200, 160, scale);
        CGContextClipToRect(c, part);
        QSDRenderLayer(tree.root, c);
        return CGBitmapContextCreateImage(c);
    };
    const struct {
        const char* name;
        CGRect frame;
        CGAffineTransform transform;
        bool inPlace;
    } cases[] = {
        {"on the grid", CGRectMake(11, 7.5, 60, 40), CGAffineTransformIdentity, true},
        {"a quarter point off", CGRectMake(11.25, 7.5, 60, 40), CGAffineTransformIdentity, false},
        {"scaled", CGRectMake(11, 7.5, 60, 40), CGAffineTransformMakeScale(0.5, 0.5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree drawn = build(true, c.frame, c.transform), reference = build(false, c.frame, c.transform);
        EXPECT_TRUE(samePixels(render(drawn), render(reference)));
        EXPECT_EQ(drawn.panel->cachedContents() == nullptr, c.inPlace);
        if (c.inPlace) EXPECT_FALSE(drawn.root->skippedAreas().empty()) << "the ground leaves out what it covers";
        const int before = draws;
        Ref<CGImage> redrawn = renderPart(drawn), whole = render(reference);
        EXPECT_EQ(draws, before + (c.inPlace ? 1 : 0)) << "in place it draws each time, else it keeps its bitmap";
        // Cairo blends a path's edge where it crosses the clip a little differently: the line may
        // differ there by a few levels, the tiles not at all (a shifted pattern differs by far more).
        int worst = 0, outside = 0;
        for (size_t x = 0; x < 200; ++x)
            for (size_t y = 0; y < 160; ++y) {
                const std::array<uint8_t, 4> a = pixelAt(redrawn, x, y), b = pixelAt(whole, x, y);
                if (!CGRectContainsPoint(part, CGPointMake((x + 0.5) / scale, (y + 0.5) / scale))) {
                    outside += a[3] != 0;
                    continue;
                }
                for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
            }
        EXPECT_LE(worst, 8) << "the redrawn part as drawn whole";
        EXPECT_EQ(outside, 0) << "and nothing drawn outside it";
    }

    // A transform animation: a bitmap while it runs, let go after.
    Tree drawn = build(true, cases[0].frame, CGAffineTransformIdentity);
    Tree reference = build(false, cases[0].frame, CGAffineTransformIdentity);
    render(drawn);
    for (const Tree& tree : {drawn, reference}) {
        Ref<CABasicAnimation> grow = CABasicAnimation::animationWithKeyPath("transform");
        grow->fromValue = CATransform3DMakeScale(0.8, 0.8, 1);
        grow->duration = 0.1;
        tree.panel->addAnimationForKey(grow, "grow");
    }
    EXPECT_TRUE(samePixels(render(drawn), render(reference)));
    EXPECT_NE(drawn.panel->cachedContents(), nullptr);
    NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + 0.2);
    ASSERT_FALSE(drawn.panel->hasAnimations());
    EXPECT_TRUE(samePixels(render(drawn), render(reference)));
    EXPECT_EQ(drawn.panel->cachedContents(), nullptr);
}

}  // namespace
