// QuartzCore internals shared by the graphics, text and layer code: Cairo access to contexts,
// colours as Cairo sources, the shadow pass and reading animatable values.
#pragma once
#include <CoreGraphics/CGContext.h>
#include <QuartzCore/CAAnimation.h>

#include <cairo.h>
#include <functional>

struct CGContext::State {
    Ref<CGColor> fill = CGColorCreateGenericRGB(0, 0, 0, 1);
    Ref<CGColor> stroke = CGColorCreateGenericRGB(0, 0, 0, 1);
    CGFloat alpha = 1;
    CGSize shadowOffset{};
    CGFloat shadowBlur = 0;
    Ref<CGColor> shadowColor;
};

namespace qsd::quartz {

inline cairo_t* cairoOf(CGContextRef c) { return static_cast<cairo_t*>(c->cairo()); }

// A context drawing straight into `image` (`scale` pixels per point), for callers that keep the
// image rather than copy what was drawn out of a bitmap context.
Ref<CGContext> bitmapContextOver(CGImageRef image, CGFloat scale);

// Sets `color` (times `alpha` and the context's alpha) as the source of `cr`, which draws in the
// user space of `c`; patterns are anchored to the base space of `c`.
void setSource(CGContextRef c, cairo_t* cr, CGColorRef color, CGFloat alpha = 1);

// Runs `draw(cr)` on `c`'s Cairo context under the context's current shadow, if any: the shadow
// is `draw` run once more into a blurred mask. `userExtents` bounds what `draw` paints.
void withShadow(CGContextRef c, CGRect userExtents, const std::function<void(cairo_t*)>& draw);

// Blurs an A8 surface in place by a Gaussian of `sigma` pixels (three box passes).
void blurAlpha(cairo_surface_t* surface, double sigma);

// Replays a path into the Cairo context (user space).
void appendPath(cairo_t* cr, CGPathRef path);

// The value held in `value` when it is of type T, else `fallback`.
template <class T>
T as(const CAValue& value, T fallback) {
    if (auto* v = std::get_if<T>(&value)) return *v;
    return fallback;
}

}  // namespace qsd::quartz
