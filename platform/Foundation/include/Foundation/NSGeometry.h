// The platform's NS names for the graphics geometry types and functions (the same types).
#pragma once
#include <CoreGraphics/CGGeometry.h>

typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;

// Each enumerator takes the matching CGRectEdge value, which lets NSDivideRect cast one straight
// to the other.
enum NSRectEdge {
    NSMinXEdge = CGRectMinXEdge,
    NSMinYEdge = CGRectMinYEdge,
    NSMaxXEdge = CGRectMaxXEdge,
    NSMaxYEdge = CGRectMaxYEdge
};

inline constexpr NSRect NSZeroRect{};
inline constexpr NSPoint NSZeroPoint{};
inline constexpr NSSize NSZeroSize{};

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return {x, y}; }
inline NSSize NSMakeSize(CGFloat w, CGFloat h) { return {w, h}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRectMake(x, y, w, h); }
inline CGFloat NSMinX(NSRect r) { return CGRectGetMinX(r); }
inline CGFloat NSMinY(NSRect r) { return CGRectGetMinY(r); }
inline CGFloat NSMaxX(NSRect r) { return CGRectGetMaxX(r); }
inline CGFloat NSMaxY(NSRect r) { return CGRectGetMaxY(r); }
inline CGFloat NSMidX(NSRect r) { return CGRectGetMidX(r); }
inline CGFloat NSMidY(NSRect r) { return CGRectGetMidY(r); }
inline CGFloat NSWidth(NSRect r) { return r.size.width; }
inline CGFloat NSHeight(NSRect r) { return r.size.height; }
// Moves the origin by dx and dy and shrinks each side by twice that; (0,0,10,10) inset by 2 and 3
// gives (2,3,6,4), and negative amounts grow the rect.
inline NSRect NSInsetRect(NSRect r, CGFloat dx, CGFloat dy) {
    return NSMakeRect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}
inline NSRect NSOffsetRect(NSRect r, CGFloat dx, CGFloat dy) { return CGRectOffset(r, dx, dy); }
// An empty rect comes back as NSZeroRect rather than being rounded.
inline NSRect NSIntegralRect(NSRect r) { return CGRectIsEmpty(r) ? NSZeroRect : CGRectIntegral(r); }
inline void NSDivideRect(NSRect r, NSRect* slice, NSRect* remainder, CGFloat amount, NSRectEdge edge) {
    CGRectDivide(r, slice, remainder, amount, static_cast<CGRectEdge>(edge));
}
inline bool NSPointInRect(NSPoint p, NSRect r) { return CGRectContainsPoint(r, p); }
inline bool NSEqualRects(NSRect a, NSRect b) { return a == b; }
// Written as a negated test so that a zero, negative or NaN width or height counts as empty.
inline bool NSIsEmptyRect(NSRect r) { return !(r.size.width > 0 && r.size.height > 0); }
// An empty side is ignored, so a union with NSZeroRect does not stretch to the origin: NSZeroRect
// with (5,5,1,1) gives (5,5,1,1).
inline NSRect NSUnionRect(NSRect a, NSRect b) {
    if (NSIsEmptyRect(a)) return b;
    if (NSIsEmptyRect(b)) return a;
    return CGRectUnion(a, b);
}
// Rects that do not overlap give CG's null rect, which is turned into NSZeroRect here.
inline NSRect NSIntersectionRect(NSRect a, NSRect b) {
    const NSRect r = CGRectIntersection(a, b);
    return CGRectIsNull(r) ? NSZeroRect : r;
}
