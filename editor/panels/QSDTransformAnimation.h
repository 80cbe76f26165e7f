// Transforms described as step lists, and the animation of a view between two of them. The
// controller shrinks the clumps view and the advanced drawer into miniatures beside the presets
// drawer and brings them back with these.
//
// A step list is an array of steps; each step is an array whose first element names it:
//   ["translate", fx, fy]  move by floor(fx x layer width), floor(fy x layer height) points
//   ["scale", sx, sy]      scale by sx horizontally, sy vertically (1 in depth)
//   anything else ("identity") leaves the transform as it is.
// Each step acts on points before the steps already taken (the platform's Translate/Scale order).
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSView.h>
#include <Foundation/NSDictionary.h>
#include <QuartzCore/CATransform3D.h>

// The transform of a step list for `layer`'s size. No steps: the layer's present transform (all
// zeros without a layer). A step whose numbers are missing or not numbers counts them as 0.
CATransform3D QSDTransformFromArray(const NSArray* steps, const CALayer* layer);

// Sets the view's layer to the transform of `target` at once (no implicit animation) and shows
// the way there from `start` (no start: the transform the layer had before the call) over
// `duration` seconds, easing out. The model value is the target from the start.
void QSDAnimateViewToFromDuration(NSView* view, const NSArray* target, const NSArray* start, NSTimeInterval duration);
