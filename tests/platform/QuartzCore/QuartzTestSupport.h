// Pixels of rendered images, read in the unflipped space the drawing code uses.
#pragma once
#include <QuartzCore/QuartzCore.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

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

// Measures and draws `text` with `useCandidate(false)`, then with `useCandidate(true)`, and expects
// the same size and the same pixels, with something drawn: on one line, and wrapped at two widths
// (one from a fraction of a point), at scale 1 and 2. Leaves the candidate chosen.
inline void expectTextAlikeBothWays(const NSAttributedString* text, const std::function<void(bool)>& useCandidate) {
    useCandidate(false);
    const CGSize reference = NSAttributedStringSize(text);
    useCandidate(true);
    const CGSize candidate = NSAttributedStringSize(text);
    EXPECT_EQ(candidate.width, reference.width);
    EXPECT_EQ(candidate.height, reference.height);
    const struct {
        bool wrapped;
        CGRect rect;
    } places[] = {{false, CGRectMake(3.25, 1.5, 61, 18)},
                  {true, CGRectMake(0, 0, 80, 40)},
                  {true, CGRectMake(0.5, 2, 37.75, 30)}};
    for (const auto& place : places)
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "wrapped " << place.wrapped << " width " << place.rect.size.width << " scale " << scale);
            Ref<CGImage> images[2];
            for (int i = 0; i < 2; ++i) {
                useCandidate(i == 1);
                Ref<CGContext> c = QSDCGBitmapContextCreate(90 * scale, 45 * scale, scale);
                QSDAttributedStringDrawInRect(text, place.rect, c, place.wrapped, -1);
                images[i] = CGBitmapContextCreateImage(c);
            }
            EXPECT_TRUE(samePixels(images[0], images[1]));
            int inked = 0;
            for (size_t x = 0; x < size_t(90 * scale); ++x)
                for (size_t y = 0; y < size_t(45 * scale); ++y) inked += alphaAt(images[1], x, y) > 0;
            EXPECT_GT(inked, 0) << "something was drawn";
        }
}
