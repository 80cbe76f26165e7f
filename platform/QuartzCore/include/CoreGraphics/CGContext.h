// Drawing contexts on Cairo, in the platform's unflipped space: the origin of a context's base
// space is the lower left of what it draws into, y upward, one unit one point. A context made for
// a backing scale of 2 has two pixels per point.
//
// The current path is built in user space and drawn in the user space of the drawing call (change
// the transform before building a path, not while). Pattern colours are anchored to the base
// space, so patterns line up across everything drawn into one context. Shadows are drawn under
// each fill, stroke or image while a shadow is set, blurred by a Gaussian of the given blur radius.
#pragma once
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGPath.h>

#include <memory>

enum CGLineCap { kCGLineCapButt, kCGLineCapRound, kCGLineCapSquare };
enum CGLineJoin { kCGLineJoinMiter, kCGLineJoinRound, kCGLineJoinBevel };
enum CGPathDrawingMode { kCGPathFill, kCGPathEOFill, kCGPathStroke, kCGPathFillStroke, kCGPathEOFillStroke };
enum CGBlendMode { kCGBlendModeNormal, kCGBlendModeCopy, kCGBlendModeClear };
enum CGInterpolationQuality {
    kCGInterpolationDefault,
    kCGInterpolationNone,
    kCGInterpolationLow,
    kCGInterpolationHigh
};

class CGContext final : public NSObject {
public:
    // A context on a Cairo context (`cairo_t*`), whose target is `heightInPoints` tall at `scale`
    // pixels per point. The Cairo context is referenced, not taken over.
    CGContext(void* cairo, CGFloat heightInPoints, CGFloat scale);
    ~CGContext() override;
    void* cairo() const { return _cairo; }
    CGFloat backingScale() const { return _scale; }

    struct State;
    State& state() { return *_states.back(); }

private:
    friend void CGContextSaveGState(CGContext*);
    friend void CGContextRestoreGState(CGContext*);
    void* _cairo;
    CGFloat _scale;
    std::vector<std::unique_ptr<State>> _states;

public:
    Ref<CGPath> path = CGPathCreateMutable();
    double baseMatrix[6];  // the base space (cairo_matrix_t)
    // QuartzCore internal: while `tracksInk` is set, every fill, stroke, image, text and shadow
    // adds the device pixels it may paint (within the clip, conservatively) to `ink`: x0, y0, x1,
    // y1, rows top down, empty while x1 <= x0. A layer keeps only that part of what it drew.
    bool tracksInk = false;
    int ink[4] = {0, 0, 0, 0};
};

// A context drawing into a new image of width x height pixels (transparent), `scale` pixels per
// point. CGBitmapContextCreateImage copies what was drawn so far.
Ref<CGContext> QSDCGBitmapContextCreate(size_t pixelsWide, size_t pixelsHigh, CGFloat scale);
// Off: opaque tiled fills go through the general path too (tests compare the two).
void QSDCGContextSetTiledFillShortcut(bool enabled);
Ref<CGImage> CGBitmapContextCreateImage(CGContextRef context);

void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(CGContextRef c, CGFloat angle);
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t);
// User space to base space.
CGAffineTransform CGContextGetCTM(CGContextRef c);

void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color);
void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color);
void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetGrayFillColor(CGContextRef c, CGFloat white, CGFloat a);
void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat white, CGFloat a);
void CGContextSetAlpha(CGContextRef c, CGFloat alpha);
void CGContextSetLineWidth(CGContextRef c, CGFloat width);
void CGContextSetLineCap(CGContextRef c, CGLineCap cap);
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join);
void CGContextSetMiterLimit(CGContextRef c, CGFloat limit);
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, size_t count);
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color);
void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur);  // black at one third alpha
void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode);
void CGContextSetShouldAntialias(CGContextRef c, bool antialias);
void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality);

void CGContextBeginPath(CGContextRef c);
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(CGContextRef c, CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y);
void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cx, CGFloat cy, CGFloat x, CGFloat y);
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat start, CGFloat end, int clockwise);
void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
void CGContextAddRect(CGContextRef c, CGRect rect);
void CGContextAddEllipseInRect(CGContextRef c, CGRect rect);
void CGContextAddPath(CGContextRef c, CGPathRef path);
void CGContextClosePath(CGContextRef c);
bool CGContextIsPathEmpty(CGContextRef c);

void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode);
void CGContextFillPath(CGContextRef c);
void CGContextEOFillPath(CGContextRef c);
void CGContextStrokePath(CGContextRef c);
void CGContextFillRect(CGContextRef c, CGRect rect);
void CGContextFillRects(CGContextRef c, const CGRect* rects, size_t count);
void CGContextStrokeRect(CGContextRef c, CGRect rect);
void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width);
void CGContextClearRect(CGContextRef c, CGRect rect);
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect);
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect);
void CGContextStrokeLineSegments(CGContextRef c, const CGPoint* points, size_t count);
void CGContextClip(CGContextRef c);
void CGContextEOClip(CGContextRef c);
void CGContextClipToRect(CGContextRef c, CGRect rect);
CGRect CGContextGetClipBoundingBox(CGContextRef c);
// Draws the whole image scaled into `rect` (its bottom row at the rectangle's minimum y).
void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);
// The same with a fraction of opacity (the AppKit image drawing).
void QSDCGContextDrawImageWithAlpha(CGContextRef c, CGRect rect, CGImageRef image, CGFloat alpha);
