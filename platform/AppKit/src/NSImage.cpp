/*
 * Loads images from bytes or a file into a CGImage and answers null when decoding fails. Drawing
 * goes into the current graphics context with the given opacity, replacing the destination for the
 * copy operation, and can draw only part of the image.
 */
#include <AppKit/NSImage.h>

#include <AppKit/NSGraphicsContext.h>
#include <CoreGraphics/CGContext.h>

Ref<NSImage> NSImage::imageWithData(const NSData* data) {
    if (!data) return nullptr;
    Ref<CGImage> image = QSDCGImageCreateWithData(data->bytes(), data->length());
    return image ? make<NSImage>(image) : nullptr;
}

Ref<NSImage> NSImage::imageWithContentsOfFile(const std::string& path) {
    Ref<CGImage> image = QSDCGImageCreateWithContentsOfFile(path);
    return image ? make<NSImage>(image) : nullptr;
}

void NSImage::drawInRectFromRectOperationFractionRespectFlippedHints(CGRect rect, CGRect fromRect,
                                                                     NSCompositingOperation op, CGFloat fraction, bool,
                                                                     NSObject*) const {
    NSGraphicsContext* current = NSGraphicsContext::currentContext();
    if (!current) return;
    CGContextRef c = current->CGContext();
    // Saving and restoring the state keeps the blend mode and clip from leaking into later
    // drawing.
    CGContextSaveGState(c);
    if (op == NSCompositingOperationCopy) CGContextSetBlendMode(c, kCGBlendModeCopy);
    const CGSize size = this->size();
    // An empty source rectangle or the whole image draws the whole image into `rect`.
    if (CGRectIsEmpty(fromRect) || fromRect == CGRectMake(0, 0, size.width, size.height)) {
        QSDCGContextDrawImageWithAlpha(c, rect, _image, fraction);
    } else {
        // Part of the image: draw all of it scaled so that `fromRect` lands on `rect`, clipped.
        const CGFloat sx = rect.size.width / fromRect.size.width, sy = rect.size.height / fromRect.size.height;
        CGContextClipToRect(c, rect);
        // For a 100 by 100 image, fromRect (50, 0, 50, 100) and rect (0, 0, 100, 200): sx and sy
        // are 2, so the image is drawn at (-100, 0) with size 200 by 200, and the clip leaves only
        // its right half in `rect`.
        QSDCGContextDrawImageWithAlpha(
            c,
            CGRectMake(rect.origin.x - fromRect.origin.x * sx, rect.origin.y - fromRect.origin.y * sy, size.width * sx,
                       size.height * sy),
            _image, fraction);
    }
    CGContextRestoreGState(c);
}
