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

// The pieces of that shadow, for a caller that keeps its blurred mask. The area, in device
// pixels, that the shadow of what paints within `userExtents` (user space of `c`) is made in:
// the extents grown by three blur deviations. False when `c` has no shadow set or the area is
// empty or unreasonably large.
struct ShadowArea {
    int left = 0, top = 0, width = 0, height = 0;
    double sigma = 0;  // the blur's deviation in pixels
};
bool shadowArea(CGContextRef c, CGRect userExtents, ShadowArea* area);
// The user space of `c` to the pixels of a mask of `area`.
cairo_matrix_t userToShadowArea(CGContextRef c, const ShadowArea& area);
// Paints the shadow colour of `c` through `mask` (A8, the size of `area`, blurred), moved by the
// shadow offset.
void paintShadow(CGContextRef c, cairo_surface_t* mask, const ShadowArea& area);

// Blurs an A8 surface in place by a Gaussian of `sigma` pixels (three box passes).
void blurAlpha(cairo_surface_t* surface, double sigma);

// A new transparent ARGB32 image surface (`cairo_surface_t*`); a large one reuses the pixels of a
// large image that went recently. QSDBitmapPoolDrainIfUnusedFor frees those kept pixels when none
// came back for `seconds` (true: none are kept); a main-thread timer does so on its own.
void* QSDCreateImageSurface(size_t width, size_t height);
// The same from memory that is never kept for another large image: a small one (up to 1 MB) shares
// the pieces small images are carved from, a larger one is a mapping of its own.
void* QSDCreateUnpooledImageSurface(size_t width, size_t height);
// The same from a mapping of its own in small pages, never huge ones: for memory drawn on in small
// scattered parts (the layers' drawing scratch), so that only the pages drawn on are fresh memory
// and it takes no room in the small images' pieces.
void* QSDCreateSparseImageSurface(size_t width, size_t height);
bool QSDBitmapPoolDrainIfUnusedFor(double seconds);
// A new transparent A8 image surface (a shadow's mask); a small one shares the small images' pieces.
void* QSDCreateAlphaSurface(size_t width, size_t height);
// Tells the image memory that every pixel of `image` is zero again and stays so until the image
// goes: its memory then serves another image without being cleared (untouched pages stay so).
void QSDImageMemoryIsZero(CGImageRef image);
// Set by an owner that has seen every pixel of `image` opaque and draws no more into it (drawing it
// over anything is then a copy); writing through its `mutableData` or `changed` forgets it.
void QSDImageIsOpaque(CGImageRef image);
// The bits set in every one of `count` pixels (its own function: the loop runs many pixels a step).
uint32_t QSDPixelsAnded(const uint32_t* pixels, size_t count);
bool QSDImageKnownOpaque(CGImageRef image);
// Off: images known opaque and images drawn at twice their size onto clear pixels go through
// Cairo's general drawing too (tests compare the two).
void QSDCGContextSetImageShortcuts(bool enabled);

// Adds what may be painted within `userExtents` (user space of `c`), or within the device
// rectangle x0..x1, y0..y1, to the ink of a context that tracks it, both within the clip.
void noteInk(CGContextRef c, CGRect userExtents);
void noteDeviceInk(CGContextRef c, double x0, double y0, double x1, double y1);

// Replays a path into the Cairo context (user space).
void appendPath(cairo_t* cr, CGPathRef path);

// The value held in `value` when it is of type T, else `fallback`.
template <class T>
T as(const CAValue& value, T fallback) {
    if (auto* v = std::get_if<T>(&value)) return *v;
    return fallback;
}

}  // namespace qsd::quartz

// A layer's blurred shadow mask with what it was made from: the map from the layer's space to
// the mask's pixels (which holds the device scale and the position within a pixel), the mask's
// size, the blur, the layer's opacity and extents. Kept on the layer (CALayer::shadowMask).
struct QSDShadowMask {
    cairo_surface_t* surface = nullptr;  // A8
    cairo_matrix_t matrix{};
    int width = 0, height = 0;
    double sigma = 0;
    float opacity = 1;
    CGRect extents = CGRectNull;
    QSDShadowMask() = default;
    QSDShadowMask(const QSDShadowMask&) = delete;
    QSDShadowMask& operator=(const QSDShadowMask&) = delete;
    ~QSDShadowMask() {
        if (surface) cairo_surface_destroy(surface);
    }
};
