/*
 * Places label images at half their pixel size, centred in a rectangle, and draws them,
 * colour-inverted when asked. The two-argument DrawLabelImage takes the inversion flag from the
 * current theme and the default 0.7 opacity. The file also gives graphics colours of colour
 * objects and fills a rectangle's edge lines from a four-entry border specification.
 */
#include "drawing/QSDLabelDrawing.h"

#include <AppKit/NSGraphicsContext.h>

#include <cmath>

#include "drawing/QSDUITheme.h"

NSRect SituatedRectInsideRectForImage(const NSImage* image, NSRect rect) {
    const CGSize size = image ? image->size() : CGSizeZero;
    // For example, a 100 x 41 image becomes 50 x 20 (floor of each half). In a rectangle at (10,
    // 10) of 80 x 30 it lands at x = floor(10 + 40 - 25) = 25 and y = floor(10 + 15 - 10) = 15.
    const float width = std::floor((float)size.width * 0.5f), height = std::floor((float)size.height * 0.5f);
    const float x = std::floor((float)rect.origin.x + (float)rect.size.width * 0.5f - width * 0.5f);
    const float y = std::floor((float)rect.origin.y + (float)rect.size.height * 0.5f - height * 0.5f);
    return NSMakeRect(x, y, width, height);
}

void DrawLabelImage(const NSImage* image, NSRect rect, bool invertLabels, CGFloat opacity) {
    if (!image) return;
    const NSRect situated = SituatedRectInsideRectForImage(image, rect);
    if (invertLabels) {
        // A new inverted image is made on every draw of an inverted label.
        Ref<NSImage> inverted = make<NSImage>(QSDCGImageCreateInverted(image->cgImage()));
        inverted->drawInRectFromRectOperationFractionRespectFlippedHints(
            situated, NSZeroRect, NSCompositingOperationSourceOver, opacity, true, nullptr);
    } else {
        image->drawInRectFromRectOperationFractionRespectFlippedHints(
            situated, NSZeroRect, NSCompositingOperationSourceOver, opacity, true, nullptr);
    }
}

void DrawLabelImage(const NSImage* image, NSRect rect) {
    DrawLabelImage(image, rect, QSDUITheme::theme()->invertLabels());
}

CGColorRef QSDCGColor(const NSColor* color) { return color ? color->cgColorValue() : nullptr; }

CGColorRef QSDCGClearColor() { return QSDCGColor(NSColor::clearColor()); }

void QSDBorderRectWithBorderSpec(CGContextRef context, const std::vector<long>* spec, CGRect rect) {
    if (!spec || !context) return;
    const float minX = (float)CGRectGetMinX(rect), minY = (float)CGRectGetMinY(rect);
    const float maxX = (float)CGRectGetMaxX(rect), maxY = (float)CGRectGetMaxY(rect);
    const float width = (float)rect.size.width, height = (float)rect.size.height;
    const CGRect edges[4] = {CGRectMake(minX, maxY, width, 0.5f), CGRectMake(maxX, minY, 0.5f, height),
                             CGRectMake(minX, minY, width, 0.5f), CGRectMake(minX, minY, 0.5f, height)};
    // A specification shorter than four entries leaves the remaining sides undrawn, and entries
    // past the fourth are ignored.
    for (size_t i = 0; i < 4 && i < spec->size(); ++i)
        if ((*spec)[i] != 0) CGContextFillRect(context, edges[i]);
}
