/*
 * Makes colors that hold either RGBA components or a pattern plus an alpha, and patterns that
 * paint one tile through a drawing callback. A pattern renders its tile lazily into a Cairo image
 * surface and keeps it with the scale it was made at. It redraws the tile only when asked for a
 * different scale, and drawing code fetches the tile through cachedCell.
 */
#include <CoreGraphics/CGColor.h>

#include "CairoSupport.h"

#include <cmath>
#include <cstring>

const char* const kCGColorClear = "kCGColorClear";
const char* const kCGColorBlack = "kCGColorBlack";
const char* const kCGColorWhite = "kCGColorWhite";

Ref<CGColor> CGColorCreateGenericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { return make<CGColor>(r, g, b, a); }
Ref<CGColor> CGColorCreateGenericGray(CGFloat white, CGFloat a) { return make<CGColor>(white, white, white, a); }

// A null color gives null. A pattern color keeps its pattern, any other keeps its first three
// components, and both take the new alpha.
Ref<CGColor> CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha) {
    if (!color) return nullptr;
    if (color->pattern()) return make<CGColor>(Ref<CGPattern>(color->pattern()), alpha);
    const auto& c = color->components();
    return make<CGColor>(c[0], c[1], c[2], alpha);
}

Ref<CGColor> CGColorCreateWithPattern(CGPatternRef pattern, CGFloat alpha) {
    return make<CGColor>(Ref<CGPattern>(pattern), alpha);
}

// The tiling mode and the unnamed flag are accepted but not used.
Ref<CGPattern> CGPatternCreate(CGRect bounds, CGAffineTransform matrix, CGFloat xStep, CGFloat yStep, CGPatternTiling,
                               bool, std::function<void(CGContextRef)> draw) {
    return make<CGPattern>(bounds, matrix, xStep, yStep, std::move(draw));
}

CGColorRef CGColorGetConstantColor(const char* name) {
    // Each constant is made once and leaked, so the returned pointer stays valid for the program's
    // life without the caller owning it.
    static CGColor* clear = CGColorCreateGenericRGB(0, 0, 0, 0).leak();
    static CGColor* black = CGColorCreateGenericRGB(0, 0, 0, 1).leak();
    static CGColor* white = CGColorCreateGenericRGB(1, 1, 1, 1).leak();
    if (name && std::strcmp(name, kCGColorBlack) == 0) return black;
    if (name && std::strcmp(name, kCGColorWhite) == 0) return white;
    // A null or unknown name gives the clear color.
    return clear;
}

CGColorRef QSDCGColorFromObject(NSObject* object) {
    auto* convertible = dynamic_cast<QSDCGColorConvertible*>(object);
    return convertible ? convertible->cgColorValue() : nullptr;
}

CGPattern::~CGPattern() {
    if (_cell) cairo_surface_destroy(static_cast<cairo_surface_t*>(_cell));
}

void* CGPattern::cachedCell(double scale) const {
    if (_cell && _cellScale == scale) return _cell;
    if (_cell) cairo_surface_destroy(static_cast<cairo_surface_t*>(_cell));
    // The cell is one pattern step in device pixels, at least 1x1; for example, xStep 10.3 at
    // scale 2 rounds 20.6 up to 21.
    const int w = std::max(1, (int)std::lround(xStep * scale)), h = std::max(1, (int)std::lround(yStep * scale));
    // Image memory: a large cell (a texture's, at scale 2) gets huge pages where the kernel grants them.
    auto* surface = static_cast<cairo_surface_t*>(qsd::quartz::QSDCreateUnpooledImageSurface((size_t)w, (size_t)h));
    cairo_t* cr = cairo_create(surface);
    {
        // A height of h / scale points makes the context's flipped y axis span the cell exactly;
        // the translation then puts the pattern bounds' origin at the cell's corner.
        Ref<CGContext> context = make<CGContext>(cr, h / scale, scale);
        context->tracksInk = true;  // a new cell is transparent: what is drawn first may be written as it is
        CGContextTranslateCTM(context, -bounds.origin.x, -bounds.origin.y);
        if (draw) draw(context);
    }
    // The context took its own reference to cr, so this releases only the one from cairo_create.
    cairo_destroy(cr);
    _cell = surface;
    _cellScale = scale;
    return _cell;
}
