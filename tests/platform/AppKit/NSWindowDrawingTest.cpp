// Headless windows: views drawn at backing scales 1 and 2, redrawn region by region, animated
// through the animator.
#include <AppKit/AppKit.h>

#include <gtest/gtest.h>

namespace {

// Checks that views in headless windows draw through their layers at backing scales 1 and 2,
// redraw only when marked for display, and move under the animator and under NSViewAnimation.
// Filler fills its bounds with its colour and counts its drawRect calls, so the redraw test can
// tell which view drew. pixel() maps a point to a bitmap pixel whose rows count from the top.
// LayeredControl adds a delegate-drawn sublayer with a child of its own, to check that every
// layer's contents scale follows the window the view ends up in. The timing tests run under
// QSDScopedManualClock and check state after running the run loop for set durations.
class Filler : public NSView {
public:
    Filler(NSRect frame, Ref<NSColor> color) : NSView(frame), color(std::move(color)) {}
    // The dirty rect is ignored, so each call fills the whole bounds; the second, oversized fill
    // is what the white pixels outside the view in the first test rule out.
    void drawRect(NSRect) override {
        ++draws;
        // setFill makes this colour the current context's fill colour, which the CGContext fills
        // below then use.
        color->setFill();
        CGContextFillRect(NSGraphicsContext::currentContext()->CGContext(), bounds());
        // Drawing is clipped to the bounds.
        CGContextFillRect(NSGraphicsContext::currentContext()->CGContext(), CGRectMake(-50, -50, 500, 500));
    }
    // Read at every draw, so changing it and marking the view for display changes the next fill.
    Ref<NSColor> color;
    // Counts drawRect calls since construction.
    int draws = 0;
};

// Example: at scale 2 in a 60-point-high window the image has 120 rows, so point (39.5, 24.5) is
// pixel column 79, row 120 - 1 - 49 = 70.
std::array<uint8_t, 4> pixel(CGImageRef image, double x, double y, double scale) {
    return image->rgbaAt((size_t)(x * scale), image->height() - 1 - (size_t)(y * scale));
}

TEST(NSWindowDrawing, ViewsDrawUnflippedAtBothScalesClippedToTheirBounds) {
    for (CGFloat scale : {1.0, 2.0}) {
        Ref<NSWindow> window = make<NSWindow>(NSMakeRect(0, 0, 100, 60), scale);
        Ref<Filler> red =
            make<Filler>(NSMakeRect(10, 5, 30, 20), NSColor::colorWithCalibratedRedGreenBlueAlpha(1, 0, 0, 1));
        window->contentView()->addSubview(red);
        Ref<CGImage> image = window->snapshot();
        EXPECT_EQ(image->width(), (size_t)(100 * scale));
        // The view spans x 10..40 and y 5..25, so (11, 6) and (39.5, 24.5) lie just inside
        // opposite corners, while (41, 6) and (11, 26) lie just outside, where the window stays
        // white.
        EXPECT_EQ(pixel(image, 11, 6, scale), (std::array<uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixel(image, 39.5, 24.5, scale), (std::array<uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixel(image, 41, 6, scale), (std::array<uint8_t, 4>{255, 255, 255, 255})) << "clipped";
        EXPECT_EQ(pixel(image, 11, 26, scale), (std::array<uint8_t, 4>{255, 255, 255, 255}));
        // The view's own layer takes the window's scale.
        EXPECT_EQ(red->layer()->contentsScale(), scale);
    }
}

// A control that adds a drawn layer of its own at the main screen's scale, as the editor's do.
class LayeredControl : public NSView {
public:
    // The track's scale is read from the main screen at construction, before the view is in any
    // window; the second test checks that joining a window replaces it.
    explicit LayeredControl(NSRect frame) : NSView(frame) {
        track->setFrame(bounds());
        track->setContentsScale(NSScreen::mainScreen()->backingScaleFactor());
        // As delegate, the view receives the track's drawing in drawLayerInContext.
        track->setDelegate(this);
        track->setNeedsDisplay();
        layer()->addSublayer(track);
        inner->setFrame(CGRectMake(0, 0, 4, 4));
        track->addSublayer(inner);
    }
    // Only the track is drawn here; any other layer goes to NSView's handling.
    void drawLayerInContext(CALayer* l, CGContextRef context) override {
        if (l != track.get()) return NSView::drawLayerInContext(l, context);
        CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    }
    // inner draws nothing; it is there to show that the scale reaches a sublayer's sublayers.
    Ref<CALayer> track = CALayer::layer(), inner = CALayer::layer();
};

TEST(NSWindowDrawing, TheScreenScaleFollowsTheWindowAndEveryLayerOfAViewTakesIt) {
    Ref<NSWindow> sharp = make<NSWindow>(NSMakeRect(0, 0, 100, 60), 2);
    EXPECT_EQ(NSScreen::mainScreen()->backingScaleFactor(), 2) << "the window opened last";
    // Made after the scale-2 window opened, so the main screen already reports 2.
    Ref<LayeredControl> made = make<LayeredControl>(NSMakeRect(10, 10, 30, 20));
    EXPECT_EQ(made->track->contentsScale(), 2) << "made for the window it will draw in";

    Ref<NSWindow> plain = make<NSWindow>(NSMakeRect(0, 0, 100, 60), 1);
    // Made after the scale-1 window opened, so it starts at 1.
    Ref<LayeredControl> early = make<LayeredControl>(NSMakeRect(10, 10, 30, 20));
    EXPECT_EQ(early->track->contentsScale(), 1);
    Ref<NSView> holder = make<NSView>(NSMakeRect(0, 0, 100, 60));
    holder->addSubview(early);
    sharp->contentView()->addSubview(holder);  // moved into the scale-2 window
    for (CALayer* layer : {early->layer(), early->track.get(), early->inner.get(), holder->layer()})
        EXPECT_EQ(layer->contentsScale(), 2);
    // The track was marked for display in its constructor, so this pass draws it.
    sharp->displayIfNeeded();
    // ASSERT rather than EXPECT because the next check dereferences the cached contents.
    ASSERT_TRUE(early->track->cachedContents());
    // The kept part's share of the layer's width gives the width of the bitmap it was drawn in.
    EXPECT_DOUBLE_EQ(early->track->cachedContents()->width() / early->track->cachedContentsPart().size.width, 60)
        << "drawn at scale 2";

    // Making a window key switches the main screen's scale to that window's.
    plain->makeKeyWindow();
    EXPECT_EQ(NSScreen::mainScreen()->backingScaleFactor(), 1) << "the key window's screen";
    sharp->makeKeyWindow();
    EXPECT_EQ(NSScreen::mainScreen()->backingScaleFactor(), 2);
    sharp->resignKeyWindow();
}

TEST(NSWindowDrawing, OnlyViewsMarkedForDisplayDrawAgainAndTheRunLoopRedraws) {
    QSDScopedManualClock clock;
    Ref<NSWindow> window = make<NSWindow>(NSMakeRect(0, 0, 100, 60), 1);
    Ref<Filler> a = make<Filler>(NSMakeRect(0, 0, 50, 60), NSColor::colorWithCalibratedWhiteAlpha(0, 1));
    Ref<Filler> b = make<Filler>(NSMakeRect(50, 0, 50, 60), NSColor::colorWithCalibratedWhiteAlpha(0.5, 1));
    window->contentView()->addSubview(a);
    window->contentView()->addSubview(b);
    // The first pass draws both views once.
    window->displayIfNeeded();
    EXPECT_EQ(a->draws, 1);
    b->color = NSColor::colorWithCalibratedRedGreenBlueAlpha(0, 0, 1, 1);
    b->setNeedsDisplay(true);
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.01);  // the pass ends with a redraw
    EXPECT_EQ(a->draws, 1);
    // Only b was marked, so a keeps its single draw.
    EXPECT_EQ(b->draws, 2);
    // (75, 30) lies inside b, which covers x 50..100; channel 2 is blue, now full after the
    // recolour.
    EXPECT_EQ(window->snapshot()->rgbaAt(75, 30)[2], 255);
}

TEST(NSWindowDrawing, TheAnimatorMovesAViewOverTheContextsDuration) {
    QSDScopedManualClock clock;
    Ref<NSWindow> window = make<NSWindow>(NSMakeRect(0, 0, 100, 60), 1);
    Ref<Filler> box = make<Filler>(NSMakeRect(0, 0, 20, 20), NSColor::colorWithCalibratedWhiteAlpha(0, 1));
    window->contentView()->addSubview(box);
    window->displayIfNeeded();
    bool done = false;
    NSAnimationContext::runAnimationGroupCompletionHandler(
        [&](NSAnimationContext* context) {
            context->setDuration(1.0);
            context->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
            // Through the animator inside the group, the frame change takes the context's 1-second
            // duration and linear timing.
            box->animator()->setFrame(NSMakeRect(60, 0, 20, 20));
        },
        [&] { done = true; });
    EXPECT_EQ(box->frame().origin.x, 60) << "the model is at the end at once";
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.5);
    Ref<CGImage> half = window->snapshot();
    // Linear from x 0 to 60 over 1 s puts the box at x 30 after 0.5 s; pixel row 50 is near the
    // bottom of the 60-point window, inside the 20-point-high box, so x 35 is black and x 65 is
    // still white.
    EXPECT_EQ(half->rgbaAt(35, 50)[0], 0) << "half way: x 30..50";
    EXPECT_EQ(half->rgbaAt(65, 50)[0], 255);
    EXPECT_FALSE(done);
    // 0.5 + 0.6 = 1.1 s, past the duration, so the completion handler has run.
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.6);
    EXPECT_TRUE(done);
    EXPECT_EQ(window->snapshot()->rgbaAt(65, 50)[0], 0);
    // Without the animator a view's layer changes at once.
    box->setFrameOrigin(NSMakePoint(0, 0));
    EXPECT_FALSE(box->layer()->hasAnimations());
}

TEST(NSWindowDrawing, ViewFrameAnimationsStepTheFrame) {
    QSDScopedManualClock clock;
    Ref<NSView> drawer = make<NSView>(NSMakeRect(0, 0, 50, 50));
    Ref<NSViewAnimation> slide = make<NSViewAnimation>(
        std::vector<NSViewAnimation::Entry>{{drawer, NSMakeRect(-50, 0, 50, 50), NSMakeRect(0, 0, 50, 50)}});
    slide->setDuration(0.25);
    slide->setAnimationCurve(NSAnimationEaseIn);
    slide->startAnimation();
    // Starting sets the view to the first frame of the entry at once.
    EXPECT_EQ(drawer->frame().origin.x, -50);
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.125);
    EXPECT_LT(drawer->frame().origin.x, -25) << "ease-in: less than half way at half time";
    EXPECT_GT(drawer->frame().origin.x, -50);
    // 0.125 + 0.2 = 0.325 s exceeds the 0.25 s duration, so the frame sits at its end and the
    // animation has stopped.
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.2);
    EXPECT_EQ(drawer->frame().origin.x, 0);
    EXPECT_FALSE(slide->isAnimating());
}

}  // namespace
