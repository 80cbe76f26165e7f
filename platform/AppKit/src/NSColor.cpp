/*
 * Wraps a CGColor. Factories build gray, RGB, existing or pattern colors; the shared clear, black
 * and white colors are made once and never freed. setFill and setStroke apply the color to the
 * current graphics context and do nothing when there is none.
 */
#include <AppKit/NSColor.h>

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>

Ref<NSColor> NSColor::colorWithCalibratedWhiteAlpha(CGFloat white, CGFloat alpha) {
    return make<NSColor>(CGColorCreateGenericGray(white, alpha));
}

Ref<NSColor> NSColor::colorWithCalibratedRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return make<NSColor>(CGColorCreateGenericRGB(r, g, b, a));
}

Ref<NSColor> NSColor::colorWithCGColor(CGColorRef color) {
    // A null CGColor gives a null color rather than an empty wrapper.
    return color ? make<NSColor>(Ref<CGColor>(color)) : nullptr;
}

Ref<NSColor> NSColor::colorWithPatternImage(NSImage* image) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    Ref<CGImage> bitmap(image->cgImage());
    // One tile is the image's size and tiles are spaced by that same size, so the copies abut. The
    // drawing block keeps its own reference to the bitmap, so the image lives as long as the
    // pattern does.
    Ref<CGPattern> pattern = CGPatternCreate(
        CGRectMake(0, 0, size.width, size.height), CGAffineTransformIdentity, size.width, size.height,
        kCGPatternTilingConstantSpacing, true,
        [bitmap, size](CGContextRef c) { CGContextDrawImage(c, CGRectMake(0, 0, size.width, size.height), bitmap); });
    // The second argument is the single pattern alpha component, fully opaque.
    return make<NSColor>(CGColorCreateWithPattern(pattern, 1));
}

NSColor* NSColor::clearColor() {
    // Made on first use and shared for the life of the process.
    static NSColor* color = colorWithCalibratedWhiteAlpha(0, 0).leak();
    return color;
}
NSColor* NSColor::blackColor() {
    static NSColor* color = colorWithCalibratedWhiteAlpha(0, 1).leak();
    return color;
}
NSColor* NSColor::whiteColor() {
    static NSColor* color = colorWithCalibratedWhiteAlpha(1, 1).leak();
    return color;
}

Ref<NSColor> NSColor::colorWithAlphaComponent(CGFloat alpha) const {
    // A new color with the given alpha; the receiver is left as it was.
    return make<NSColor>(CGColorCreateCopyWithAlpha(_color, alpha));
}

void NSColor::setFill() const {
    if (NSGraphicsContext* context = NSGraphicsContext::currentContext())
        CGContextSetFillColorWithColor(context->CGContext(), _color);
}

void NSColor::setStroke() const {
    if (NSGraphicsContext* context = NSGraphicsContext::currentContext())
        CGContextSetStrokeColorWithColor(context->CGContext(), _color);
}
