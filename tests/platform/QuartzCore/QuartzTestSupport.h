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
