/*
 * Builds and queries vector paths kept as a flat list of elements, each a type with up to three
 * points already mapped through the caller's matrix. Most builders go through append, which also
 * keeps the path's current point and the start of its subpath; arcs, ellipses and rounded
 * rectangles become cubic curves through appendArc. A move starts a subpath and a close returns
 * the current point to that start, so the next line or arc joins from there. Queries read the
 * elements and these two points without changing them.
 */
#include <CoreGraphics/CGPath.h>

#include <cmath>

namespace {

// A null matrix means the identity: the point comes back as given.
CGPoint apply(const CGAffineTransform* m, CGFloat x, CGFloat y) {
    return m ? CGPointApplyAffineTransform({x, y}, *m) : CGPoint{x, y};
}

// Copies the points into the element's slots in order; slots left over stay zeroed, which isEqual
// relies on when it compares all three.
void append(CGPath* path, CGPathElementType type, std::initializer_list<CGPoint> points) {
    CGPathElement element{type, {}};
    int i = 0;
    for (const CGPoint& p : points) element.points[i++] = p;
    path->elements.push_back(element);
    // A close has no points, so the current point is set only below, back to the subpath's start.
    if (i) path->current = element.points[i - 1];
    if (type == kCGPathElementMoveToPoint) path->subpathStart = path->current;
    if (type == kCGPathElementCloseSubpath) path->current = path->subpathStart;
}

// Appends the arc of the circle (c, r) from angle a0 to a1 as cubic curves of at most 90 degrees
// each, transformed by m. The first point is joined by a line (or moved to on an empty path).
void appendArc(CGPath* path, const CGAffineTransform* m, CGPoint c, CGFloat r, CGFloat a0, CGFloat a1) {
    const CGPoint start = apply(m, c.x + r * std::cos(a0), c.y + r * std::sin(a0));
    if (path->elements.empty())
        append(path, kCGPathElementMoveToPoint, {start});
    else if (!(path->current == start))
        append(path, kCGPathElementAddLineToPoint, {start});
    const CGFloat sweep = a1 - a0;
    // The small epsilon keeps an exact quarter turn from rounding up to two pieces: a sweep of
    // pi/2 gives ceil(1 - 1e-9) = 1, a full turn gives 4, and a zero sweep gives 0, raised to 1.
    const int pieces = std::max(1, (int)std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9));
    const CGFloat step = sweep / pieces;
    // For a quarter-turn piece, k = 4/3 * tan(pi/8), about 0.5523. A negative step gives a
    // negative k, which turns the tangents to follow a clockwise sweep.
    const CGFloat k = 4.0 / 3.0 * std::tan(step / 4);  // control distance of a unit arc
    for (int i = 0; i < pieces; ++i) {
        const CGFloat t0 = a0 + i * step, t1 = t0 + step;
        const CGFloat c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
        // Control points lie along the tangents at t0 and t1, k radii from each end; the third
        // point is the end of the piece.
        append(path, kCGPathElementAddCurveToPoint,
               {apply(m, c.x + r * (c0 - k * s0), c.y + r * (s0 + k * c0)),
                apply(m, c.x + r * (c1 + k * s1), c.y + r * (s1 - k * c1)), apply(m, c.x + r * c1, c.y + r * s1)});
    }
}

}  // namespace

// All three point slots are compared whatever the element type, so unused slots must match too.
bool CGPath::isEqual(const CGPath* other) const {
    if (!other || other->elements.size() != elements.size()) return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        const CGPathElement &a = elements[i], &b = other->elements[i];
        if (a.type != b.type) return false;
        for (int j = 0; j < 3; ++j)
            if (!(a.points[j] == b.points[j])) return false;
    }
    return true;
}

Ref<CGPath> CGPathCreateMutable() { return make<CGPath>(); }

// A null source gives an empty path.
Ref<CGPath> CGPathCreateCopy(CGPathRef path) {
    Ref<CGPath> copy = make<CGPath>();
    if (path) {
        copy->elements = path->elements;
        copy->current = path->current;
        copy->subpathStart = path->subpathStart;
    }
    return copy;
}
Ref<CGPath> CGPathCreateMutableCopy(CGPathRef path) { return CGPathCreateCopy(path); }

Ref<CGPath> CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m) {
    Ref<CGPath> path = make<CGPath>();
    CGPathAddRect(path, m, rect);
    return path;
}

Ref<CGPath> CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m) {
    Ref<CGPath> path = make<CGPath>();
    CGPathAddEllipseInRect(path, m, rect);
    return path;
}

Ref<CGPath> CGPathCreateWithRoundedRect(CGRect rect, CGFloat cw, CGFloat ch, const CGAffineTransform* m) {
    Ref<CGPath> path = make<CGPath>();
    CGPathAddRoundedRect(path, m, rect, cw, ch);
    return path;
}

void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    append(path, kCGPathElementMoveToPoint, {apply(m, x, y)});
}

void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    // On an empty path the line becomes a move, so the point starts the first subpath.
    append(path, path->elements.empty() ? kCGPathElementMoveToPoint : kCGPathElementAddLineToPoint, {apply(m, x, y)});
}

void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat cx, CGFloat cy, CGFloat x,
                               CGFloat y) {
    append(path, kCGPathElementAddQuadCurveToPoint, {apply(m, cx, cy), apply(m, x, y)});
}

void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat c1x, CGFloat c1y, CGFloat c2x,
                           CGFloat c2y, CGFloat x, CGFloat y) {
    append(path, kCGPathElementAddCurveToPoint, {apply(m, c1x, c1y), apply(m, c2x, c2y), apply(m, x, y)});
}

void CGPathCloseSubpath(CGMutablePathRef path) {
    // Does nothing on an empty path or straight after another close, so closes never pile up.
    if (!path->elements.empty() && path->elements.back().type != kCGPathElementCloseSubpath)
        append(path, kCGPathElementCloseSubpath, {});
}

void CGPathAddLines(CGMutablePathRef path, const CGAffineTransform* m, const CGPoint* points, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The first point always starts a new subpath, even when the path already has one; a count
        // of zero adds nothing.
        if (i == 0)
            CGPathMoveToPoint(path, m, points[i].x, points[i].y);
        else
            CGPathAddLineToPoint(path, m, points[i].x, points[i].y);
    }
}

void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect r) {
    // Standardizing makes width and height non-negative, so the corners always run origin, right,
    // top-right, top in the same turning order.
    r = CGRectStandardize(r);
    CGPathMoveToPoint(path, m, r.origin.x, r.origin.y);
    CGPathAddLineToPoint(path, m, r.origin.x + r.size.width, r.origin.y);
    CGPathAddLineToPoint(path, m, r.origin.x + r.size.width, r.origin.y + r.size.height);
    CGPathAddLineToPoint(path, m, r.origin.x, r.origin.y + r.size.height);
    CGPathCloseSubpath(path);
}

void CGPathAddRoundedRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect r, CGFloat cw, CGFloat ch) {
    r = CGRectStandardize(r);
    // Radii are limited to half of each side, so opposite corners can meet but never overlap;
    // negative radii become 0.
    cw = std::clamp(cw, CGFloat(0), r.size.width / 2);
    ch = std::clamp(ch, CGFloat(0), r.size.height / 2);
    // With either radius zero the corners vanish, and the plain rectangle is added instead.
    if (cw == 0 || ch == 0) return CGPathAddRect(path, m, r);
    // Elliptical corners: arcs of a unit circle scaled into each corner.
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    const struct {
        CGFloat cx, cy, a0;
    } corners[4] = {
        {x1 - cw, y0 + ch, -M_PI / 2}, {x1 - cw, y1 - ch, 0}, {x0 + cw, y1 - ch, M_PI / 2}, {x0 + cw, y0 + ch, M_PI}};
    // Starts on the bottom edge; appendArc joins each corner's first point by a line, which draws
    // the straight sides between the corners.
    CGPathMoveToPoint(path, m, x0 + cw, y0);
    for (const auto& corner : corners) {
        // Scales the unit circle by the two radii, moves it to the corner's centre, then applies
        // the caller's matrix.
        CGAffineTransform t =
            CGAffineTransformConcat(CGAffineTransformConcat(CGAffineTransformMakeScale(cw, ch),
                                                            CGAffineTransformMakeTranslation(corner.cx, corner.cy)),
                                    m ? *m : CGAffineTransformIdentity);
        appendArc(path, &t, {0, 0}, 1, corner.a0, corner.a0 + M_PI / 2);
    }
    CGPathCloseSubpath(path);
}

void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect r) {
    r = CGRectStandardize(r);
    CGAffineTransform t = CGAffineTransformConcat(
        CGAffineTransformConcat(CGAffineTransformMakeScale(r.size.width / 2, r.size.height / 2),
                                CGAffineTransformMakeTranslation(CGRectGetMidX(r), CGRectGetMidY(r))),
        m ? *m : CGAffineTransformIdentity);
    // Moving to angle 0 of the unit circle first means the arc's start equals the current point,
    // so appendArc adds no joining line.
    CGPathMoveToPoint(path, &t, 1, 0);
    appendArc(path, &t, {0, 0}, 1, 0, 2 * M_PI);
    CGPathCloseSubpath(path);
}

void CGPathAddArc(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    CGFloat sweep = endAngle - startAngle;
    // Brings the sweep into (-2pi, 0] for clockwise and [0, 2pi) otherwise: from 0 to pi/2
    // clockwise gives -3pi/2. Equal angles leave a zero sweep, which appendArc turns into one
    // zero-length curve.
    if (clockwise) {
        while (sweep > 0) sweep -= 2 * M_PI;
    } else {
        while (sweep < 0) sweep += 2 * M_PI;
    }
    // A difference of a full turn or more draws exactly one full circle in the asked direction,
    // rather than nothing.
    if (std::fabs(endAngle - startAngle) >= 2 * M_PI) sweep = clockwise ? -2 * M_PI : 2 * M_PI;
    appendArc(path, m, {x, y}, radius, startAngle, startAngle + sweep);
}

void CGPathAddArcToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius) {
    // Works in the untransformed space: the current point is taken back through m.
    CGPoint p0 = path->current;
    if (m) p0 = CGPointApplyAffineTransform(p0, CGAffineTransformInvert(*m));
    const CGFloat ux = p0.x - x1, uy = p0.y - y1, vx = x2 - x1, vy = y2 - y1;
    const CGFloat lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    const CGFloat cross = ux * vy - uy * vx;
    // An empty path, a corner touching either point, a non-positive radius or three points on one
    // line give just a line to the corner, which becomes a move on an empty path.
    if (path->elements.empty() || lu == 0 || lv == 0 || radius <= 0 || std::fabs(cross) < 1e-12) {
        CGPathAddLineToPoint(path, m, x1, y1);
        return;
    }
    const CGFloat cosTheta = (ux * vx + uy * vy) / (lu * lv);
    const CGFloat half = std::acos(std::clamp(cosTheta, CGFloat(-1), CGFloat(1))) / 2;
    // Example: from (0,0) through the corner (10,0) to (10,10) with radius 2, the angle is a right
    // angle, half is pi/4 and the tangent points are 2 from the corner, at (8,0) and (10,2).
    const CGFloat distance = radius / std::tan(half);  // from the corner to each tangent point
    const CGPoint t0{x1 + ux / lu * distance, y1 + uy / lu * distance};
    const CGPoint t1{x1 + vx / lv * distance, y1 + vy / lv * distance};
    // The centre lies along the bisector, radius / sin(half) from the corner.
    const CGFloat bx = ux / lu + vx / lv, by = uy / lu + vy / lv, lb = std::hypot(bx, by);
    const CGFloat centreDistance = radius / std::sin(half);
    // In that example the bisector points to (-1,1), and the centre lies 2*sqrt(2) from the
    // corner, at (8,2).
    const CGPoint c{x1 + bx / lb * centreDistance, y1 + by / lb * centreDistance};
    const CGFloat a0 = std::atan2(t0.y - c.y, t0.x - c.x);
    CGFloat a1 = std::atan2(t1.y - c.y, t1.x - c.x);
    // The short way round: counter-clockwise when the corner turns left.
    if (cross < 0) {
        while (a1 < a0) a1 += 2 * M_PI;
    } else {
        while (a1 > a0) a1 -= 2 * M_PI;
    }
    // There a0 is -pi/2 and a1 is 0, a counter-clockwise quarter turn; appendArc joins the current
    // point to the first tangent point with a line.
    appendArc(path, m, c, radius, a0, a1);
}

void CGPathAddPath(CGMutablePathRef path, const CGAffineTransform* m, CGPathRef other) {
    if (!other) return;
    // Elements are copied as they are, with all three slots mapped, so the added path starts with
    // its own first element and no joining line.
    for (CGPathElement e : other->elements) {
        for (CGPoint& p : e.points) p = apply(m, p.x, p.y);
        path->elements.push_back(e);
    }
    path->current = apply(m, other->current.x, other->current.y);
    path->subpathStart = apply(m, other->subpathStart.x, other->subpathStart.y);
}

bool CGPathIsEmpty(CGPathRef path) { return !path || path->elements.empty(); }
CGPoint CGPathGetCurrentPoint(CGPathRef path) { return path ? path->current : CGPointZero; }

CGRect CGPathGetBoundingBox(CGPathRef path) {
    if (CGPathIsEmpty(path)) return CGRectNull;
    CGFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const CGPathElement& e : path->elements) {
        // Counts the points each type uses. Control points are included, so curves lie inside the
        // box, which can be larger than the drawn outline.
        const int n = e.type == kCGPathElementCloseSubpath          ? 0
                      : e.type == kCGPathElementAddCurveToPoint     ? 3
                      : e.type == kCGPathElementAddQuadCurveToPoint ? 2
                                                                    : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, e.points[i].x), x1 = std::max(x1, e.points[i].x);
            y0 = std::min(y0, e.points[i].y), y1 = std::max(y1, e.points[i].y);
        }
    }
    // A path of a single move to (3,4) gives the zero-size box (3,4,0,0).
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// The same pointer, two nulls included, is equal; a null against a path is not.
bool CGPathEqualToPath(CGPathRef a, CGPathRef b) { return a == b || (a && a->isEqual(b)); }
