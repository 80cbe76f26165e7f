/*
 * Draws the meter's fixed tick marks into the grid layer's path: at the grid bounds' top and
 * bottom edges, a 4-point stub inward from the left side and one from the right, set without
 * animation.
 */
#include "QSDPX9ParameterSketch.h"

#include <AppKit/NSWindow.h>

#include <cmath>

void QSDPX9ParameterSketch::drawFixedMeterGrid() {
    if (!_grid) return;
    const CGRect b = getPathBounds(_grid);
    // With no window the scale is taken as 1, so the offset below is half a point.
    const CGFloat scale = window() ? window()->backingScaleFactor() : 1;
    Ref<CGPath> path = CGPathCreateMutable();
    for (const CGFloat height : {1.0, 0.0}) {
        // On a device pixel's middle, so the half-point line stays crisp.
        const CGFloat y = std::floor(height * b.size.height + b.origin.y) + 1 / (2 * scale);
        CGPathMoveToPoint(path, nullptr, CGRectGetMinX(b), y);
        CGPathAddLineToPoint(path, nullptr, CGRectGetMinX(b) + 4, y);
        CGPathMoveToPoint(path, nullptr, CGRectGetMaxX(b), y);
        CGPathAddLineToPoint(path, nullptr, CGRectGetMaxX(b) - 4, y);
    }
    withoutAnimation([&] { _grid->setPath(path); });
}
