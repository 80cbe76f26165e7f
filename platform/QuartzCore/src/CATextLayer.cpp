#include <QuartzCore/CATextLayer.h>

#include "CairoSupport.h"
#include "QSDTextKey.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

using qsd::quartz::appendNumber;
using qsd::quartz::appendText;
using qsd::quartz::as;

const CATextLayerAlignmentMode kCAAlignmentNatural = "natural", kCAAlignmentLeft = "left", kCAAlignmentRight = "right",
                               kCAAlignmentCenter = "center", kCAAlignmentJustified = "justified";

CATextLayer::CATextLayer()
    : _foregroundColor(CGColorCreateGenericRGB(1, 1, 1, 1)), _alignmentMode(kCAAlignmentNatural) {}

Ref<NSAttributedString> CATextLayer::string() const {
    if (_attributed) return _attributed;
    if (_plain.empty()) return nullptr;
    NSAttributes attributes;
    attributes[NSFontAttributeName] =
        _font ? NSFont::fontWithNameSize(_font->fontName(), _fontSize) : NSFont::systemFontOfSize(_fontSize);
    if (!attributes[NSFontAttributeName]) attributes.erase(NSFontAttributeName);
    if (_foregroundColor) attributes[NSForegroundColorAttributeName] = _foregroundColor;
    return NSAttributedString::stringWithAttributes(_plain, attributes);
}

void CATextLayer::setString(const NSAttributedString* string) {
    CAValue old;
    propertyWillChange("string", &old);
    _attributed = const_cast<NSAttributedString*>(string);
    _plain.clear();
    propertyDidChange("string", old);
}

void CATextLayer::setString(const std::string& string) {
    CAValue old;
    propertyWillChange("string", &old);
    _attributed = nullptr;
    _plain = string;
    propertyDidChange("string", old);
}

void CATextLayer::setFont(NSFont* font) { change("font", _font, Ref<NSFont>(font)); }
void CATextLayer::setFontSize(CGFloat size) {
    if (_fontSize != size) change("fontSize", _fontSize, size);
}
void CATextLayer::setForegroundColor(CGColorRef color) {
    if (!CGColorEqualToColor(_foregroundColor, color)) change("foregroundColor", _foregroundColor, Ref<CGColor>(color));
}
void CATextLayer::setAlignmentMode(CATextLayerAlignmentMode mode) {
    if (_alignmentMode != mode) change("alignmentMode", _alignmentMode, std::move(mode));
}
void CATextLayer::setWrapped(bool wrapped) {
    if (_wrapped != wrapped) change("wrapped", _wrapped, wrapped);
}

CAValue CATextLayer::valueForKey(const std::string& key) const {
    if (key == "fontSize") return _fontSize;
    if (key == "foregroundColor") return _foregroundColor;
    return CALayer::valueForKey(key);
}

void CATextLayer::setValueForKey(const CAValue& value, const std::string& key) {
    if (key == "fontSize")
        setFontSize(as(value, _fontSize));
    else if (key == "foregroundColor")
        setForegroundColor(as(value, _foregroundColor));
    else
        CALayer::setValueForKey(value, key);
}

namespace {

// The text of a layer as last drawn, in device pixels: laying out and filling glyph outlines is
// the costliest part of drawing an editor, and its labels and readouts rarely change between
// frames. Kept per layer (main thread) with a description of everything the picture depends on:
// the text and the attributes that drawing reads, the bounds, alignment and wrapping, the
// context's alpha, scale and position within a device pixel.
struct TextPicture {
    Weak<CATextLayer> owner;
    std::string key;
    cairo_surface_t* surface = nullptr;
    int left = 0, top = 0;
    TextPicture() = default;
    TextPicture(const TextPicture&) = delete;
    TextPicture& operator=(const TextPicture&) = delete;
    ~TextPicture() {
        if (surface) cairo_surface_destroy(surface);
    }
};

class TextPictures {
public:
    static TextPictures& shared() {
        static TextPictures* pictures = new TextPictures();  // lives for the process, like the layers
        return *pictures;
    }
    TextPicture& of(CATextLayer* layer) {
        std::unique_ptr<TextPicture>& picture = _pictures[layer];
        if (!picture || picture->owner.get() != layer) {
            picture = std::make_unique<TextPicture>();  // new, or a gone layer's at the same address
            picture->owner = layer;
            if (_pictures.size() > 2 * _live) sweep();
        }
        return *picture;
    }

private:
    // Forgets the pictures of layers that have gone.
    void sweep() {
        std::erase_if(_pictures, [](const auto& entry) { return entry.second->owner.get() != entry.first; });
        _live = std::max<size_t>(_pictures.size(), 64);
    }
    std::unordered_map<const CATextLayer*, std::unique_ptr<TextPicture>> _pictures;
    size_t _live = 64;
};

}  // namespace

void CATextLayer::renderOwnContent(CGContextRef context) {
    Ref<NSAttributedString> text = string();
    if (!text) return;
    int alignment = -1;  // natural: the string's own paragraph style
    if (_alignmentMode == kCAAlignmentCenter) alignment = NSTextAlignmentCenter;
    if (_alignmentMode == kCAAlignmentRight) alignment = NSTextAlignmentRight;
    if (_alignmentMode == kCAAlignmentLeft) alignment = NSTextAlignmentLeft;
    const CGRect rect = bounds();
    cairo_t* cr = qsd::quartz::cairoOf(context);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The bounds in device pixels, with a pixel to spare for antialiasing.
    const double x0 = m.x0 + m.xx * CGRectGetMinX(rect), x1 = m.x0 + m.xx * CGRectGetMaxX(rect);
    const double y0 = m.y0 + m.yy * CGRectGetMinY(rect), y1 = m.y0 + m.yy * CGRectGetMaxY(rect);
    const int left = (int)std::floor(std::min(x0, x1)) - 1, top = (int)std::floor(std::min(y0, y1)) - 1;
    const int width = (int)std::ceil(std::max(x0, x1)) + 1 - left, height = (int)std::ceil(std::max(y0, y1)) + 1 - top;
    // Drawn directly: into a layer's own bitmap (its drawing), turned or slanted, or very large.
    if (context->tracksInk || m.xy != 0 || m.yx != 0 || width <= 0 || height <= 0 || (long)width * height > 1 << 20) {
        QSDAttributedStringDrawInRect(text, rect, context, _wrapped, alignment);
        return;
    }
    std::string key;
    for (double v :
         {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, (double)alignment, (double)_wrapped,
          context->state().alpha, m.xx, m.yy, m.x0 - std::floor(m.x0), m.y0 - std::floor(m.y0)})
        appendNumber(key, v);
    appendText(key, text);
    TextPicture& picture = TextPictures::shared().of(this);
    // The picture is placed by whole pixels: its position in it is the same whenever the key is.
    const int dx = (int)std::floor(m.x0), dy = (int)std::floor(m.y0);
    if (picture.key != key) {
        // New text: drawn directly until it is drawn again unchanged (a readout that changes every
        // frame is never kept).
        if (picture.surface) cairo_surface_destroy(picture.surface);
        picture.surface = nullptr;
        picture.key = std::move(key);
        QSDAttributedStringDrawInRect(text, rect, context, _wrapped, alignment);
        return;
    }
    if (!picture.surface) {
        picture.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        picture.left = left - dx;
        picture.top = top - dy;
        cairo_t* pcr = cairo_create(picture.surface);
        Ref<CGContext> drawing = make<CGContext>(pcr, height / std::fabs(m.yy), std::fabs(m.yy));
        cairo_destroy(pcr);
        cairo_matrix_t shifted = m;
        shifted.x0 -= left;
        shifted.y0 -= top;
        cairo_set_matrix(qsd::quartz::cairoOf(drawing), &shifted);
        CGContextSetAlpha(drawing, context->state().alpha);
        QSDAttributedStringDrawInRect(text, rect, drawing, _wrapped, alignment);
        drawing = nullptr;
        cairo_surface_flush(picture.surface);
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, picture.surface, dx + picture.left, dy + picture.top);
    cairo_paint(cr);
    cairo_restore(cr);
}
