// Pixels of rendered images, read in the unflipped space the drawing code uses.
#pragma once
#include <QuartzCore/QuartzCore.h>

#include <array>
#include <cstdint>

// RGBA of the pixel at (x, y) pixels from the lower-left corner.
inline std::array<uint8_t, 4> pixelAt(CGImageRef image, size_t x, size_t y) {
    return image->rgbaAt(x, image->height() - 1 - y);
}
inline int alphaAt(CGImageRef image, size_t x, size_t y) { return pixelAt(image, x, y)[3]; }
inline bool samePixels(CGImageRef a, CGImageRef b) {
    if (a->width() != b->width() || a->height() != b->height()) return false;
    for (size_t y = 0; y < a->height(); ++y)
        for (size_t x = 0; x < a->width(); ++x)
            if (a->rgbaAt(x, y) != b->rgbaAt(x, y)) return false;
    return true;
}
