// Images of the AppKit layer: decoded from PNG or JPEG data, sized in points equal to pixels, and
// drawn into the current graphics context whole or in part at a fraction of opacity.
#pragma once
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSValue.h>

enum NSCompositingOperation { NSCompositingOperationSourceOver = 2, NSCompositingOperationCopy = 1 };

class NSImage final : public NSObject {
public:
    explicit NSImage(Ref<CGImage> image) : _image(std::move(image)) {}
    // null when the data is not an image format the platform reads (the failing init).
    static Ref<NSImage> imageWithData(const NSData* data);
    static Ref<NSImage> imageWithContentsOfFile(const std::string& path);

    CGSize size() const { return {(CGFloat)_image->width(), (CGFloat)_image->height()}; }
    CGImageRef cgImage() const { return _image.get(); }  // CGImageForProposedRect:context:hints:

    // Draws `fromRect` of the image (the zero rectangle: all of it) into `rect` of the current
    // context. Unflipped contexts only, so respectFlipped changes nothing; hints are ignored.
    void drawInRectFromRectOperationFractionRespectFlippedHints(CGRect rect, CGRect fromRect, NSCompositingOperation op,
                                                                CGFloat fraction, bool respectFlipped,
                                                                NSObject* hints) const;
    void drawInRect(CGRect rect) const {
        drawInRectFromRectOperationFractionRespectFlippedHints(rect, CGRectZero, NSCompositingOperationSourceOver, 1,
                                                               false, nullptr);
    }

private:
    Ref<CGImage> _image;
};
