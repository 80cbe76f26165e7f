/*
 * Fills and strokes a path as a layer's own content, with a fill color, stroke color, line width,
 * dash pattern and phase, cap, join and fill rule. Each setter goes through change only when the
 * new value differs from the stored one. Five properties (path, fillColor, strokeColor, lineWidth,
 * lineDashPhase) can also be read and set by key. renderOwnContent reads those five through
 * presentationValueForKey, and the dash pattern, cap, join and fill rule straight from the fields.
 * ownContentOutset tells how far the stroke may reach past the path.
 */
#include <QuartzCore/CAShapeLayer.h>

#include "CairoSupport.h"

const CAShapeLayerLineCap kCALineCapButt = "butt", kCALineCapRound = "round", kCALineCapSquare = "square";
const CAShapeLayerLineJoin kCALineJoinMiter = "miter", kCALineJoinRound = "round", kCALineJoinBevel = "bevel";
const CAShapeLayerFillRule kCAFillRuleNonZero = "non-zero", kCAFillRuleEvenOdd = "even-odd";

using qsd::quartz::as;

// Defaults are an opaque black fill, butt caps, miter joins and the non-zero rule; no stroke color
// is given here, so nothing is stroked until one is set.
CAShapeLayer::CAShapeLayer()
    : _fillColor(CGColorCreateGenericRGB(0, 0, 0, 1)),
      _lineCap(kCALineCapButt),
      _lineJoin(kCALineJoinMiter),
      _fillRule(kCAFillRuleNonZero) {}

void CAShapeLayer::setPath(CGPathRef path) {
    // The path is stored as a copy, so later changes to the caller's path do not reach the layer;
    // a null path clears it.
    if (!CGPathEqualToPath(_path, path)) change("path", _path, path ? CGPathCreateCopy(path) : nullptr);
}
void CAShapeLayer::setFillColor(CGColorRef color) {
    if (!CGColorEqualToColor(_fillColor, color)) change("fillColor", _fillColor, Ref<CGColor>(color));
}
void CAShapeLayer::setStrokeColor(CGColorRef color) {
    if (!CGColorEqualToColor(_strokeColor, color)) change("strokeColor", _strokeColor, Ref<CGColor>(color));
}
void CAShapeLayer::setLineWidth(CGFloat width) {
    if (_lineWidth != width) change("lineWidth", _lineWidth, width);
}
void CAShapeLayer::setLineDashPattern(std::vector<double> pattern) {
    if (_lineDashPattern != pattern) change("lineDashPattern", _lineDashPattern, std::move(pattern));
}
void CAShapeLayer::setLineDashPhase(CGFloat phase) {
    if (_lineDashPhase != phase) change("lineDashPhase", _lineDashPhase, phase);
}
void CAShapeLayer::setLineCap(CAShapeLayerLineCap cap) {
    if (_lineCap != cap) change("lineCap", _lineCap, std::move(cap));
}
void CAShapeLayer::setLineJoin(CAShapeLayerLineJoin join) {
    if (_lineJoin != join) change("lineJoin", _lineJoin, std::move(join));
}
void CAShapeLayer::setFillRule(CAShapeLayerFillRule rule) {
    if (_fillRule != rule) change("fillRule", _fillRule, std::move(rule));
}

// Only these five keys are handled here; lineDashPattern, lineCap, lineJoin and fillRule go to
// CALayer like any other key.
CAValue CAShapeLayer::valueForKey(const std::string& key) const {
    if (key == "path") return _path;
    if (key == "fillColor") return _fillColor;
    if (key == "strokeColor") return _strokeColor;
    if (key == "lineWidth") return _lineWidth;
    if (key == "lineDashPhase") return _lineDashPhase;
    return CALayer::valueForKey(key);
}

void CAShapeLayer::setValueForKey(const CAValue& value, const std::string& key) {
    if (key == "path")
        setPath(as(value, _path));
    else if (key == "fillColor")
        setFillColor(as(value, _fillColor));
    else if (key == "strokeColor")
        setStrokeColor(as(value, _strokeColor));
    else if (key == "lineWidth")
        setLineWidth(as(value, _lineWidth));
    else if (key == "lineDashPhase")
        setLineDashPhase(as(value, _lineDashPhase));
    else
        CALayer::setValueForKey(value, key);
}

CGFloat CAShapeLayer::ownContentOutset() const {
    // With a stroke color, a width of 2 gives 10 under miter joins and 2 under round or bevel
    // joins; with no stroke color it is 0.
    return _strokeColor ? _lineWidth * (_lineJoin == kCALineJoinMiter ? 5 : 1) : 0;
}

void CAShapeLayer::renderOwnContent(CGContextRef context) {
    Ref<CGPath> path = as(presentationValueForKey("path"), _path);
    // An empty path draws nothing, neither fill nor stroke.
    if (CGPathIsEmpty(path)) return;
    Ref<CGColor> fill = as(presentationValueForKey("fillColor"), _fillColor),
                 stroke = as(presentationValueForKey("strokeColor"), _strokeColor);
    // An absent or fully transparent fill is skipped rather than drawn invisibly.
    if (fill && fill->alpha() > 0) {
        CGContextSetFillColorWithColor(context, fill);
        CGContextAddPath(context, path);
        // Only kCAFillRuleEvenOdd selects even-odd filling; any other rule fills non-zero.
        CGContextDrawPath(context, _fillRule == kCAFillRuleEvenOdd ? kCGPathEOFill : kCGPathFill);
    }
    const CGFloat width = as(presentationValueForKey("lineWidth"), _lineWidth);
    if (stroke && stroke->alpha() > 0 && width > 0) {
        // Saving and restoring keeps the stroke's width, cap, join and dash from carrying over
        // into later drawing on the same context.
        CGContextSaveGState(context);
        CGContextSetStrokeColorWithColor(context, stroke);
        CGContextSetLineWidth(context, width);
        // Unrecognised cap values fall back to butt, and unrecognised join values to miter.
        CGContextSetLineCap(context, _lineCap == kCALineCapRound    ? kCGLineCapRound
                                     : _lineCap == kCALineCapSquare ? kCGLineCapSquare
                                                                    : kCGLineCapButt);
        CGContextSetLineJoin(context, _lineJoin == kCALineJoinRound   ? kCGLineJoinRound
                                      : _lineJoin == kCALineJoinBevel ? kCGLineJoinBevel
                                                                      : kCGLineJoinMiter);
        // An empty pattern passes a count of 0, which strokes a solid line.
        CGContextSetLineDash(context, as(presentationValueForKey("lineDashPhase"), _lineDashPhase),
                             _lineDashPattern.data(), _lineDashPattern.size());
        // The path is added again because drawing the fill used up the context's current path.
        CGContextAddPath(context, path);
        CGContextStrokePath(context);
        CGContextRestoreGState(context);
    }
}
