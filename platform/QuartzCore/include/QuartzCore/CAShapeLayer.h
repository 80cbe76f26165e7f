// A layer that draws a path: filled (non-zero or even-odd), then stroked with the line width,
// dash pattern (starting at the animatable dash phase), caps and joins. Drawn as vectors at the
// scale of whatever it is rendered into.
#pragma once
#include <QuartzCore/CALayer.h>

// Line caps, joins and fill rules are given as strings, one of the named constants declared here.
typedef std::string CAShapeLayerLineCap;
typedef std::string CAShapeLayerLineJoin;
typedef std::string CAShapeLayerFillRule;
extern const CAShapeLayerLineCap kCALineCapButt, kCALineCapRound, kCALineCapSquare;
extern const CAShapeLayerLineJoin kCALineJoinMiter, kCALineJoinRound, kCALineJoinBevel;
extern const CAShapeLayerFillRule kCAFillRuleNonZero, kCAFillRuleEvenOdd;

class CAShapeLayer : public CALayer {
public:
    CAShapeLayer();
    static Ref<CAShapeLayer> layer() { return make<CAShapeLayer>(); }

    CGPathRef path() const { return _path.get(); }
    // A new path animates implicitly only when it has the same shape as the old one; a path of
    // another shape shows at once, and an NSNull action for "path" turns the animation off.
    void setPath(CGPathRef path);
    CGColorRef fillColor() const { return _fillColor.get(); }
    void setFillColor(CGColorRef color);
    CGColorRef strokeColor() const { return _strokeColor.get(); }
    void setStrokeColor(CGColorRef color);
    CGFloat lineWidth() const { return _lineWidth; }
    void setLineWidth(CGFloat width);
    const std::vector<double>& lineDashPattern() const { return _lineDashPattern; }
    void setLineDashPattern(std::vector<double> pattern);
    CGFloat lineDashPhase() const { return _lineDashPhase; }
    void setLineDashPhase(CGFloat phase);
    const CAShapeLayerLineCap& lineCap() const { return _lineCap; }
    void setLineCap(CAShapeLayerLineCap cap);
    const CAShapeLayerLineJoin& lineJoin() const { return _lineJoin; }
    void setLineJoin(CAShapeLayerLineJoin join);
    const CAShapeLayerFillRule& fillRule() const { return _fillRule; }
    void setFillRule(CAShapeLayerFillRule rule);

    // Key-value access adds this layer's own properties, such as the animatable "lineDashPhase",
    // to those that CALayer handles.
    CAValue valueForKey(const std::string& key) const override;
    void setValueForKey(const CAValue& value, const std::string& key) override;
    // Fills and then strokes the path in the layer's coordinates at render time, after background
    // and contents and before sublayers.
    void renderOwnContent(CGContextRef context) override;
    // How far the stroke may paint beyond the bounds, so that redraw extents cover it.
    CGFloat ownContentOutset() const override;

private:
    Ref<CGPath> _path;
    Ref<CGColor> _fillColor;
    Ref<CGColor> _strokeColor;
    CGFloat _lineWidth = 1;
    std::vector<double> _lineDashPattern;
    // Where in the dash pattern the stroke begins; animating it moves the dashes along the path.
    CGFloat _lineDashPhase = 0;
    CAShapeLayerLineCap _lineCap;
    CAShapeLayerLineJoin _lineJoin;
    CAShapeLayerFillRule _fillRule;
};
