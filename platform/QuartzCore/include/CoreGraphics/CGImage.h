// Bitmap images: premultiplied 8-bit RGBA pixels (Cairo's ARGB32 surfaces). Decoded from PNG
// (through Cairo) and JPEG (through libjpeg), written as PNG. An image's size in points is its
// size in pixels (the platform's rule for images without resolution information).
#pragma once
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CGImage final : public NSObject {
public:
    // A new transparent image (or a copy of `pixels`: rows top to bottom, 4 bytes B G R A
    // premultiplied in memory order, `stride` bytes a row).
    CGImage(size_t width, size_t height, const uint8_t* pixels = nullptr, size_t stride = 0);
    // An image of an ARGB32 Cairo image surface, which it takes over (QuartzCore internal).
    explicit CGImage(void* cairoSurface) : _surface(cairoSurface) {}
    ~CGImage() override;
    size_t width() const;
    size_t height() const;
    size_t bytesPerRow() const;
    const uint8_t* data() const;
    uint8_t* mutableData();  // call `changed()` after writing
    void changed();
    // Un-premultiplied RGBA of a pixel, row 0 at the top.
    std::array<uint8_t, 4> rgbaAt(size_t x, size_t y) const;
    void* cairoSurface() const { return _surface; }  // QuartzCore internal

private:
    void* _surface;
};
typedef CGImage* CGImageRef;

inline size_t CGImageGetWidth(CGImageRef image) { return image ? image->width() : 0; }
inline size_t CGImageGetHeight(CGImageRef image) { return image ? image->height() : 0; }

// Image sources (the image I/O names): PNG and JPEG data, and pixel files; null for anything
// else or bad data. A pixel file's image is the file's own pages, mapped privately.
Ref<CGImage> QSDCGImageCreateWithData(const void* bytes, size_t length);
Ref<CGImage> QSDCGImageCreateWithContentsOfFile(const std::string& path);
// Writes a PNG file; false on failure.
bool QSDCGImageWritePNG(CGImageRef image, const std::string& path);
// Writes the image's pixels as they are in memory, to be read back without decoding (for images
// decoded when the build runs, so that opening an editor need not); false on failure.
bool QSDCGImageWritePixels(CGImageRef image, const std::string& path);
// A copy with each colour channel inverted (alpha kept): the colour-invert filter.
Ref<CGImage> QSDCGImageCreateInverted(CGImageRef image);
