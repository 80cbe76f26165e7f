// Paths: subpaths of lines and cubic Bézier curves (arcs and rounded corners are stored as
// curves), in the coordinates they were built in. Create and Copy functions answer a Ref that owns
// the path; a mutable path is the same class.
#pragma once
#include <CoreGraphics/CGAffineTransform.h>
#include <Foundation/NSObject.h>

#include <vector>

enum CGPathElementType {
    kCGPathElementMoveToPoint,
    kCGPathElementAddLineToPoint,
    kCGPathElementAddQuadCurveToPoint,
    kCGPathElementAddCurveToPoint,
    kCGPathElementCloseSubpath,
};

struct CGPathElement {
    CGPathElementType type;
    CGPoint points[3];  // the end point is the last used one
};

class CGPath final : public NSObject {
public:
    std::vector<CGPathElement> elements;
    CGPoint current{};
    CGPoint subpathStart{};
    bool isEqual(const CGPath* other) const;
};
typedef const CGPath* CGPathRef;
typedef CGPath* CGMutablePathRef;

Ref<CGPath> CGPathCreateMutable();
Ref<CGPath> CGPathCreateCopy(CGPathRef path);
Ref<CGPath> CGPathCreateMutableCopy(CGPathRef path);
Ref<CGPath> CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m);
Ref<CGPath> CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m);
Ref<CGPath> CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                                        const CGAffineTransform* m);

void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat cx, CGFloat cy, CGFloat x,
                               CGFloat y);
void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat c1x, CGFloat c1y, CGFloat c2x,
                           CGFloat c2y, CGFloat x, CGFloat y);
void CGPathCloseSubpath(CGMutablePathRef path);
void CGPathAddLines(CGMutablePathRef path, const CGAffineTransform* m, const CGPoint* points, size_t count);
void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect rect);
void CGPathAddRoundedRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect rect, CGFloat cornerWidth,
                          CGFloat cornerHeight);
void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect rect);
// A circular arc from startAngle to endAngle (radians, counter-clockwise when `clockwise` is false
// in the unflipped space), joined to the current point by a line.
void CGPathAddArc(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise);
// The arc of `radius` tangent to the line current point -> (x1, y1) and to (x1, y1) -> (x2, y2).
void CGPathAddArcToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius);
void CGPathAddPath(CGMutablePathRef path, const CGAffineTransform* m, CGPathRef other);

bool CGPathIsEmpty(CGPathRef path);
CGPoint CGPathGetCurrentPoint(CGPathRef path);
// The smallest rectangle holding every point of the path, control points included.
CGRect CGPathGetBoundingBox(CGPathRef path);
bool CGPathEqualToPath(CGPathRef a, CGPathRef b);
