/*
 * Turns an animation's clock time into eased progress and blends two animated values at that
 * progress. A timing function is a cubic Bézier running from (0,0) to (1,1). `progressAtTime`
 * finds the curve parameter for the time fraction, then reads the eased value there. `phaseAt`
 * uses `endTime` and the timing function to report the phase and progress before, during and after
 * the run. `QSDCAValueInterpolate` first asks `QSDCAValueCanInterpolate` whether the two values
 * can blend, then mixes them by their variant type.
 */
#include <QuartzCore/CAAnimation.h>

#include <algorithm>

const CAMediaTimingFunctionName kCAMediaTimingFunctionLinear = "linear";
const CAMediaTimingFunctionName kCAMediaTimingFunctionEaseIn = "easeIn";
const CAMediaTimingFunctionName kCAMediaTimingFunctionEaseOut = "easeOut";
const CAMediaTimingFunctionName kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
const CAMediaTimingFunctionName kCAMediaTimingFunctionDefault = "default";
const CAMediaTimingFillMode kCAFillModeRemoved = "removed";
const CAMediaTimingFillMode kCAFillModeForwards = "forwards";
const CAMediaTimingFillMode kCAFillModeBackwards = "backwards";
const CAMediaTimingFillMode kCAFillModeBoth = "both";

// Any other name, linear included, falls back to control points (0,0,1,1), which make y(s) equal
// x(s), so progress equals time.
Ref<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const CAMediaTimingFunctionName& name) {
    // The platform's published control points.
    if (name == kCAMediaTimingFunctionEaseIn) return make<CAMediaTimingFunction>(0.42f, 0.0f, 1.0f, 1.0f);
    if (name == kCAMediaTimingFunctionEaseOut) return make<CAMediaTimingFunction>(0.0f, 0.0f, 0.58f, 1.0f);
    if (name == kCAMediaTimingFunctionEaseInEaseOut) return make<CAMediaTimingFunction>(0.42f, 0.0f, 0.58f, 1.0f);
    if (name == kCAMediaTimingFunctionDefault) return make<CAMediaTimingFunction>(0.25f, 0.1f, 0.25f, 1.0f);
    return make<CAMediaTimingFunction>(0.0f, 0.0f, 1.0f, 1.0f);
}

// Times outside (0,1) clamp to the ends without solving anything.
double CAMediaTimingFunction::progressAtTime(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const double x1 = _c[0], y1 = _c[1], x2 = _c[2], y2 = _c[3];
    auto bezier = [](double a, double b, double s) {
        return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
    };
    // Solve x(s) = t by bisection (x is monotonic for control x in [0, 1]), then read y(s).
    double lo = 0, hi = 1, s = t;
    // Sixty halvings shrink the bracket to about 2^-60, finer than double precision needs. With
    // linear control points and t = 0.5, this converges on s = 0.5 and returns 0.5.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (bezier(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

// Autoreversing doubles the cycle, and a repeat count below one counts as one cycle. For example,
// begin 10, duration 2, autoreversing, repeating 3 times gives 10 + 4 × 3 = 22.
NSTimeInterval CAAnimation::endTime() const {
    const double cycle = duration * (autoreverses ? 2 : 1);
    if (std::isinf(repeatCount)) return INFINITY;
    return beginTime + cycle * std::max(1.0f, repeatCount);
}

CAAnimation::Phase CAAnimation::phaseAt(NSTimeInterval now, double* progress) const {
    const double d = duration > 0 ? duration : 1e-9;
    auto eased = [&](double fraction) { return timingFunction ? timingFunction->progressAtTime(fraction) : fraction; };
    if (now < beginTime) {
        *progress = eased(0);
        return Phase::Before;
    }
    if (now >= endTime()) {
        *progress = eased(autoreverses ? 0 : 1);
        return Phase::After;
    }
    const double cycle = d * (autoreverses ? 2 : 1);
    double local = std::fmod(now - beginTime, cycle);
    // The second half of an autoreversing cycle is mirrored. With duration 2, an elapsed time of 3
    // gives local 3, mirrored to 1, so the fraction is 0.5.
    if (autoreverses && local > d) local = cycle - local;
    *progress = eased(local / d);
    return Phase::Active;
}

namespace {
template <class T>
T mix(const T& a, const T& b, double t);
template <>
double mix(const double& a, const double& b, double t) {
    return a + (b - a) * t;
}
template <>
CGPoint mix(const CGPoint& a, const CGPoint& b, double t) {
    return {mix(a.x, b.x, t), mix(a.y, b.y, t)};
}
template <>
CGSize mix(const CGSize& a, const CGSize& b, double t) {
    return {mix(a.width, b.width, t), mix(a.height, b.height, t)};
}
template <>
CGRect mix(const CGRect& a, const CGRect& b, double t) {
    return {mix(a.origin, b.origin, t), mix(a.size, b.size, t)};
}
}  // namespace

bool QSDCAValueCanInterpolate(const CAValue& from, const CAValue& to) {
    // Values of different kinds, or empty ones, never blend.
    if (from.index() != to.index() || std::holds_alternative<std::monostate>(from)) return false;
    if (auto* a = std::get_if<Ref<CGColor>>(&from)) {
        const Ref<CGColor>& b = std::get<Ref<CGColor>>(to);
        // Both colors must be non-null and neither may be a pattern.
        return *a && b && !(*a)->pattern() && !b->pattern();
    }
    if (auto* a = std::get_if<Ref<CGPath>>(&from)) {
        // Paths of the same shape (element for element) move point by point.
        const Ref<CGPath>& b = std::get<Ref<CGPath>>(to);
        if (!*a || !b || (*a)->elements.size() != b->elements.size()) return false;
        for (size_t i = 0; i < b->elements.size(); ++i)
            if ((*a)->elements[i].type != b->elements[i].type) return false;
    }
    return true;
}

CAValue QSDCAValueInterpolate(const CAValue& from, const CAValue& to, double t) {
    // A value that cannot blend jumps: `from` shows until t reaches 1, then `to`.
    if (!QSDCAValueCanInterpolate(from, to)) return t < 1 ? from : to;
    if (auto* a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to), t);
    if (auto* a = std::get_if<CGPoint>(&from)) return mix(*a, std::get<CGPoint>(to), t);
    if (auto* a = std::get_if<CGSize>(&from)) return mix(*a, std::get<CGSize>(to), t);
    if (auto* a = std::get_if<CGRect>(&from)) return mix(*a, std::get<CGRect>(to), t);
    if (auto* a = std::get_if<CATransform3D>(&from))
        return QSDCATransform3DInterpolate(*a, std::get<CATransform3D>(to), t);
    if (auto* a = std::get_if<Ref<CGColor>>(&from)) {
        // Colors blend their first four components one by one into a new generic RGB color.
        const auto &p = (*a)->components(), &q = std::get<Ref<CGColor>>(to)->components();
        return CGColorCreateGenericRGB(mix(p[0], q[0], t), mix(p[1], q[1], t), mix(p[2], q[2], t), mix(p[3], q[3], t));
    }
    if (auto* a = std::get_if<Ref<CGPath>>(&from)) {
        const Ref<CGPath>& b = std::get<Ref<CGPath>>(to);
        // The result starts as a copy of `from`, and all three points of each element move toward
        // `to`'s matching element.
        Ref<CGPath> path = CGPathCreateCopy(*a);
        for (size_t i = 0; i < path->elements.size(); ++i)
            for (int k = 0; k < 3; ++k)
                path->elements[i].points[k] = mix(path->elements[i].points[k], b->elements[i].points[k], t);
        return path;
    }
    return to;
}

void CAAnimation::copyTimingTo(CAAnimation* other) const {
    other->beginTime = beginTime;
    other->duration = duration;
    other->autoreverses = autoreverses;
    other->repeatCount = repeatCount;
    other->removedOnCompletion = removedOnCompletion;
    other->fillMode = fillMode;
    other->timingFunction = timingFunction;
    other->delegate = delegate;
}

Ref<CAAnimation> CABasicAnimation::copy() const {
    // `CALayer::addAnimationForKey` adds such a copy, so later edits to the caller's animation do
    // not reach the running one.
    Ref<CABasicAnimation> other = animationWithKeyPath(keyPath);
    copyTimingTo(other);
    other->fromValue = fromValue;
    other->toValue = toValue;
    return other;
}
