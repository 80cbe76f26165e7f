// Placing and drawing label images, colours as graphics colours, and edge lines.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSColor.h>
#include <AppKit/NSImage.h>

#include <vector>

// Label images are two-times images: half their pixel size in points, centred in `rect` and
// snapped to whole points (single precision).
NSRect SituatedRectInsideRectForImage(const NSImage* image, NSRect rect);

// Draws the label at its situated rectangle with source-over at `opacity` (0.7 for clump labels)
// into the current graphics context; colour-inverted when `invertLabels` (the dark theme's
// setting) is set.
void DrawLabelImage(const NSImage* image, NSRect rect, bool invertLabels, CGFloat opacity = 0.7);
// The same, inverted when the current theme says so (the dark theme).
void DrawLabelImage(const NSImage* image, NSRect rect);

// The graphics colour of a colour object (not owned by the caller; it lives as long as the colour
// object), and the clear colour.
CGColorRef QSDCGColor(const NSColor* color);
CGColorRef QSDCGClearColor();

// Fills half-point edge lines for each non-zero entry of [top, right, bottom, left] with the
// context's fill colour: top and right just outside the rectangle, bottom and left just inside.
// A null specification fills nothing.
void QSDBorderRectWithBorderSpec(CGContextRef context, const std::vector<long>* spec, CGRect rect);
