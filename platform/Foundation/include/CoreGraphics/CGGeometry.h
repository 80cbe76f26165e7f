// Points, sizes and rectangles in the platform's unflipped coordinates: the origin is the lower
// left and y grows upward, so "min y" is the bottom edge. Header only; the rest of the graphics
// layer lives in the QuartzCore stand-in.
#pragma once
#include <algorithm>
#include <cmath>
#include <limits>

typedef double CGFloat;

struct CGPoint {
    CGFloat x = 0, y = 0;
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};
struct CGSize {
    CGFloat width = 0, height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};
struct CGVector {
    CGFloat dx = 0, dy = 0;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

enum CGRectEdge { CGRectMinXEdge = 0, CGRectMinYEdge = 1, CGRectMaxXEdge = 2, CGRectMaxYEdge = 3 };

inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};
inline const CGRect CGRectNull{{std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity()},
                               {0, 0}};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }

// A rectangle with non-negative width and height covering the same area.
inline CGRect CGRectStandardize(CGRect r) {
    if (r.size.width < 0) r.origin.x += r.size.width, r.size.width = -r.size.width;
    if (r.size.height < 0) r.origin.y += r.size.height, r.size.height = -r.size.height;
    return r;
}
inline CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
inline CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
inline CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
inline CGFloat CGRectGetMidX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width * 0.5;
}
inline CGFloat CGRectGetMidY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height * 0.5;
}
inline CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
inline CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }

inline bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }
inline bool CGRectIsEmpty(CGRect r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }
inline bool CGRectEqualToRect(CGRect a, CGRect b) { return CGRectStandardize(a) == CGRectStandardize(b); }
inline bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a == b; }
inline bool CGSizeEqualToSize(CGSize a, CGSize b) { return a == b; }

// Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
    if (CGRectIsEmpty(r)) return false;
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}
inline bool CGRectContainsRect(CGRect outer, CGRect inner) {
    return !CGRectIsEmpty(outer) && CGRectGetMinX(inner) >= CGRectGetMinX(outer) &&
           CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) && CGRectGetMinY(inner) >= CGRectGetMinY(outer) &&
           CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}

inline CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}
// Grows (negative insets) or shrinks each side; a rectangle shrunk past nothing is the null rectangle.
inline CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    const CGRect result = CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
    return (result.size.width < 0 || result.size.height < 0) ? CGRectNull : result;
}
// The smallest rectangle on whole points that contains `r` (rounds outward).
inline CGRect CGRectIntegral(CGRect r) {
    if (CGRectIsNull(r)) return r;
    r = CGRectStandardize(r);
    const CGFloat x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    const CGFloat x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
inline CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
    const CGFloat x0 = std::max(CGRectGetMinX(a), CGRectGetMinX(b)), x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
    const CGFloat y0 = std::max(CGRectGetMinY(a), CGRectGetMinY(b)), y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    if (x1 < x0 || y1 < y0) return CGRectNull;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
inline bool CGRectIntersectsRect(CGRect a, CGRect b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }
inline CGRect CGRectUnion(CGRect a, CGRect b) {
    if (CGRectIsNull(a)) return CGRectStandardize(b);
    if (CGRectIsNull(b)) return CGRectStandardize(a);
    const CGFloat x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b)), x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    const CGFloat y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b)), y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// Cuts a slice of thickness `amount` (clamped to 0 and the rectangle's extent) off the given
// edge; the remainder is the rest.
inline void CGRectDivide(CGRect r, CGRect* slice, CGRect* remainder, CGFloat amount, CGRectEdge edge) {
    r = CGRectStandardize(r);
    const bool horizontal = edge == CGRectMinXEdge || edge == CGRectMaxXEdge;
    const CGFloat extent = horizontal ? r.size.width : r.size.height;
    const CGFloat a = std::clamp(amount, CGFloat(0), extent);
    CGRect s = r, rest = r;
    switch (edge) {
        case CGRectMinXEdge:
            s.size.width = a;
            rest.origin.x += a;
            rest.size.width -= a;
            break;
        case CGRectMaxXEdge:
            s.origin.x += extent - a;
            s.size.width = a;
            rest.size.width -= a;
            break;
        case CGRectMinYEdge:
            s.size.height = a;
            rest.origin.y += a;
            rest.size.height -= a;
            break;
        case CGRectMaxYEdge:
            s.origin.y += extent - a;
            s.size.height = a;
            rest.size.height -= a;
            break;
    }
    if (slice) *slice = s;
    if (remainder) *remainder = rest;
}

// The editor computes much of its geometry in single precision, as the original code did with
// 32-bit floats: these round a value to single precision first.
inline CGFloat QSDFloorSingle(double v) { return std::floor(static_cast<float>(v)); }
inline CGFloat QSDSingle(double v) { return static_cast<float>(v); }
