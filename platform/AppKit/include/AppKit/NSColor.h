// Colours of the AppKit layer: device/calibrated RGB and white (one space here), the clear colour,
// and pattern colours tiled from an image. Each gives its graphics colour (CGColor); setFill and
// setStroke set it on the current graphics context.
#pragma once
#include <CoreGraphics/CGColor.h>

class NSImage;

class NSColor final : public NSObject, public QSDCGColorConvertible {
public:
    explicit NSColor(Ref<CGColor> color) : _color(std::move(color)) {}
    static Ref<NSColor> colorWithCalibratedWhiteAlpha(CGFloat white, CGFloat alpha);
    static Ref<NSColor> colorWithCalibratedRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    static Ref<NSColor> colorWithDeviceRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
        return colorWithCalibratedRedGreenBlueAlpha(r, g, b, a);
    }
    static Ref<NSColor> colorWithSRGBRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
        return colorWithCalibratedRedGreenBlueAlpha(r, g, b, a);
    }
    static Ref<NSColor> colorWithCGColor(CGColorRef color);
    // Tiles the image from the origin of whatever it fills (the context's base space).
    static Ref<NSColor> colorWithPatternImage(NSImage* image);
    static NSColor* clearColor();
    static NSColor* blackColor();
    static NSColor* whiteColor();

    Ref<NSColor> colorWithAlphaComponent(CGFloat alpha) const;
    CGFloat alphaComponent() const { return _color->alpha(); }
    CGFloat redComponent() const { return _color->components()[0]; }
    CGFloat greenComponent() const { return _color->components()[1]; }
    CGFloat blueComponent() const { return _color->components()[2]; }

    // The platform's `CGColor` property.
    CGColorRef cgColorValue() const override { return _color.get(); }
    void setFill() const;
    void setStroke() const;
    void set() const {
        setFill();
        setStroke();
    }

private:
    Ref<CGColor> _color;
};
