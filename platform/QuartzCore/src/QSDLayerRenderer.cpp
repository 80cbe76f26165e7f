#include <QuartzCore/QSDLayerRenderer.h>

#include "CairoSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace qsd::quartz;

namespace {

Ref<CGPath> boundsPath(CGRect bounds, CGFloat radius) {
    if (radius <= 0) return CGPathCreateWithRect(bounds, nullptr);
    return CGPathCreateWithRoundedRect(bounds, radius, radius, nullptr);
}

void renderBody(CALayer* layer, const CALayer* shown, CGContextRef c);

bool sameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
}

// Whether `mask` was made for the same picture at the same place within a device pixel, scale,
// blur and opacity: the layer dropped it if anything in its picture changed since.
bool sameShadowMask(const QSDShadowMask* mask, const cairo_matrix_t& matrix, const ShadowArea& area, float opacity,
                    CGRect extents) {
    return mask && sameMatrix(mask->matrix, matrix) && mask->width == area.width && mask->height == area.height &&
           mask->sigma == area.sigma && mask->opacity == opacity && CGRectEqualToRect(mask->extents, extents);
}

// The blurred alpha of the layer's picture at its opacity, in the pixels of `area`. The picture
// is drawn whole for it (`paintPicture`, or the layer drawn afresh), not only the part of it
// inside the area being redrawn, so the mask holds for any later redraw.
std::shared_ptr<QSDShadowMask> makeShadowMask(CALayer* layer, const CALayer* shown, CGContextRef c,
                                              const ShadowArea& area, const cairo_matrix_t& matrix, float opacity,
                                              CGRect extents, const std::function<void(cairo_t*)>& paintPicture) {
    auto mask = std::make_shared<QSDShadowMask>();
    mask->surface = static_cast<cairo_surface_t*>(QSDCreateAlphaSurface((size_t)area.width, (size_t)area.height));
    mask->matrix = matrix;
    mask->width = area.width;
    mask->height = area.height;
    mask->sigma = area.sigma;
    mask->opacity = opacity;
    mask->extents = extents;
    cairo_t* mcr = cairo_create(mask->surface);
    if (paintPicture) {
        cairo_set_matrix(mcr, &matrix);
        paintPicture(mcr);
    } else {
        // The layer drawn into a picture of the area's pixels, in a context that places it as `c`
        // does (patterns keep their anchoring).
        Ref<CGImage> image = make<CGImage>((size_t)area.width, (size_t)area.height);
        Ref<CGContext> picture = bitmapContextOver(image, c->backingScale());
        cairo_matrix_t base;
        std::memcpy(&base, c->baseMatrix, sizeof base);
        base.x0 -= area.left;
        base.y0 -= area.top;
        std::memcpy(picture->baseMatrix, &base, sizeof base);
        cairo_t* pcr = cairoOf(picture);
        cairo_set_matrix(pcr, &matrix);
        cairo_rectangle(pcr, extents.origin.x, extents.origin.y, extents.size.width, extents.size.height);
        cairo_clip(pcr);
        renderBody(layer, shown, picture);
        cairo_surface_t* drawn = static_cast<cairo_surface_t*>(image->cairoSurface());
        cairo_surface_flush(drawn);
        cairo_set_source_surface(mcr, drawn, 0, 0);
        cairo_paint_with_alpha(mcr, opacity);
    }
    cairo_destroy(mcr);
    blurAlpha(mask->surface, area.sigma);
    return mask;
}

// Whether the clip of `cr` holds all of `extents` (user space), so that what is drawn under it
// within the extents is drawn whole.
bool clipHolds(cairo_t* cr, CGRect extents) {
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    bool holds = false;
    if (clip->status == CAIRO_STATUS_SUCCESS)
        for (int i = 0; i < clip->num_rectangles && !holds; ++i) {
            const cairo_rectangle_t& r = clip->rectangles[i];
            holds = CGRectContainsRect(CGRectMake(r.x, r.y, r.width, r.height), extents);
        }
    cairo_rectangle_list_destroy(clip);
    return holds;
}

// Whether the picture of `layer` and its sublayers changes from frame to frame: an animation of
// its content (not only of where it is placed) or any animation below it.
bool contentAnimates(const CALayer* layer, bool placementCounts) {
    for (const std::string& key : layer->animationKeys()) {
        auto* property = dynamic_cast<const CAPropertyAnimation*>(layer->animationForKey(key));
        if (placementCounts || !property || !CALayer::keyOnlyPlacesThePicture(property->keyPath)) return true;
    }
    for (const Ref<CALayer>& sublayer : layer->sublayers())
        if (contentAnimates(sublayer, true)) return true;
    return false;
}

void renderLayerInternal(CALayer* layer, CGContextRef c) {
    // Presented values: the layer itself when nothing animates, else a presentation copy.
    Ref<CALayer> presentation;
    const CALayer* shown = layer;
    if (layer->hasAnimations()) {
        presentation = layer->presentationLayer();
        shown = presentation;
    }
    layer->markDrawn();
    if (shown->isHidden() || shown->opacity() <= 0) return;
    cairo_t* cr = cairoOf(c);
    const CGRect reach =
        CGRectApplyAffineTransform(layer->subtreeExtents(layer->hasAnimations()), shown->transformToSuperlayer());
    {
        // Layers wholly outside the area being redrawn cost nothing (their shadows are not blurred).
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        if (!CGRectIntersectsRect(reach, CGRectMake(x0, y0, x1 - x0, y1 - y0))) return;
    }
    if (layer->hasAnimations()) {
        // Where this layer paints now, so the next change or frame also clears it (ancestors at
        // their model transforms, unlike extentsInRoot(true)).
        CGRect extents = reach;
        for (CALayer* l = layer->superlayer(); l && l->superlayer(); l = l->superlayer())
            extents = CGRectApplyAffineTransform(extents, l->transformToSuperlayer());
        layer->lastDrawnExtents = extents;
    } else {
        layer->lastDrawnExtents = CGRectNull;
    }

    CGContextSaveGState(c);
    CGContextConcatCTM(c, shown->transformToSuperlayer());

    const float opacity = shown->opacity();
    const bool shadow = shown->shadowOpacity() > 0 && shown->shadowColor() && shown->shadowColor()->alpha() > 0;
    const bool rasterize = layer->shouldRasterize();
    if (!shadow && !rasterize && opacity >= 1) {
        renderBody(layer, shown, c);
        CGContextRestoreGState(c);
        return;
    }

    const CGRect extents = layer->subtreeExtents(true);
    // Whether the layer's picture changes from frame to frame (then nothing of it is kept).
    const bool animates = contentAnimates(layer, false);
    cairo_pattern_t* group = nullptr;
    cairo_surface_t* raster = nullptr;
    bool groupIsWhole = rasterize;  // the group holds the layer's whole picture, not only what the clip shows
    if (rasterize) {
        // The layer as a bitmap at its rasterization scale, whatever scale the context has.
        const CGFloat scale = std::max(0.01, (double)layer->rasterizationScale());
        const size_t w = (size_t)std::ceil(extents.size.width * scale),
                     h = (size_t)std::ceil(extents.size.height * scale);
        if (w == 0 || h == 0 || w > 8192 || h > 8192) {
            CGContextRestoreGState(c);
            return;
        }
        // The picture is kept until something in it changes (CALayer drops it); while its content
        // animates it is drawn afresh every frame and not kept.
        Ref<CGContext> bitmap = layer->rasterBitmap;
        if (animates || !bitmap || layer->rasterScale != scale || !CGRectEqualToRect(layer->rasterExtents, extents)) {
            bitmap = QSDCGBitmapContextCreate(w, h, scale);
            CGContextTranslateCTM(bitmap, -extents.origin.x, -extents.origin.y);
            renderBody(layer, shown, bitmap);
            layer->rasterBitmap = animates ? nullptr : bitmap;
            layer->rasterExtents = extents;
            layer->rasterScale = scale;
        }
        cairo_surface_t* target = cairo_get_target(cairoOf(bitmap));
        cairo_surface_flush(target);
        raster = cairo_surface_reference(target);
        group = cairo_pattern_create_for_surface(raster);
        cairo_pattern_set_filter(group, CAIRO_FILTER_NEAREST);
        // Pattern space: pixels of the bitmap, rows top down; user space: the layer's.
        cairo_matrix_t m;
        cairo_matrix_init(&m, scale, 0, 0, -scale, -extents.origin.x * scale,
                          (extents.origin.y + extents.size.height) * scale);
        cairo_pattern_set_matrix(group, &m);
    } else {
        groupIsWhole = shadow && clipHolds(cr, extents);
        cairo_save(cr);
        cairo_rectangle(cr, extents.origin.x, extents.origin.y, extents.size.width, extents.size.height);
        cairo_clip(cr);  // keeps the group surface to the layer's extents
        cairo_push_group(cr);
        renderBody(layer, shown, c);
        group = cairo_pop_group(cr);
        cairo_restore(cr);
    }
    // The layer's picture (its group) at its opacity, within its extents.
    auto paintGroup = [&](cairo_t* target) {
        cairo_save(target);
        cairo_rectangle(target, extents.origin.x, extents.origin.y, extents.size.width, extents.size.height);
        cairo_clip(target);
        cairo_set_source(target, group);
        cairo_paint_with_alpha(target, opacity);
        cairo_restore(target);
    };
    if (shadow) {
        CGContextSaveGState(c);
        Ref<CGColor> color =
            CGColorCreateCopyWithAlpha(shown->shadowColor(), shown->shadowColor()->alpha() * shown->shadowOpacity());
        CGContextSetShadowWithColor(c, shown->shadowOffset(), shown->shadowRadius(), color);
        ShadowArea area;
        if (shadowArea(c, extents, &area)) {
            std::shared_ptr<QSDShadowMask> mask = layer->shadowMask;
            const cairo_matrix_t matrix = userToShadowArea(c, area);
            if (animates || !sameShadowMask(mask.get(), matrix, area, opacity, extents)) {
                std::function<void(cairo_t*)> picture;
                if (groupIsWhole) picture = paintGroup;  // no need to draw the picture again
                mask = makeShadowMask(layer, shown, c, area, matrix, opacity, extents, picture);
                layer->shadowMask = animates ? nullptr : mask;
            }
            paintShadow(c, mask->surface, area);
        }
        CGContextRestoreGState(c);
    }
    paintGroup(cr);
    cairo_pattern_destroy(group);
    if (raster) cairo_surface_destroy(raster);
    CGContextRestoreGState(c);
}

// Whether anything painted within `bounds` (user space of `c`) can reach a pixel inside the clip:
// a layer parked beside the visible area (a closed drawer) neither draws nor keeps its content
// until it moves into view.
bool boundsMayShow(CGContextRef c, CGRect bounds) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cairoOf(c), &x0, &y0, &x1, &y1);
    return CGRectIntersectsRect(bounds, CGRectMake(x0, y0, x1 - x0, y1 - y0));
}

// Whether `m` maps whole units of `scale` to whole device pixels: x and y scaled by `scale`
// (y flipped), no turn, and `point` lands on a pixel corner.
bool onPixelGrid(const cairo_matrix_t& m, CGFloat scale, CGPoint point) {
    constexpr double e = 1e-6;
    const double x = m.xx * point.x + m.xy * point.y + m.x0, y = m.yx * point.x + m.yy * point.y + m.y0;
    return std::abs(m.xx - scale) < e && std::abs(m.yy + scale) < e && std::abs(m.xy) < e && std::abs(m.yx) < e &&
           std::abs(x - std::round(x)) < e && std::abs(y - std::round(y)) < e;
}

// Where a layer is drawn: its coordinates to device pixels, and the clip in its coordinates.
struct Placement {
    cairo_matrix_t toDevice;
    CGRect clip;
};

void displayIfNeededSkippingHidden(CALayer* layer, const Placement& place);

// Whether `layer` (at `place`) draws straight into what it is composited onto: it says it paints
// its bounds opaque, stands still, and its bitmap would land on whole device pixels unscaled, so
// drawn in place it gives the very pixels the bitmap would (and no memory of its own). `left` and
// `top` answer where the bitmap's top-left pixel would be.
bool drawsInPlace(const CALayer* layer, const Placement& place, int* left, int* top) {
    const CGRect b = layer->bounds();
    const CGFloat scale = layer->contentsScale();
    const double w = b.size.width * scale, h = b.size.height * scale;
    if (!layer->isOpaque() || layer->hasAnimations() || w != std::round(w) || h != std::round(h) ||
        !onPixelGrid(place.toDevice, scale, CGPointMake(CGRectGetMinX(b), CGRectGetMaxY(b))))
        return false;
    const cairo_matrix_t& m = place.toDevice;
    *left = (int)std::lround(m.xx * CGRectGetMinX(b) + m.x0);
    *top = (int)std::lround(m.yy * CGRectGetMaxY(b) + m.y0);
    return true;
}

// The parts of a large layer's bitmap that opaque sublayers cover exactly (pixel rectangles of the
// bitmap): its content there never shows. A sublayer counts when it sits still in place (no
// animation, turn, scale, fading, rasterising, own contents or rounded corners), on the same pixel
// grid, and paints every pixel of its bounds opaque: an opaque plain background, or a drawing
// that is (drawn here if it is due, as it would be next). Layers drawn at the screen's pixels
// only; anything else hides nothing.
std::vector<CALayer::PixelRect> hiddenBySublayers(CALayer* layer, const Placement& place) {
    std::vector<CALayer::PixelRect> hidden;
    const CGRect bounds = layer->bounds();
    const CGFloat scale = layer->contentsScale();
    if (layer->sublayers().empty() || layer->hasAnimations() ||
        bounds.size.width * bounds.size.height * scale * scale < 128 * 128 ||
        !onPixelGrid(place.toDevice, scale, CGPointMake(CGRectGetMinX(bounds), CGRectGetMaxY(bounds))))
        return hidden;
    for (const Ref<CALayer>& sublayer : layer->sublayers()) {
        CALayer* sub = sublayer.get();
        const CGAffineTransform t = sub->transformToSuperlayer();
        if (sub->isHidden() || sub->opacity() < 1 || sub->hasAnimations() || sub->shouldRasterize() ||
            sub->contents() || sub->cornerRadius() > 0 || t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1)
            continue;
        const CGRect frame = CGRectIntersection(CGRectApplyAffineTransform(sub->bounds(), t), bounds);
        if (CGRectIsEmpty(frame) || (sub->needsDisplay() && !CGRectIntersectsRect(frame, place.clip)) ||
            !onPixelGrid(place.toDevice, scale, CGPointMake(CGRectGetMinX(frame), CGRectGetMaxY(frame))) ||
            !onPixelGrid(place.toDevice, scale, CGPointMake(CGRectGetMaxX(frame), CGRectGetMinY(frame))))
            continue;
        CGColorRef background = sub->backgroundColor();
        bool opaque = (background && !background->pattern() && background->alpha() >= 1) ||
                      (sub->isOpaque() && sub->contentsScale() == scale);
        if (!opaque && sub->contentsScale() == scale) {
            Placement inSub{place.toDevice, CGRectOffset(place.clip, -t.tx, -t.ty)};
            cairo_matrix_translate(&inSub.toDevice, t.tx, t.ty);
            displayIfNeededSkippingHidden(sub, inSub);
            opaque = sub->cachedContentsOpaque();
        }
        if (!opaque) continue;
        hidden.push_back({(int)std::lround((CGRectGetMinX(frame) - CGRectGetMinX(bounds)) * scale),
                          (int)std::lround((CGRectGetMaxY(bounds) - CGRectGetMaxY(frame)) * scale),
                          (int)std::lround((CGRectGetMaxX(frame) - CGRectGetMinX(bounds)) * scale),
                          (int)std::lround((CGRectGetMaxY(bounds) - CGRectGetMinY(frame)) * scale)});
    }
    return hidden;
}

// Whether every area a kept drawing left out is still hidden where it is drawn now (`clip`, in
// the bitmap's pixels).
bool stillHidden(const std::vector<CALayer::PixelRect>& skipped, const std::vector<CALayer::PixelRect>& hidden,
                 const cairo_rectangle_int_t& clip) {
    if (skipped.empty()) return true;
    cairo_region_t* region = cairo_region_create();
    for (const CALayer::PixelRect& r : hidden) {
        const cairo_rectangle_int_t rect{r[0], r[1], r[2] - r[0], r[3] - r[1]};
        cairo_region_union_rectangle(region, &rect);
    }
    bool all = true;
    for (const CALayer::PixelRect& r : skipped) {
        const int x0 = std::max(r[0], clip.x), y0 = std::max(r[1], clip.y);
        const int x1 = std::min(r[2], clip.x + clip.width), y1 = std::min(r[3], clip.y + clip.height);
        const cairo_rectangle_int_t shown{x0, y0, x1 - x0, y1 - y0};
        all =
            all && (x1 <= x0 || y1 <= y0 || cairo_region_contains_rectangle(region, &shown) == CAIRO_REGION_OVERLAP_IN);
    }
    cairo_region_destroy(region);
    return all;
}

// The clip in pixels of the layer's bitmap (grown to whole pixels).
cairo_rectangle_int_t clipInBitmap(const CALayer* layer, const Placement& place) {
    const CGRect b = layer->bounds();
    const CGFloat scale = layer->contentsScale();
    const CGRect clip = CGRectIntersection(place.clip, b);
    if (CGRectIsNull(clip) || CGRectIsEmpty(clip)) return {0, 0, 0, 0};
    const int x0 = (int)std::floor((CGRectGetMinX(clip) - CGRectGetMinX(b)) * scale);
    const int y0 = (int)std::floor((CGRectGetMaxY(b) - CGRectGetMaxY(clip)) * scale);
    const int x1 = (int)std::ceil((CGRectGetMaxX(clip) - CGRectGetMinX(b)) * scale);
    const int y1 = (int)std::ceil((CGRectGetMaxY(b) - CGRectGetMinY(clip)) * scale);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Draws the layer's content if it is due, or if part of it that was left out hidden shows now.
void displayIfNeededSkippingHidden(CALayer* layer, const Placement& place) {
    std::vector<CALayer::PixelRect> hidden = hiddenBySublayers(layer, place);
    if (layer->needsDisplay() || !stillHidden(layer->skippedAreas(), hidden, clipInBitmap(layer, place)))
        layer->displaySkipping(std::move(hidden));
}

void renderBody(CALayer* layer, const CALayer* shown, CGContextRef c) {
    const CGRect bounds = shown->bounds();
    const CGFloat radius = shown->cornerRadius();
    if (CGColorRef background = shown->backgroundColor(); background && background->alpha() > 0) {
        CGContextSetFillColorWithColor(c, background);
        CGContextAddPath(c, boundsPath(bounds, radius));
        CGContextFillPath(c);
    }
    if (CGImageRef image = layer->contents()) {
        CGContextDrawImage(c, bounds, image);
    } else if (boundsMayShow(c, bounds)) {
        Placement place;
        cairo_t* cr = cairoOf(c);
        cairo_get_matrix(cr, &place.toDevice);
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        place.clip = CGRectMake(x0, y0, x1 - x0, y1 - y0);
        int left, top;
        if (drawsInPlace(layer, place, &left, &top))
            layer->displayInPlace(c, left, top);
        else
            displayIfNeededSkippingHidden(layer, place);
        if (CGImageRef cached = layer->cachedContents()) {
            // The cached part in the layer's (presented) bounds; y runs upward, the part's downward.
            const CGRect part = layer->cachedContentsPart();
            CGContextDrawImage(c,
                               CGRectMake(bounds.origin.x + part.origin.x * bounds.size.width,
                                          CGRectGetMaxY(bounds) - CGRectGetMaxY(part) * bounds.size.height,
                                          part.size.width * bounds.size.width, part.size.height * bounds.size.height),
                               cached);
        }
    }
    const bool masks = shown->masksToBounds();
    if (masks) {
        CGContextSaveGState(c);
        CGContextAddPath(c, boundsPath(bounds, radius));
        CGContextClip(c);
    }
    layer->renderOwnContent(c);
    for (const Ref<CALayer>& sublayer : layer->sublayers()) renderLayerInternal(sublayer, c);
    if (masks) CGContextRestoreGState(c);
    const CGFloat border = shown->borderWidth();
    if (CGColorRef color = shown->borderColor(); border > 0 && color) {
        CGContextSaveGState(c);
        CGContextSetStrokeColorWithColor(c, color);
        CGContextSetLineWidth(c, border);
        CGContextAddPath(c,
                         boundsPath(CGRectInset(bounds, border / 2, border / 2), std::max(0.0, radius - border / 2)));
        CGContextStrokePath(c);
        CGContextRestoreGState(c);
    }
}

}  // namespace

void QSDRenderLayer(CALayer* layer, CGContextRef context) {
    if (!layer) return;
    // Layers paint through Cairo directly: count the whole clip as ink.
    qsd::quartz::noteDeviceInk(context, -INFINITY, -INFINITY, INFINITY, INFINITY);
    renderLayerInternal(layer, context);
}

Ref<CGImage> QSDRenderLayerToImage(CALayer* root, CGSize size, CGFloat scale) {
    const size_t w = (size_t)std::ceil(size.width * scale), h = (size_t)std::ceil(size.height * scale);
    Ref<CGImage> image = make<CGImage>(w, h);
    QSDRenderLayer(root, bitmapContextOver(image, scale));
    return image;
}
