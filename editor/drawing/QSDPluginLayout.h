// QSDPluginLayout: turns a layout specification (a grid of "width" columns by "height" rows and a
// "matrix" of named cells) and a bounding rectangle into named frames, and records the interior
// edges between them for separator lines. Without a specification: a 64-point label strip "x"
// at the bottom and `count` equal columns above it.
//
// Frames are keyed by text: decimal indices ("0", "1", ...), "x" for the label, or any other
// matrix key; the key "edges" holds an array of two-point arrays (start, end). Rows count upward
// from the bottom edge. Geometry is computed in single precision.
//
// Threads: main thread only.
#pragma once
#include <CoreGraphics/CGPath.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSGeometry.h>

class QSDPluginLayout : public NSObject {
public:
    static Ref<QSDPluginLayout> layoutForLayoutBoundsCountConstraints(const NSDictionary* layout, NSRect bounds,
                                                                      NSInteger count, const NSDictionary* constraints);
    static Ref<NSDictionary> framesForLayoutBoundsCountConstraints(const NSDictionary* layout, NSRect bounds,
                                                                   NSInteger count, const NSDictionary* constraints);

    NSDictionary* frames() const { return _frames.get(); }
    void setFrames(NSDictionary* frames) { _frames = frames; }
    // The frame stored under the index's decimal text or the key; the zero rectangle when none.
    NSRect frameForIndex(NSInteger index) const;
    NSRect frameLabeled(const std::string& key) const;
    NSArray* edges() const;

    // A rounded rectangle of the rectangle's size at the origin (its origin is ignored), built from
    // four tangent arcs of `radius`. The caller keeps the path.
    static Ref<CGPath> newCGPathForRectWithRounding(NSRect rect, CGFloat radius);

private:
    Ref<NSDictionary> _frames = make<NSDictionary>();
};

// The two end points of one side of a rectangle (edge codes as the platform's rectangle edges).
void CGRectEdgeAsTwoPoints(CGRectEdge edge, CGPoint* start, CGPoint* end, CGRect rect);

// The editor's divide rule: an amount taken from a length is floor(a x length) for 0 <= a < 1,
// length + a for a < 0, a otherwise, never more than the length (single precision).
CGFloat QSDDivideAmount(CGFloat amount, CGFloat length);
// Divides a rectangle at an edge by that rule.
void QSDDivideRect(NSRect rect, NSRect* slice, NSRect* remainder, CGFloat amount, CGRectEdge edge);
