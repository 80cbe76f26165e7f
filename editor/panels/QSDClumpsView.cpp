#include "panels/QSDClumpsView.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>

#include <algorithm>
#include <cmath>

#include "drawing/QSDLabelDrawing.h"
#include "drawing/QSDUITheme.h"
#include "model/QSDParameter.h"

namespace {

constexpr CGFloat kNotchGrowth = 64;       // around the switch's rectangle
constexpr CGFloat kNotchShift = -40;       // towards the lower-left corner
constexpr CGFloat kClearPatchGrowth = 10;  // the erased patch around the notch circle

bool hasHQNotch(const QSDConfig* config) {
    return config && config->metadata() && config->metadata()->hasGenericHQMode();
}

}  // namespace

void QSDFillEdges(CGContextRef context, const NSArray* edges, CGFloat dx, CGFloat dy) {
    if (!edges) return;
    for (const Ref<NSObject>& object : edges->objects()) {
        const auto* segment = dynamic_cast<const NSArray*>(object.get());
        const auto* start = segment ? dynamic_cast<const NSValue*>(segment->objectAtIndex(0)) : nullptr;
        const auto* end = segment ? dynamic_cast<const NSValue*>(segment->objectAtIndex(1)) : nullptr;
        if (!start || !end) continue;
        const NSPoint s = start->pointValue(), e = end->pointValue();
        // Lengths in single precision, as the layout computed them.
        if (s.x != e.x)
            CGContextFillRect(context, CGRectMake(s.x + dx, s.y + dy, std::fabs((float)(s.x - e.x)), 0.5));
        else
            CGContextFillRect(context, CGRectMake(s.x + dx, s.y + dy, 0.5, std::fabs((float)(s.y - e.y))));
    }
}

QSDClumpsView::QSDClumpsView(NSRect frame, QSDConfig* config) : NSView(frame), _config(config) {
    // The miniature animations transform this layer: nothing it holds is clipped, and it is drawn
    // sharp at the screen's scale.
    layer()->setMasksToBounds(false);
    layer()->setShouldRasterize(false);
    layer()->setRasterizationScale(NSScreen::mainScreen()->backingScaleFactor());
    // Its ground, the theme's background, covers all of it: standing still, it draws straight
    // into the window rather than into a bitmap of its own as large as the window.
    layer()->setOpaque(true);
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, QSD_SELECTOR(QSDClumpsView, themeUpdated), QSDUIThemeUpdatedNotification, nullptr);
}

QSDClumpsView::~QSDClumpsView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void QSDClumpsView::themeUpdated(NSNotification*) { setNeedsDisplay(true); }

NSRect QSDClumpsView::outsideBorderRect() const {
    NSRect r = NSIntegralRect(NSInsetRect(bounds(), _inset / 2, _inset / 2));
    r.size.height -= 1;
    return r;
}

NSRect QSDClumpsView::notchCircleRect() const {
    const QSDConfig* config = _config.get();
    if (!hasHQNotch(config)) return NSZeroRect;
    NSRect d = NSZeroRect;
    if (const auto& name = config->metadata()->genericHQParameter())
        if (QSDParameter* hq = config->parameterForCodename(*name)) d = hq->displacedRect();
    return NSOffsetRect(NSInsetRect(d, -kNotchGrowth, -kNotchGrowth), kNotchShift, kNotchShift);
}

Ref<CGPath> QSDClumpsView::outsideBorderPath() const {
    const NSRect r = outsideBorderRect();
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, W = r.size.width, H = r.size.height;
    Ref<CGPath> path = CGPathCreateMutable();
    if (!hasHQNotch(_config.get())) {
        CGPathAddRect(path.get(), nullptr, r);
        return path;
    }
    const NSRect k = notchCircleRect();
    const CGFloat mx = NSMidX(k), my = NSMidY(k), R = k.size.width / 2;
    const CGFloat a = R - (x0 - mx);
    // A switch placed higher (or lower) than the circle reaches leaves the border's bottom line
    // outside the circle: the sine is held to [-1, 1] so the outline stays a real path.
    const CGFloat theta = std::asin(std::clamp((y0 - my) / R, -1.0, 1.0));
    CGPathMoveToPoint(path.get(), nullptr, x0, y0 + H);
    CGPathAddLineToPoint(path.get(), nullptr, x0 + W, y0 + H);
    CGPathAddLineToPoint(path.get(), nullptr, x0 + W, y0);
    CGPathAddLineToPoint(path.get(), nullptr, x0 + a, y0);
    CGPathAddArc(path.get(), nullptr, mx, my, R, theta, M_PI / 2 - theta, false);
    CGPathMoveToPoint(path.get(), nullptr, x0, y0 + a);
    CGPathAddLineToPoint(path.get(), nullptr, x0, y0 + H);
    return path;
}

void QSDClumpsView::drawRect(NSRect) {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    QSDUITheme* theme = QSDUITheme::theme();
    CGContextSetFillColorWithColor(context, QSDCGColor(theme->backgroundPattern()));
    CGContextFillRect(context, bounds());

    CGContextSetLineWidth(context, 1);
    Ref<NSColor> lines = theme->textColor()->colorWithAlphaComponent(0.45);
    CGContextSetFillColorWithColor(context, QSDCGColor(lines.get()));
    QSDFillEdges(context, _layout ? _layout->edges() : nullptr, 0, 0);

    if (!_drawOutsideBorder) return;
    if (hasHQNotch(_config.get())) {
        // A clear patch for the HQ switch: no texture lines and no edges inside it.
        CGContextSetFillColorWithColor(context, QSDCGColor(theme->backgroundPattern()));
        CGContextFillEllipseInRect(context, NSInsetRect(notchCircleRect(), -kClearPatchGrowth, -kClearPatchGrowth));
    }
    Ref<CGPath> path = outsideBorderPath();
    Ref<NSColor> border = theme->textColor()->colorWithAlphaComponent(0.2);
    CGContextSaveGState(context);
    CGContextSetStrokeColorWithColor(context, QSDCGColor(border.get()));
    CGContextSetLineWidth(context, 1);
    const CGFloat dash[] = {4, 2};
    CGContextSetLineDash(context, 0, dash, 2);
    CGContextBeginPath(context);
    CGContextAddPath(context, path.get());
    CGContextStrokePath(context);
    CGContextRestoreGState(context);
}
