#include <CoreGraphics/CGContext.h>

#include <Accelerate/QSDKernelDispatch.h>

#include "CairoSupport.h"
#include "QSDAlphaBlur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

using namespace qsd::quartz;

namespace {

std::atomic<bool> tiledFillShortcut{true};  // opaque tiled fills copy rows of their cell
std::atomic<bool> imageShortcuts{true};     // opaque images copied, doubled ones filtered here

cairo_matrix_t toCairo(const CGAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
CGAffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

cairo_matrix_t baseOf(CGContextRef c) {
    cairo_matrix_t m;
    std::memcpy(&m, c->baseMatrix, sizeof m);
    return m;
}

// User space of `c` to its base space.
cairo_matrix_t userToBase(CGContextRef c) {
    cairo_matrix_t current, base = baseOf(c), result;
    cairo_get_matrix(cairoOf(c), &current);
    cairo_matrix_invert(&base);
    cairo_matrix_multiply(&result, &current, &base);
    return result;
}

}  // namespace

CGContext::CGContext(void* cairo, CGFloat heightInPoints, CGFloat scale)
    : _cairo(cairo_reference(static_cast<cairo_t*>(cairo))), _scale(scale) {
    _states.push_back(std::make_unique<State>());
    cairo_t* cr = static_cast<cairo_t*>(_cairo);
    cairo_identity_matrix(cr);
    cairo_translate(cr, 0, heightInPoints * scale);
    cairo_scale(cr, scale, -scale);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    static_assert(sizeof baseMatrix == sizeof m);
    std::memcpy(baseMatrix, &m, sizeof m);
    cairo_set_line_width(cr, 1);
}

CGContext::~CGContext() { cairo_destroy(static_cast<cairo_t*>(_cairo)); }

Ref<CGContext> qsd::quartz::bitmapContextOver(CGImageRef image, CGFloat scale) {
    cairo_t* cr = cairo_create(static_cast<cairo_surface_t*>(image->cairoSurface()));
    Ref<CGContext> context = make<CGContext>(cr, (CGFloat)image->height() / scale, scale);
    cairo_destroy(cr);
    return context;
}

void QSDCGContextSetTiledFillShortcut(bool enabled) { tiledFillShortcut = enabled; }
void qsd::quartz::QSDCGContextSetImageShortcuts(bool enabled) { imageShortcuts = enabled; }

Ref<CGContext> QSDCGBitmapContextCreate(size_t w, size_t h, CGFloat scale) {
    return bitmapContextOver(make<CGImage>(w, h), scale);
}

Ref<CGImage> CGBitmapContextCreateImage(CGContextRef c) {
    cairo_surface_t* target = cairo_get_target(cairoOf(c));
    cairo_surface_flush(target);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    return make<CGImage>((size_t)cairo_image_surface_get_width(target), (size_t)cairo_image_surface_get_height(target),
                         cairo_image_surface_get_data(target), (size_t)cairo_image_surface_get_stride(target));
}

void CGContextSaveGState(CGContextRef c) {
    c->_states.push_back(std::make_unique<CGContext::State>(c->state()));
    cairo_save(cairoOf(c));
}

void CGContextRestoreGState(CGContextRef c) {
    if (c->_states.size() <= 1) return;
    c->_states.pop_back();
    cairo_restore(cairoOf(c));
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) { cairo_translate(cairoOf(c), tx, ty); }
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) { cairo_scale(cairoOf(c), sx, sy); }
void CGContextRotateCTM(CGContextRef c, CGFloat angle) { cairo_rotate(cairoOf(c), angle); }
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) {
    const cairo_matrix_t m = toCairo(t);
    cairo_transform(cairoOf(c), &m);
}
CGAffineTransform CGContextGetCTM(CGContextRef c) { return fromCairo(userToBase(c)); }

void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color) { c->state().fill = color; }
void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color) { c->state().stroke = color; }
void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    c->state().fill = CGColorCreateGenericRGB(r, g, b, a);
}
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    c->state().stroke = CGColorCreateGenericRGB(r, g, b, a);
}
void CGContextSetGrayFillColor(CGContextRef c, CGFloat w, CGFloat a) {
    c->state().fill = CGColorCreateGenericGray(w, a);
}
void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat w, CGFloat a) {
    c->state().stroke = CGColorCreateGenericGray(w, a);
}
void CGContextSetAlpha(CGContextRef c, CGFloat alpha) { c->state().alpha = std::clamp(alpha, 0.0, 1.0); }
void CGContextSetLineWidth(CGContextRef c, CGFloat width) { cairo_set_line_width(cairoOf(c), width); }
void CGContextSetLineCap(CGContextRef c, CGLineCap cap) {
    cairo_set_line_cap(cairoOf(c), cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                                   : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                             : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
    cairo_set_line_join(cairoOf(c), join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                    : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetMiterLimit(CGContextRef c, CGFloat limit) { cairo_set_miter_limit(cairoOf(c), limit); }
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, size_t count) {
    std::vector<double> dashes(lengths, lengths + (lengths ? count : 0));
    cairo_set_dash(cairoOf(c), dashes.data(), (int)dashes.size(), phase);
}
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color) {
    c->state().shadowOffset = offset;
    c->state().shadowBlur = blur;
    c->state().shadowColor = color;
}
void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur) {
    CGContextSetShadowWithColor(c, offset, blur, CGColorCreateGenericRGB(0, 0, 0, 1.0 / 3.0));
}
void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode) {
    cairo_set_operator(cairoOf(c), mode == kCGBlendModeCopy    ? CAIRO_OPERATOR_SOURCE
                                   : mode == kCGBlendModeClear ? CAIRO_OPERATOR_CLEAR
                                                               : CAIRO_OPERATOR_OVER);
}
void CGContextSetShouldAntialias(CGContextRef c, bool antialias) {
    cairo_set_antialias(cairoOf(c), antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
void CGContextSetInterpolationQuality(CGContextRef, CGInterpolationQuality) {}

void CGContextBeginPath(CGContextRef c) { c->path = CGPathCreateMutable(); }
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) { CGPathMoveToPoint(c->path, nullptr, x, y); }
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) { CGPathAddLineToPoint(c->path, nullptr, x, y); }
void CGContextAddCurveToPoint(CGContextRef c, CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x,
                              CGFloat y) {
    CGPathAddCurveToPoint(c->path, nullptr, c1x, c1y, c2x, c2y, x, y);
}
void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cx, CGFloat cy, CGFloat x, CGFloat y) {
    CGPathAddQuadCurveToPoint(c->path, nullptr, cx, cy, x, y);
}
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat r, CGFloat a0, CGFloat a1, int clockwise) {
    CGPathAddArc(c->path, nullptr, x, y, r, a0, a1, clockwise != 0);
}
void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat r) {
    CGPathAddArcToPoint(c->path, nullptr, x1, y1, x2, y2, r);
}
void CGContextAddRect(CGContextRef c, CGRect rect) { CGPathAddRect(c->path, nullptr, rect); }
void CGContextAddEllipseInRect(CGContextRef c, CGRect rect) { CGPathAddEllipseInRect(c->path, nullptr, rect); }
void CGContextAddPath(CGContextRef c, CGPathRef path) { CGPathAddPath(c->path, nullptr, path); }
void CGContextClosePath(CGContextRef c) { CGPathCloseSubpath(c->path); }
bool CGContextIsPathEmpty(CGContextRef c) { return CGPathIsEmpty(c->path); }

namespace {

CGRect strokeExtents(CGContextRef c, CGRect box) {
    const CGFloat w = cairo_get_line_width(cairoOf(c));
    return CGRectInset(box, -w * 2, -w * 2);  // miters and caps stay inside twice the width
}

// A path that is one rectangle with sides along the axes (as CGPathCreateWithRect makes it).
bool isAxisAlignedRect(CGPathRef path) {
    const auto& e = path->elements;
    if (e.size() != 5 || e[0].type != kCGPathElementMoveToPoint || e[4].type != kCGPathElementCloseSubpath)
        return false;
    for (int i = 1; i < 4; ++i)
        if (e[i].type != kCGPathElementAddLineToPoint) return false;
    for (int i = 0; i < 4; ++i) {
        const CGPoint a = e[i].points[0], b = e[(i + 1) % 4].points[0];
        if ((a.x != b.x) == (a.y != b.y)) return false;  // each side moves along exactly one axis
    }
    return true;
}

bool nearInteger(double v, int* out) {
    const double r = std::nearbyint(v);
    if (std::fabs(v - r) > 1e-9 || std::fabs(r) > 1e8) return false;
    *out = (int)r;
    return true;
}

// The clip of `cr` in device pixels as whole-pixel rectangles; false when it is not one.
bool deviceClip(cairo_t* cr, std::vector<cairo_rectangle_int_t>* boxes) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool representable = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; representable && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        representable = nearInteger(r.x, &x0) && nearInteger(r.y, &y0) && nearInteger(r.x + r.width, &x1) &&
                        nearInteger(r.y + r.height, &y1);
        boxes->push_back({x0, y0, x1 - x0, y1 - y0});
    }
    cairo_rectangle_list_destroy(clip);
    return representable;
}

// Writes the rows of a w x h area with its top left corner at (x0, y0) in `target` that the clip
// shows: `row(j, out)` gives the area's row j whole, or copies its pixels from `from` on to `out`.
template <typename Row>
void writeRows(cairo_surface_t* target, const std::vector<cairo_rectangle_int_t>& clip, int x0, int y0, int w, int h,
               const Row& row) {
    cairo_surface_flush(target);
    uint8_t* pixels = cairo_image_surface_get_data(target);
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const size_t stride = (size_t)cairo_image_surface_get_stride(target);
    for (const cairo_rectangle_int_t& b : clip) {
        const int left = std::max({b.x, x0, 0}), right = std::min({b.x + b.width, x0 + w, width});
        const int top = std::max({b.y, y0, 0}), bottom = std::min({b.y + b.height, y0 + h, height});
        if (left >= right || top >= bottom) continue;
        for (int y = top; y < bottom; ++y)
            row(y - y0, left - x0, right - left, reinterpret_cast<uint32_t*>(pixels + (size_t)y * stride) + left);
        cairo_surface_mark_dirty_rectangle(target, left, top, right - left, bottom - top);
    }
}

// True when every pixel of an ARGB32 cell is opaque (then painting it over anything is a copy);
// remembered on the cell.
bool cellIsOpaque(cairo_surface_t* cell) {
    static const cairo_user_data_key_t key{};
    if (void* known = cairo_surface_get_user_data(cell, &key)) return known == &key;
    cairo_surface_flush(cell);
    const uint8_t* data = cairo_image_surface_get_data(cell);
    const int w = cairo_image_surface_get_width(cell), h = cairo_image_surface_get_height(cell);
    const int stride = cairo_image_surface_get_stride(cell);
    bool opaque = data != nullptr;
    for (int y = 0; opaque && y < h; ++y)
        opaque = QSDPixelsAnded(reinterpret_cast<const uint32_t*>(data + (size_t)y * stride), (size_t)w) >> 24 == 0xff;
    static const char notOpaque = 0;
    cairo_surface_set_user_data(cell, &key, opaque ? (void*)&key : (void*)&notOpaque, nullptr);
    return opaque;
}

// Fills a rectangle with an opaque pattern by copying rows of its cell, when that gives exactly
// the pixels Cairo's general fill would: the rectangle and the clip fall on whole device pixels,
// the cell maps to device pixels one to one at a whole-pixel offset, the fill is opaque, painted
// over, and casts no shadow. Large tiled grounds are filled this way; false leaves the fill to Cairo.
bool fillTiledRect(CGContextRef c, CGPathRef path) {
    if (!tiledFillShortcut || !isAxisAlignedRect(path)) return false;
    CGColorRef color = c->state().fill;
    CGPattern* pattern = color ? color->pattern() : nullptr;
    if (!pattern || color->alpha() * c->state().alpha < 1) return false;
    cairo_t* cr = cairoOf(c);
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
    const CGRect box = CGPathGetBoundingBox(path);
    ShadowArea shadow;
    if (shadowArea(c, box, &shadow)) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double offsetX, offsetY, scaleX, scaleY;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    if (offsetX != 0 || offsetY != 0 || scaleX != 1 || scaleY != 1) return false;
    // The rectangle in device pixels.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xy != 0 || ctm.yx != 0) return false;
    double ax = CGRectGetMinX(box), ay = CGRectGetMinY(box), bx = CGRectGetMaxX(box), by = CGRectGetMaxY(box);
    cairo_user_to_device(cr, &ax, &ay);
    cairo_user_to_device(cr, &bx, &by);
    int x0, y0, x1, y1;
    if (!nearInteger(std::min(ax, bx), &x0) || !nearInteger(std::min(ay, by), &y0) ||
        !nearInteger(std::max(ax, bx), &x1) || !nearInteger(std::max(ay, by), &y1))
        return false;
    // Device pixels to cell pixels: the same map setSource gives Cairo, which must be a whole-pixel shift.
    auto* cell = static_cast<cairo_surface_t*>(pattern->cachedCell(c->backingScale()));
    if (cairo_image_surface_get_format(cell) != CAIRO_FORMAT_ARGB32 || !cellIsOpaque(cell)) return false;
    cairo_save(cr);
    setSource(c, cr, color);
    cairo_matrix_t userToCell, deviceToUser = ctm, deviceToCell;
    cairo_pattern_get_matrix(cairo_get_source(cr), &userToCell);
    cairo_restore(cr);
    if (cairo_matrix_invert(&deviceToUser) != CAIRO_STATUS_SUCCESS) return false;
    cairo_matrix_multiply(&deviceToCell, &deviceToUser, &userToCell);
    int shiftX, shiftY;
    if (std::fabs(deviceToCell.xx - 1) > 1e-12 || std::fabs(deviceToCell.yy - 1) > 1e-12 ||
        std::fabs(deviceToCell.xy) > 1e-12 || std::fabs(deviceToCell.yx) > 1e-12 ||
        !nearInteger(deviceToCell.x0, &shiftX) || !nearInteger(deviceToCell.y0, &shiftY))
        return false;
    std::vector<cairo_rectangle_int_t> clip;
    if (!deviceClip(cr, &clip)) return false;
    cairo_surface_flush(cell);
    const uint8_t* cellPixels = cairo_image_surface_get_data(cell);
    if (!cairo_image_surface_get_data(target) || !cellPixels) return false;
    const int cellWidth = cairo_image_surface_get_width(cell), cellHeight = cairo_image_surface_get_height(cell);
    const int cellStride = cairo_image_surface_get_stride(cell);
    auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    writeRows(target, clip, x0, y0, x1 - x0, y1 - y0, [&](int j, int from, int count, uint32_t* out) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(cellPixels + (size_t)wrap(y0 + j + shiftY, cellHeight) * cellStride);
        for (int x = x0 + from, end = x + count, at = wrap(x + shiftX, cellWidth); x < end; at = 0) {
            const int run = std::min(end - x, cellWidth - at);
            std::memcpy(out, row + at, (size_t)run * sizeof(uint32_t));
            out += run, x += run;
        }
    });
    return true;
}

void drawPath(CGContextRef c, CGPathRef path, CGPathDrawingMode mode) {
    if (CGPathIsEmpty(path)) return;
    const bool fill = mode != kCGPathStroke;
    const bool stroke = mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke;
    const bool evenOdd = mode == kCGPathEOFill || mode == kCGPathEOFillStroke;
    CGRect box = CGPathGetBoundingBox(path);
    if (stroke) box = strokeExtents(c, box);
    if (c->tracksInk) {
        // Miter joins may reach half the width times the miter limit beyond the path.
        const double w = cairo_get_line_width(cairoOf(c)) / 2 * std::max(cairo_get_miter_limit(cairoOf(c)), 2.0);
        noteInk(c, stroke ? CGRectInset(CGPathGetBoundingBox(path), -w, -w) : box);
    }
    if (mode == kCGPathFill || mode == kCGPathEOFill) {
        if (fillTiledRect(c, path)) return;
    }
    withShadow(c, box, [&](cairo_t* cr) {
        cairo_new_path(cr);
        appendPath(cr, path);
        if (fill) {
            cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            setSource(c, cr, c->state().fill);
            if (stroke)
                cairo_fill_preserve(cr);
            else
                cairo_fill(cr);
        }
        if (stroke) {
            setSource(c, cr, c->state().stroke);
            cairo_stroke(cr);
        }
    });
}

void drawAndClear(CGContextRef c, CGPathDrawingMode mode) {
    Ref<CGPath> path = std::move(c->path);
    c->path = CGPathCreateMutable();
    drawPath(c, path, mode);
}

}  // namespace

void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode) { drawAndClear(c, mode); }
void CGContextFillPath(CGContextRef c) { drawAndClear(c, kCGPathFill); }
void CGContextEOFillPath(CGContextRef c) { drawAndClear(c, kCGPathEOFill); }
void CGContextStrokePath(CGContextRef c) { drawAndClear(c, kCGPathStroke); }
void CGContextFillRect(CGContextRef c, CGRect rect) { drawPath(c, CGPathCreateWithRect(rect, nullptr), kCGPathFill); }
void CGContextFillRects(CGContextRef c, const CGRect* rects, size_t count) {
    Ref<CGPath> path = CGPathCreateMutable();
    for (size_t i = 0; i < count; ++i) CGPathAddRect(path, nullptr, rects[i]);
    drawPath(c, path, kCGPathFill);
}
void CGContextStrokeRect(CGContextRef c, CGRect rect) {
    drawPath(c, CGPathCreateWithRect(rect, nullptr), kCGPathStroke);
}
void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width) {
    cairo_t* cr = cairoOf(c);
    const double saved = cairo_get_line_width(cr);
    cairo_set_line_width(cr, width);
    CGContextStrokeRect(c, rect);
    cairo_set_line_width(cr, saved);
}
void CGContextClearRect(CGContextRef c, CGRect rect) {
    // A context that tracks its ink draws into a transparent bitmap: before anything is drawn,
    // clearing changes nothing (and would touch every pixel of a fresh bitmap).
    if (c->tracksInk && c->ink[2] <= c->ink[0]) return;
    cairo_t* cr = cairoOf(c);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr);
    cairo_restore(cr);
}
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect) {
    drawPath(c, CGPathCreateWithEllipseInRect(rect, nullptr), kCGPathFill);
}
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect) {
    drawPath(c, CGPathCreateWithEllipseInRect(rect, nullptr), kCGPathStroke);
}
void CGContextStrokeLineSegments(CGContextRef c, const CGPoint* points, size_t count) {
    Ref<CGPath> path = CGPathCreateMutable();
    for (size_t i = 0; i + 1 < count; i += 2) {
        CGPathMoveToPoint(path, nullptr, points[i].x, points[i].y);
        CGPathAddLineToPoint(path, nullptr, points[i + 1].x, points[i + 1].y);
    }
    drawPath(c, path, kCGPathStroke);
}

void CGContextClip(CGContextRef c) {
    cairo_t* cr = cairoOf(c);
    cairo_new_path(cr);
    appendPath(cr, c->path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    c->path = CGPathCreateMutable();
}
void CGContextEOClip(CGContextRef c) {
    cairo_t* cr = cairoOf(c);
    cairo_new_path(cr);
    appendPath(cr, c->path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    c->path = CGPathCreateMutable();
}
void CGContextClipToRect(CGContextRef c, CGRect rect) {
    cairo_t* cr = cairoOf(c);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
}
CGRect CGContextGetClipBoundingBox(CGContextRef c) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cairoOf(c), &x0, &y0, &x1, &y1);
    return CGRectStandardize(CGRectMake(x0, y0, x1 - x0, y1 - y0));
}

namespace {

// One row of an image doubled in size as Pixman's bilinear filter samples it with padded edges:
// output pixel i lies at source position i / 2 - 1/4, so its taps are the two nearest source
// pixels weighted 3:1 (Pixman's 7-bit weights 96 and 32, in both directions), and the sum is
// truncated: (sum of weight products times taps) >> 14, which with these weights is the sum of
// the 1-and-3 products >> 4. `near` is the source row weighted 3, `far` the other one. Channels
// are blended alike whatever they hold, so bytes are handled in memory order.
struct DoubledRow {
    std::vector<uint16_t> vertical;   // 3 near + far per channel, a pixel to spare at each end
    std::vector<uint32_t> even, odd;  // output pixels 2m and 2m + 1
};

// Each a loop of its own, on pointers that do not overlap, so the compiler runs it many channels a
// step; dispatched to the processor's widest build.
void blendRows(const uint8_t* near, const uint8_t* far, uint16_t* v, int n) {
    qsd::dispatchKernel(
        [](const uint8_t* __restrict near, const uint8_t* __restrict far, uint16_t* __restrict v, int n) {
            for (int k = 0; k < n; ++k) v[k] = (uint16_t)(3 * near[k] + far[k]);
        },
        near, far, v, n);
}
void blendColumns(const uint16_t* v, uint8_t* even, uint8_t* odd, int n) {
    qsd::dispatchKernel(
        [](const uint16_t* __restrict v, uint8_t* __restrict even, uint8_t* __restrict odd, int n) {
            for (int k = 0; k < n; ++k) even[k] = (uint8_t)((v[k - 4] + 3 * v[k]) >> 4);
            for (int k = 0; k < n; ++k) odd[k] = (uint8_t)((3 * v[k] + v[k + 4]) >> 4);
        },
        v, even, odd, n);
}
void interleave(const uint32_t* even, const uint32_t* odd, uint32_t* out, int width, uint32_t alpha) {
    qsd::dispatchKernel(
        [](const uint32_t* __restrict even, const uint32_t* __restrict odd, uint32_t* __restrict out, int width,
           uint32_t alpha) {
            for (int m = 0; m < width; ++m) out[2 * m] = even[m] | alpha, out[2 * m + 1] = odd[m] | alpha;
        },
        even, odd, out, width, alpha);
}

void doubleRow(const uint8_t* near, const uint8_t* far, int width, bool opaque, DoubledRow& work, uint32_t* out) {
    const int n = width * 4;
    work.vertical.resize((size_t)n + 8);
    work.even.resize((size_t)width);
    work.odd.resize((size_t)width);
    uint16_t* v = work.vertical.data() + 4;  // padded edges: the end pixels repeated
    blendRows(near, far, v, n);
    for (int k = 0; k < 4; ++k) v[k - 4] = v[k], v[n + k] = v[n - 4 + k];
    blendColumns(v, reinterpret_cast<uint8_t*>(work.even.data()), reinterpret_cast<uint8_t*>(work.odd.data()), n);
    // No alpha in the source: Pixman reads it as opaque.
    interleave(work.even.data(), work.odd.data(), out, width, opaque ? 0xff000000u : 0);
}

// Where an image drawn by `c` into `rect` may be written pixel by pixel, exactly as Cairo would
// draw it: painted whole (no transparency, shadow or other operator) into an ARGB32 image
// surface, its pixels mapped to device pixels by a whole-pixel shift and a scale, and the clip
// whole device pixels.
struct ImageOnPixels {
    cairo_surface_t* target = nullptr;
    double scaleX = 0, scaleY = 0;  // device pixels an image pixel
    int x0 = 0, y0 = 0;             // where the image's top left corner lands
    std::vector<cairo_rectangle_int_t> clip;
};

bool imageOnPixels(CGContextRef c, CGRect rect, CGImageRef image, CGFloat alpha, ImageOnPixels* place) {
    if (!imageShortcuts || alpha * c->state().alpha != 1) return false;
    cairo_t* cr = cairoOf(c);
    ShadowArea shadow;
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || shadowArea(c, rect, &shadow)) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || !cairo_image_surface_get_data(target))
        return false;
    double offsetX, offsetY, scaleX, scaleY;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    if (offsetX != 0 || offsetY != 0 || scaleX != 1 || scaleY != 1) return false;
    // Image pixels to device pixels: the image's top row at the rectangle's maximum y.
    cairo_matrix_t imageToUser, ctm, imageToDevice;
    cairo_matrix_init(&imageToUser, rect.size.width / (double)image->width(), 0, 0,
                      -rect.size.height / (double)image->height(), rect.origin.x, rect.origin.y + rect.size.height);
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_multiply(&imageToDevice, &imageToUser, &ctm);
    if (imageToDevice.xy != 0 || imageToDevice.yx != 0 || !nearInteger(imageToDevice.x0, &place->x0) ||
        !nearInteger(imageToDevice.y0, &place->y0) || !deviceClip(cr, &place->clip))
        return false;
    place->target = target;
    place->scaleX = imageToDevice.xx;
    place->scaleY = imageToDevice.yy;
    return true;
}

// Draws an image known opaque at its own size on whole device pixels: painting it over anything
// gives its pixels, so they are copied.
bool copyOpaqueImage(CGContextRef c, CGRect rect, CGImageRef image, CGFloat alpha) {
    ImageOnPixels place;
    if (!QSDImageKnownOpaque(image) || !imageOnPixels(c, rect, image, alpha, &place) || place.scaleX != 1 ||
        place.scaleY != 1)
        return false;
    auto* source = static_cast<cairo_surface_t*>(image->cairoSurface());
    if (cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32) return false;
    const uint8_t* sourcePixels = image->data();
    const size_t sourceStride = image->bytesPerRow();
    writeRows(place.target, place.clip, place.x0, place.y0, (int)image->width(), (int)image->height(),
              [&](int j, int from, int count, uint32_t* out) {
                  std::memcpy(out, sourcePixels + (size_t)j * sourceStride + (size_t)from * 4, (size_t)count * 4);
              });
    return true;
}

// Draws `image` at exactly twice its size in device pixels onto pixels nothing has been drawn on
// yet (`ink` holds what had been drawn before), writing what Cairo's filter gives there: painted
// over transparent pixels, a sample is itself. A pattern's cell made from a texture at scale 2 is
// drawn this way.
bool drawDoubledOntoClearPixels(CGContextRef c, CGRect rect, CGImageRef image, CGFloat alpha, const int ink[4]) {
    ImageOnPixels place;
    if (!c->tracksInk || !imageOnPixels(c, rect, image, alpha, &place) || place.scaleX != 2 || place.scaleY != 2)
        return false;
    auto* source = static_cast<cairo_surface_t*>(image->cairoSurface());
    const cairo_format_t format = cairo_image_surface_get_format(source);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    const int width = (int)image->width(), height = (int)image->height();
    const int x0 = place.x0, y0 = place.y0, x1 = x0 + 2 * width, y1 = y0 + 2 * height;
    if (ink[2] > ink[0] && ink[0] < x1 && x0 < ink[2] && ink[1] < y1 && y0 < ink[3]) return false;
    const uint8_t* sourcePixels = image->data();
    const size_t sourceStride = image->bytesPerRow();
    DoubledRow work;
    std::vector<uint32_t> doubled((size_t)width * 2);
    writeRows(place.target, place.clip, x0, y0, 2 * width, 2 * height, [&](int j, int from, int count, uint32_t* out) {
        // Output row 2m leans on source row m, with m - 1 beside it; row 2m + 1 on m, with m + 1.
        const int m = j / 2, other = std::clamp(j % 2 ? m + 1 : m - 1, 0, height - 1);
        // A whole row is written in place; part of one through the spare row.
        const bool whole = from == 0 && count == 2 * width;
        doubleRow(sourcePixels + (size_t)m * sourceStride, sourcePixels + (size_t)other * sourceStride, width,
                  format == CAIRO_FORMAT_RGB24, work, whole ? out : doubled.data());
        if (!whole) std::memcpy(out, doubled.data() + from, (size_t)count * 4);
    });
    return true;
}

}  // namespace

void QSDCGContextDrawImageWithAlpha(CGContextRef c, CGRect rect, CGImageRef image, CGFloat alpha) {
    if (!image || image->width() == 0 || image->height() == 0 || CGRectIsEmpty(rect)) return;
    rect = CGRectStandardize(rect);
    const int inkBefore[4] = {c->ink[0], c->ink[1], c->ink[2], c->ink[3]};
    noteInk(c, rect);
    if (copyOpaqueImage(c, rect, image, alpha) || drawDoubledOntoClearPixels(c, rect, image, alpha, inkBefore)) return;
    withShadow(c, rect, [&](cairo_t* cr) {
        cairo_save(cr);
        // The image's top row goes to the rectangle's maximum y.
        cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
        cairo_scale(cr, rect.size.width / (double)image->width(), -rect.size.height / (double)image->height());
        cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(image->cairoSurface()), 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, (double)image->width(), (double)image->height());
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha * c->state().alpha);
        cairo_restore(cr);
    });
}

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
    QSDCGContextDrawImageWithAlpha(c, rect, image, 1);
}

namespace qsd::quartz {

void appendPath(cairo_t* cr, CGPathRef path) {
    if (!path) return;
    CGPoint current{};
    for (const CGPathElement& e : path->elements) {
        switch (e.type) {
            case kCGPathElementMoveToPoint:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                current = e.points[0];
                break;
            case kCGPathElementAddLineToPoint:
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                current = e.points[0];
                break;
            case kCGPathElementAddQuadCurveToPoint: {
                const CGPoint q = e.points[0], p = e.points[1];
                cairo_curve_to(cr, current.x + 2.0 / 3 * (q.x - current.x), current.y + 2.0 / 3 * (q.y - current.y),
                               p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y), p.x, p.y);
                current = p;
                break;
            }
            case kCGPathElementAddCurveToPoint:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                current = e.points[2];
                break;
            case kCGPathElementCloseSubpath: {
                cairo_close_path(cr);
                double x, y;
                cairo_get_current_point(cr, &x, &y);
                current = {x, y};
                break;
            }
        }
    }
}

void setSource(CGContextRef c, cairo_t* cr, CGColorRef color, CGFloat alpha) {
    alpha *= c->state().alpha;
    if (!color) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        return;
    }
    CGPattern* pattern = color->pattern();
    if (!pattern) {
        const auto& k = color->components();
        cairo_set_source_rgba(cr, k[0], k[1], k[2], k[3] * alpha);
        return;
    }
    const double scale = c->backingScale();
    auto* cell = static_cast<cairo_surface_t*>(pattern->cachedCell(scale));
    cairo_surface_t* source = cell;
    const double a = color->alpha() * alpha;
    if (a < 1) {
        // A faded copy of the cell: Cairo sources carry no separate opacity.
        const int w = cairo_image_surface_get_width(cell), h = cairo_image_surface_get_height(cell);
        source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* fade = cairo_create(source);
        cairo_set_source_surface(fade, cell, 0, 0);
        cairo_paint_with_alpha(fade, a);
        cairo_destroy(fade);
    } else {
        cairo_surface_reference(source);
    }
    cairo_pattern_t* p = cairo_pattern_create_for_surface(source);
    cairo_surface_destroy(source);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    // User space -> base space -> pattern space -> cell pixels (rows top down).
    cairo_matrix_t m = userToBase(c), inversePattern = toCairo(pattern->matrix), cellPixels, result;
    cairo_matrix_invert(&inversePattern);
    cairo_matrix_init(&cellPixels, scale, 0, 0, -scale, 0, pattern->yStep * scale);
    cairo_matrix_multiply(&result, &m, &inversePattern);
    cairo_matrix_multiply(&result, &result, &cellPixels);
    cairo_pattern_set_matrix(p, &result);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

void blurAlpha(cairo_surface_t* surface, double sigma) {
    cairo_surface_flush(surface);
    QSDBlurAlpha8(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                  cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface), sigma);
    cairo_surface_mark_dirty(surface);
}

// The device-pixel bounds of a rectangle given by its corners in user space (any rotation or scale).
struct DeviceBounds {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};
DeviceBounds userToDeviceBounds(cairo_t* cr, double ux0, double uy0, double ux1, double uy1) {
    double xs[4] = {ux0, ux1, ux0, ux1}, ys[4] = {uy0, uy0, uy1, uy1};
    DeviceBounds b;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        b.x0 = std::min(b.x0, xs[i]), b.x1 = std::max(b.x1, xs[i]);
        b.y0 = std::min(b.y0, ys[i]), b.y1 = std::max(b.y1, ys[i]);
    }
    return b;
}

bool shadowArea(CGContextRef c, CGRect userExtents, ShadowArea* area) {
    cairo_t* cr = cairoOf(c);
    const CGContext::State& state = c->state();
    const bool shadow = state.shadowColor && state.shadowColor->alpha() > 0 &&
                        (state.shadowBlur > 0 || state.shadowOffset.width != 0 || state.shadowOffset.height != 0);
    if (!shadow || CGRectIsNull(userExtents)) return false;
    const double sigma = state.shadowBlur * 0.5 * c->backingScale();
    const int pad = (int)std::ceil(3 * sigma) + 2;
    // What is drawn, in device pixels.
    const DeviceBounds d = userToDeviceBounds(cr, CGRectGetMinX(userExtents), CGRectGetMinY(userExtents),
                                              CGRectGetMaxX(userExtents), CGRectGetMaxY(userExtents));
    area->left = (int)std::floor(d.x0) - pad;
    area->top = (int)std::floor(d.y0) - pad;
    area->width = (int)std::ceil(d.x1) + pad - area->left;
    area->height = (int)std::ceil(d.y1) + pad - area->top;
    area->sigma = sigma;
    return area->width > 0 && area->height > 0 && (long)area->width * area->height < 64L * 1024 * 1024;
}

cairo_matrix_t userToShadowArea(CGContextRef c, const ShadowArea& area) {
    cairo_matrix_t m;
    cairo_get_matrix(cairoOf(c), &m);
    m.x0 -= area.left;
    m.y0 -= area.top;
    return m;
}

void paintShadow(CGContextRef c, cairo_surface_t* mask, const ShadowArea& area) {
    cairo_t* cr = cairoOf(c);
    const CGContext::State& state = c->state();
    const double scale = c->backingScale();
    const auto& k = state.shadowColor->components();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_rgba(cr, k[0], k[1], k[2], k[3] * state.alpha);
    // Shadow offsets are in base space, y upward; device y runs downward.
    cairo_mask_surface(cr, mask, area.left + state.shadowOffset.width * scale,
                       area.top - state.shadowOffset.height * scale);
    cairo_restore(cr);
}

void noteDeviceInk(CGContextRef c, double x0, double y0, double x1, double y1) {
    if (!c->tracksInk) return;
    cairo_t* cr = cairoOf(c);
    // The clip's extents in device pixels.
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const DeviceBounds clip = userToDeviceBounds(cr, cx0, cy0, cx1, cy1);
    // Antialiasing reaches into the pixels the extents touch; one more pixel for rounding.
    const int left = (int)std::floor(std::max(x0, clip.x0)) - 1, top = (int)std::floor(std::max(y0, clip.y0)) - 1;
    const int right = (int)std::ceil(std::min(x1, clip.x1)) + 1, bottom = (int)std::ceil(std::min(y1, clip.y1)) + 1;
    if (right <= left || bottom <= top) return;
    int* ink = c->ink;
    if (ink[2] <= ink[0]) {
        ink[0] = left, ink[1] = top, ink[2] = right, ink[3] = bottom;
    } else {
        ink[0] = std::min(ink[0], left), ink[1] = std::min(ink[1], top);
        ink[2] = std::max(ink[2], right), ink[3] = std::max(ink[3], bottom);
    }
}

void noteInk(CGContextRef c, CGRect userExtents) {
    if (!c->tracksInk || CGRectIsNull(userExtents)) return;
    const DeviceBounds d = userToDeviceBounds(cairoOf(c), CGRectGetMinX(userExtents), CGRectGetMinY(userExtents),
                                              CGRectGetMaxX(userExtents), CGRectGetMaxY(userExtents));
    noteDeviceInk(c, d.x0, d.y0, d.x1, d.y1);
}

void withShadow(CGContextRef c, CGRect userExtents, const std::function<void(cairo_t*)>& draw) {
    cairo_t* cr = cairoOf(c);
    ShadowArea area;
    if (shadowArea(c, userExtents, &area)) {
        const double scale = c->backingScale();
        const double x = area.left + c->state().shadowOffset.width * scale,
                     y = area.top - c->state().shadowOffset.height * scale;
        noteDeviceInk(c, x, y, x + area.width, y + area.height);
        cairo_surface_t* mask =
            static_cast<cairo_surface_t*>(QSDCreateAlphaSurface((size_t)area.width, (size_t)area.height));
        cairo_t* mcr = cairo_create(mask);
        const cairo_matrix_t m = userToShadowArea(c, area);
        cairo_set_matrix(mcr, &m);
        cairo_set_line_width(mcr, cairo_get_line_width(cr));
        cairo_set_line_cap(mcr, cairo_get_line_cap(cr));
        cairo_set_line_join(mcr, cairo_get_line_join(cr));
        const int dashes = cairo_get_dash_count(cr);
        std::vector<double> dash(dashes);
        double phase = 0;
        if (dashes) cairo_get_dash(cr, dash.data(), &phase);
        cairo_set_dash(mcr, dash.data(), dashes, phase);
        draw(mcr);
        cairo_destroy(mcr);
        blurAlpha(mask, area.sigma);
        paintShadow(c, mask, area);
        cairo_surface_destroy(mask);
    }
    draw(cr);
}

}  // namespace qsd::quartz
