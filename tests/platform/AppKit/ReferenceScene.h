// The reference scene: a small view tree exercising text in two fonts, a rounded layer with a
// shadow, a dashed shape layer, a pattern background and an animation stopped half way. The
// image and X11 tests draw it; the fonts come from the build's shipped copies.
#pragma once
#include <AppKit/AppKit.h>

#include <string>

namespace qsd::test {

// Draws the content area with a 6 x 6 point checkered pattern colour.
class PatternView : public NSView {
public:
    explicit PatternView(NSRect frame) : NSView(frame) {
        Ref<CGContext> cell = QSDCGBitmapContextCreate(12, 12, 2);
        CGContextSetRGBFillColor(cell, 0.92, 0.9, 0.86, 1);
        CGContextFillRect(cell, CGRectMake(0, 0, 6, 6));
        CGContextSetRGBFillColor(cell, 0.8, 0.84, 0.9, 1);
        CGContextFillRect(cell, CGRectMake(0, 3, 3, 3));
        CGContextFillRect(cell, CGRectMake(3, 0, 3, 3));
        Ref<NSImage> image = make<NSImage>(CGBitmapContextCreateImage(cell));
        // The cell image is 12 pixels for 6 points: draw it at half size.
        Ref<CGImage> bitmap(image->cgImage());
        Ref<CGPattern> pattern =
            CGPatternCreate(CGRectMake(0, 0, 6, 6), CGAffineTransformIdentity, 6, 6, kCGPatternTilingConstantSpacing,
                            true, [bitmap](CGContextRef c) { CGContextDrawImage(c, CGRectMake(0, 0, 6, 6), bitmap); });
        _pattern = CGColorCreateWithPattern(pattern, 1);
    }
    void drawRect(NSRect) override {
        CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
        CGContextSetFillColorWithColor(c, _pattern);
        CGContextFillRect(c, bounds());
    }
    // Clicks and drags are recorded here (the X11 test checks them).
    void mouseDown(NSEvent* e) override { events += "down " + where(e) + ";"; }
    void mouseDragged(NSEvent* e) override { events += "drag " + where(e) + ";"; }
    void mouseUp(NSEvent* e) override { events += "up " + where(e) + ";"; }
    std::string where(NSEvent* e) const {
        const NSPoint p = convertPointFromView(e->locationInWindow(), nullptr);
        return std::to_string((int)std::lround(p.x)) + "," + std::to_string((int)std::lround(p.y));
    }
    std::string events;

private:
    Ref<CGColor> _pattern;
};

// A view that only records the events it receives.
class TargetView : public NSView {
public:
    using NSView::NSView;
    void mouseDown(NSEvent*) override { events += "down;"; }
    void mouseDragged(NSEvent*) override { events += "drag;"; }
    void mouseUp(NSEvent*) override { events += "up;"; }
    void scrollWheel(NSEvent* e) override {
        events += "scroll " + std::to_string((int)e->scrollingDeltaX()) + "," +
                  std::to_string((int)e->scrollingDeltaY()) + (e->hasPreciseScrollingDeltas() ? " precise" : " lines") +
                  ";";
    }
    std::string events;
};

struct ReferenceScene {
    Ref<PatternView> root;
    Ref<TargetView> target;  // a view at (150, 20, 40, 30) in the root, above the pattern
    Ref<CALayer> mover;
};

inline Ref<NSAttributedString> sceneText(const std::string& text, const char* font, CGFloat size, CGFloat grey) {
    return NSAttributedString::stringWithAttributes(
        text, {{NSFontAttributeName, NSFont::fontWithNameSize(font, size)},
               {NSForegroundColorAttributeName, CGColorCreateGenericRGB(grey, grey, grey, 1)},
               {NSParagraphStyleAttributeName, NSParagraphStyle::centeredParagraphStyle()}});
}

// Builds the scene (200 x 120 points) into the window's content view. With the manual clock
// installed, `moverProgressTime` seconds after the call the moving layer is half way.
inline ReferenceScene buildReferenceScene(NSWindow* window) {
    ReferenceScene scene;
    scene.root = make<PatternView>(NSMakeRect(0, 0, 200, 120));
    window->setContentView(scene.root);
    CALayer* base = scene.root->layer();

    Ref<CATextLayer> title = CATextLayer::layer();
    title->setFrame(CGRectMake(10, 88, 180, 24));
    title->setString(sceneText("Pexmoor 1.1", "HelveticaNeue-Medium", 18, 0.1));
    base->addSublayer(title);
    Ref<CATextLayer> caption = CATextLayer::layer();
    caption->setFrame(CGRectMake(10, 70, 180, 16));
    caption->setAlignmentMode(kCAAlignmentCenter);
    caption->setString(sceneText("COMPRESSION  -12.5 dB", "HelveticaNeue-CondensedBold", 12, 0.35));
    base->addSublayer(caption);

    Ref<CALayer> card = CALayer::layer();
    card->setFrame(CGRectMake(14, 14, 70, 44));
    card->setBackgroundColor(CGColorCreateGenericRGB(0.98, 0.98, 0.98, 1));
    card->setCornerRadius(9);
    card->setShadowOpacity(0.45f);
    card->setShadowRadius(4);
    card->setShadowOffset(CGSizeMake(2, -3));
    base->addSublayer(card);

    Ref<CAShapeLayer> dashes = CAShapeLayer::layer();
    dashes->setFrame(CGRectMake(96, 14, 44, 44));
    dashes->setPath(CGPathCreateWithRoundedRect(CGRectMake(2, 2, 40, 40), 6, 6, nullptr));
    dashes->setFillColor(nullptr);
    dashes->setStrokeColor(CGColorCreateGenericRGB(0.15, 0.35, 0.75, 1));
    dashes->setLineWidth(2);
    dashes->setLineDashPattern({4, 2});
    dashes->setLineDashPhase(1);
    base->addSublayer(dashes);

    scene.target = make<TargetView>(NSMakeRect(150, 20, 40, 30));
    scene.target->layer()->setBackgroundColor(CGColorCreateGenericRGB(0.85, 0.2, 0.2, 0.8));
    scene.target->layer()->setCornerRadius(4);
    scene.root->addSubview(scene.target);

    scene.mover = CALayer::layer();
    scene.mover->setFrame(CGRectMake(20, 62, 10, 6));
    scene.mover->setBackgroundColor(CGColorCreateGenericRGB(0.1, 0.6, 0.3, 1));
    base->addSublayer(scene.mover);
    Ref<CABasicAnimation> slide = CABasicAnimation::animationWithKeyPath("position");
    slide->fromValue = CGPointMake(25, 65);
    slide->toValue = CGPointMake(175, 65);
    slide->duration = 1.0;
    slide->timingFunction = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    scene.mover->setPosition(CGPointMake(175, 65));
    CATransaction::commit();
    scene.mover->addAnimationForKey(slide, "slide");
    return scene;
}

}  // namespace qsd::test
