#include "controls/QSDFocusBorder.h"

#include <cfloat>
#include <cmath>

#include "drawing/QSDPluginLayout.h"

QSDFocusBorder::QSDFocusBorder() {
    setFillColor(NSColor::clearColor()->cgColorValue());
    setLineWidth(2.0);
    setLineDashPhase(0);
    setOpacity(0);
    setLineDashPattern({3, 2});
    setLineCap(kCALineCapButt);
    setLineJoin(kCALineJoinRound);
    // A moved outline takes its new shape at once; only its place and the dashes animate.
    setActions({{"path", NSNull::null()}});
}

void QSDFocusBorder::setStrokeNSColor(NSColor* color) {
    _strokeNSColor = color;
    setStrokeColor(color ? color->colorWithAlphaComponent(0.7)->cgColorValue() : nullptr);
}

void QSDFocusBorder::updateWithFrameRounding(CGRect frame, double rounding) {
    Ref<CGPath> path =
        QSDPluginLayout::newCGPathForRectWithRounding(CGRectMake(0, 0, frame.size.width, frame.size.height), rounding);
    _rounding = rounding;
    setPath(path.get());
    setFrame(frame);
}

void QSDFocusBorder::setOpacity(float opacity) {
    CAShapeLayer::setOpacity(opacity);
    animate(opacity > 0);
}

double QSDFocusBorder::perimeter() const {
    // The bounds, not the frame: a scaled outline keeps the pattern of its own path.
    const double w = bounds().size.width, h = bounds().size.height, r = _rounding;
    return 2 * (w + h) - 8 * r + 2 * M_PI * r;
}

void QSDFocusBorder::animate(bool on) {
    const double length = perimeter();
    double period = 5;  // an outline with no length keeps the plain 3 + 2 pattern
    if (std::isfinite(length) && length > 0) {
        const double periods = std::max(1.0, std::round(length / 5));
        period = length / periods;
    }
    setLineDashPattern({period * 3 / 5, period * 2 / 5});
    if (on)
        addAnimationForKey(PhaseShiftingAnimationToValue(2 * period, 2.0).get(), kPhaseShiftKey);
    else
        removeAnimationForKey(kPhaseShiftKey);
}

Ref<CABasicAnimation> PhaseShiftingAnimationToValue(double value, double duration) {
    Ref<CABasicAnimation> animation = CABasicAnimation::animationWithKeyPath("lineDashPhase");
    animation->fromValue = 0.0;
    animation->toValue = value;
    animation->duration = duration;
    animation->repeatCount = FLT_MAX;
    return animation;
}
