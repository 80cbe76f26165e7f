/*
 * Computes named frames for a plugin view from a grid specification or an equal-column fallback,
 * along with the separator segments between cells. The file also holds the divide rule for slicing
 * rectangles and helpers for rounded paths and rectangle sides.
 * framesForLayoutBoundsCountConstraints builds one dictionary whose text keys hold frame values
 * plus an "edges" array. layoutForLayoutBoundsCountConstraints stores that dictionary, and
 * frameLabeled, frameForIndex and edges read from it afterwards.
 */
#include "drawing/QSDPluginLayout.h"

#include <cmath>
#include <string>

CGFloat QSDDivideAmount(CGFloat amount, CGFloat length) {
    float a = (float)amount;
    const float d = (float)length;
    // For example, with length 200, an amount of 0.25 gives floor(50) = 50, an amount of -30 gives
    // 170, 80 stays 80, and 300 is capped to 200.
    if (a >= 0 && a < 1)
        a = std::floor(a * d);
    else if (a < 0)
        a = d + a;
    return std::min(a, d);
}

void QSDDivideRect(NSRect rect, NSRect* slice, NSRect* remainder, CGFloat amount, CGRectEdge edge) {
    // The X edges cut across the width, so the amount is taken from the width; the Y edges take it
    // from the height.
    const bool horizontal = edge == CGRectMinXEdge || edge == CGRectMaxXEdge;
    CGRectDivide(rect, slice, remainder, QSDDivideAmount(amount, horizontal ? rect.size.width : rect.size.height),
                 edge);
}

namespace {

Ref<NSValue> rectValue(float x, float y, float w, float h) { return NSValue::valueWithRect(NSMakeRect(x, y, w, h)); }

Ref<NSArray> segment(float x0, float y0, float x1, float y1) {
    return make<NSArray>(
        std::vector<Ref<NSObject>>{NSValue::valueWithPoint({x0, y0}), NSValue::valueWithPoint({x1, y1})});
}

NSObject* entry(const NSObject* dictionary, const char* key) {
    auto* d = dynamic_cast<const NSDictionary*>(dictionary);
    return d ? d->objectForKey(key) : nullptr;
}

}  // namespace

Ref<NSDictionary> QSDPluginLayout::framesForLayoutBoundsCountConstraints(const NSDictionary* layout, NSRect bounds,
                                                                         NSInteger count,
                                                                         const NSDictionary* constraints) {
    Ref<NSDictionary> frames = make<NSDictionary>();
    Ref<NSArray> edges = make<NSArray>();
    const float bx = (float)bounds.origin.x, by = (float)bounds.origin.y;
    const float bw = (float)bounds.size.width, bh = (float)bounds.size.height;
    if (!layout) {
        NSRect label, rest;
        // The bottom strip is 64 points high, or the whole height when the bounds are lower than
        // that.
        CGRectDivide(bounds, &label, &rest, std::min(64.0f, bh), CGRectMinYEdge);
        frames->setObjectForKey(NSValue::valueWithRect(label), "x");
        for (NSInteger index = 0; index < count; ++index) {
            NSRect column = rest;
            const NSInteger remaining = count - index;
            // An amount of 1 would be read as one point by the divide rule, so the last column
            // takes whatever remains. For example, three columns over 100 points get floor(33.3) =
            // 33, then floor(67 x 0.5) = 33, then the remaining 34.
            if (remaining >= 2) QSDDivideRect(rest, &column, &rest, 1.0 / (double)remaining, CGRectMinXEdge);
            frames->setObjectForKey(NSValue::valueWithRect(column), std::to_string(index));
        }
        // Without a specification, no separators are recorded and the "edges" array stays empty.
        frames->setObjectForKey(edges, "edges");
        return frames;
    }
    // The configuration gives positive grid sizes; anything else is taken as one cell.
    const long cols = std::max(1L, QSDIntegerValue(layout->objectForKey("width")));
    const long rows = std::max(1L, QSDIntegerValue(layout->objectForKey("height")));
    // Cells are whole points wide and high. The leftover is split to centre the grid: 300 points
    // over 7 columns gives cw = 42, a leftover of 6, and ox = 3. With more columns than points, cw
    // is 0 and the guard keeps fmod from dividing by zero.
    const float cw = std::floor(bw / (float)cols), ch = std::floor(bh / (float)rows);
    const float ox = cw > 0 ? std::floor(std::fmod(bw, cw) * 0.5f) : 0;
    const float oy = ch > 0 ? std::floor(std::fmod(bh, ch) * 0.5f) : 0;
    const float rightEdge = bx + ox + bw, topEdge = by + oy + bh;
    if (auto* matrix = dynamic_cast<const NSDictionary*>(layout->objectForKey("matrix"))) {
        for (const auto& [key, cell] : matrix->entries()) {
            NSObject* origin = entry(cell, "origin");
            NSObject* size = entry(cell, "size");
            const float x = bx + ox + (float)QSDIntegerValue(entry(origin, "x")) * cw;
            const float y = by + oy + (float)QSDIntegerValue(entry(origin, "y")) * ch;
            const float w = (float)QSDIntegerValue(entry(size, "w")) * cw;
            // When the constraints hold a "height" under the same key, that value sets the cell's
            // height in points rather than in grid rows; the width always comes from the grid.
            NSObject* constraint = constraints ? constraints->objectForKey(key) : nullptr;
            NSObject* height = entry(constraint, "height");
            const float h = height ? (float)QSDDoubleValue(height) : (float)QSDIntegerValue(entry(size, "h")) * ch;
            frames->setObjectForKey(rectValue(x, y, w, h), key);
            // Interior edges: a right or top side more than 10 points inside the grid's own.
            if (std::fabs((x + w) - rightEdge) > 10.0f) edges->addObject(segment(x + w, y, x + w, y + h));
            if (std::fabs((y + h) - topEdge) > 10.0f) edges->addObject(segment(x, y + h, x + w, y + h));
        }
    }
    frames->setObjectForKey(edges, "edges");
    return frames;
}

Ref<QSDPluginLayout> QSDPluginLayout::layoutForLayoutBoundsCountConstraints(const NSDictionary* layout, NSRect bounds,
                                                                            NSInteger count,
                                                                            const NSDictionary* constraints) {
    Ref<QSDPluginLayout> result = make<QSDPluginLayout>();
    result->setFrames(framesForLayoutBoundsCountConstraints(layout, bounds, count, constraints));
    return result;
}

NSRect QSDPluginLayout::frameLabeled(const std::string& key) const {
    // A missing key, or an object that is not a value (such as the "edges" array), gives the zero
    // rectangle.
    auto* value = dynamic_cast<NSValue*>(_frames->objectForKey(key));
    return value ? value->rectValue() : NSZeroRect;
}

NSRect QSDPluginLayout::frameForIndex(NSInteger index) const { return frameLabeled(std::to_string(index)); }

// This is null when setFrames has replaced the dictionary with one that has no "edges" array.
NSArray* QSDPluginLayout::edges() const { return dynamic_cast<NSArray*>(_frames->objectForKey("edges")); }

Ref<CGPath> QSDPluginLayout::newCGPathForRectWithRounding(NSRect rect, CGFloat r) {
    const CGFloat w = rect.size.width, h = rect.size.height;
    Ref<CGPath> path = CGPathCreateMutable();
    // The path starts r along the bottom side, and each arc rounds one corner in turn:
    // bottom-right, top-right, top-left, bottom-left.
    CGPathMoveToPoint(path, nullptr, r, 0);
    CGPathAddArcToPoint(path, nullptr, w, 0, w, r, r);
    CGPathAddArcToPoint(path, nullptr, w, h, w - r, h, r);
    CGPathAddArcToPoint(path, nullptr, 0, h, 0, h - r, r);
    CGPathAddArcToPoint(path, nullptr, 0, 0, r, 0, r);
    CGPathCloseSubpath(path);
    // The mutable path is built first and then copied, so the caller receives the copy.
    return CGPathCreateCopy(path);
}

void CGRectEdgeAsTwoPoints(CGRectEdge edge, CGPoint* start, CGPoint* end, CGRect rect) {
    const CGFloat minX = CGRectGetMinX(rect), minY = CGRectGetMinY(rect), maxX = CGRectGetMaxX(rect),
                  maxY = CGRectGetMaxY(rect);
    // The min-X and max-X sides run from bottom to top; the min-Y and max-Y sides run from left to
    // right.
    switch (edge) {
        case CGRectMinXEdge:
            *start = {minX, minY}, *end = {minX, maxY};
            break;
        case CGRectMinYEdge:
            *start = {minX, minY}, *end = {maxX, minY};
            break;
        case CGRectMaxXEdge:
            *start = {maxX, minY}, *end = {maxX, maxY};
            break;
        case CGRectMaxYEdge:
            *start = {minX, maxY}, *end = {maxX, maxY};
            break;
    }
}
