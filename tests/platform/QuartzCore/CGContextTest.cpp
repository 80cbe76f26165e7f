// Drawing on Cairo in the unflipped space: placement at backing scales, paths, patterns, shadows.
#include "CairoSupport.h"
#include "QuartzTestSupport.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks that user space puts its origin at the bottom left at backing scales 1 and 2. The probes
// are in device pixels, taken at half-point centres. At scale 2 the 10 x 5 rectangle covers pixels
// 0 to 19 across and 0 to 9 up, so (19, 9) must be opaque while (21, 0) and (0, 11) stay clear.
TEST(CGContext, DrawsUnflippedAtEveryBackingScale) {
    for (CGFloat scale : {1.0, 2.0}) {
        // The pixel size grows with the scale, so user space stays 20 x 20 points whatever the
        // scale.
        Ref<CGContext> c = QSDCGBitmapContextCreate((size_t)(20 * scale), (size_t)(20 * scale), scale);
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 10, 5));  // the bottom-left corner
        Ref<CGImage> image = CGBitmapContextCreateImage(c);
        EXPECT_EQ(pixelAt(image, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255})) << scale;
        EXPECT_EQ(alphaAt(image, (size_t)(9.5 * scale), (size_t)(4.5 * scale)), 255) << scale;
        EXPECT_EQ(alphaAt(image, (size_t)(10.5 * scale), 0), 0) << scale;
        EXPECT_EQ(alphaAt(image, 0, (size_t)(5.5 * scale)), 0) << scale;
    }
}

// The translate goes on the CTM first, so it applies last: (1, 1) is scaled to (2, 2) and then
// moved to (7, 2). The expected values also show that the read-back CTM leaves out the context's
// backing scale of 2, which would otherwise give (14, 4).
TEST(CGContext, TransformsComposeAsThePlatformsAndTheCTMReadsBack) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(40, 40, 2);
    CGContextTranslateCTM(c, 5, 0);
    CGContextScaleCTM(c, 2, 2);
    const CGAffineTransform ctm = CGContextGetCTM(c);
    const CGPoint p = CGPointApplyAffineTransform({1, 1}, ctm);
    EXPECT_DOUBLE_EQ(p.x, 7);
    EXPECT_DOUBLE_EQ(p.y, 2);
}

// The corner at (100, 0) joins a horizontal side to a vertical one, so a radius-10 arc touches
// them at (90, 0) and (100, 10). The path must end at the second tangent point, and its box must
// not go past the corner.
TEST(CGPath, ArcToPointRoundsACornerTangentToBothSides) {
    Ref<CGPath> path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 10, 0);
    CGPathAddArcToPoint(path, nullptr, 100, 0, 100, 10, 10);
    const CGPoint end = CGPathGetCurrentPoint(path);
    EXPECT_NEAR(end.x, 100, 1e-9);
    EXPECT_NEAR(end.y, 10, 1e-9);
    const CGRect box = CGPathGetBoundingBox(path);
    EXPECT_NEAR(CGRectGetMaxX(box), 100, 1e-9);
    EXPECT_NEAR(CGRectGetMinY(box), 0, 1e-9);
    // The straight part runs to the tangent point 10 before the corner.
    EXPECT_EQ(path->elements[1].type, kCGPathElementAddLineToPoint);
    EXPECT_NEAR(path->elements[1].points[0].x, 90, 1e-9);
}

// With a 10-point radius, the centre of pixel (0, 0) lies about 13.4 points from the corner
// circle's centre at (10, 10), so it falls outside the shape. (20, 0) lies on a straight edge, so
// it is fully covered.
TEST(CGPath, RoundedRectanglesLeaveTheirCornersEmpty) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(40, 40, 1);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextAddPath(c, CGPathCreateWithRoundedRect(CGRectMake(0, 0, 40, 40), 10, 10, nullptr));
    CGContextFillPath(c);
    Ref<CGImage> image = CGBitmapContextCreateImage(c);
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
    EXPECT_EQ(alphaAt(image, 39, 39), 0);
    EXPECT_EQ(alphaAt(image, 20, 0), 255);
    EXPECT_EQ(alphaAt(image, 20, 20), 255);
}

// The fill is shifted by the CTM, yet the expected tiles follow base-space coordinates. If the
// tiles were anchored to user space, black would instead sit where (x - 5) % 4 < 2.
TEST(CGContext, PatternsAreAnchoredToTheBaseSpaceWhereverTheyAreDrawn) {
    // A 4 x 4 point cell: its lower-left 2 x 2 quarter black, the rest clear.
    Ref<CGPattern> pattern = CGPatternCreate(CGRectMake(0, 0, 4, 4), CGAffineTransformIdentity, 4, 4,
                                             kCGPatternTilingConstantSpacing, true, [](CGContextRef cell) {
                                                 CGContextSetRGBFillColor(cell, 0, 0, 0, 1);
                                                 CGContextFillRect(cell, CGRectMake(0, 0, 2, 2));
                                             });
    Ref<CGColor> color = CGColorCreateWithPattern(pattern, 1);
    for (CGFloat scale : {1.0, 2.0}) {
        Ref<CGContext> c = QSDCGBitmapContextCreate((size_t)(16 * scale), (size_t)(16 * scale), scale);
        CGContextTranslateCTM(c, 5, 5);  // drawing elsewhere does not move the tiles
        CGContextSetFillColorWithColor(c, color);
        // In user space this rectangle starts at (-5, -5), which is the base-space origin, so it
        // covers all 16 x 16 points of the bitmap.
        CGContextFillRect(c, CGRectMake(-5, -5, 16, 16));
        Ref<CGImage> image = CGBitmapContextCreateImage(c);
        for (int x = 0; x < 16; ++x) {
            for (int y = 0; y < 16; ++y) {
                // Point (5, 5) is black because 5 % 4 is 1, while (2, 1) is clear because 2 % 4 is
                // 2.
                const bool black = x % 4 < 2 && y % 4 < 2;
                // Sampling at each point's centre, scaled to pixels, keeps the check away from the
                // edges between tiles.
                EXPECT_EQ(alphaAt(image, (size_t)((x + 0.5) * scale), (size_t)((y + 0.5) * scale)), black ? 255 : 0)
                    << x << "," << y << " at scale " << scale;
            }
        }
    }
}

// A cell of opaque pixels that all differ, so any misplaced pixel shows; `clearCorner` leaves one
// point of it transparent.
Ref<CGColor> speckledPattern(CGFloat width, CGFloat height, CGAffineTransform matrix, bool clearCorner = false) {
    // The steps equal the cell size, so the tiles abut with no gaps, and the caller's matrix moves
    // or scales them.
    Ref<CGPattern> pattern =
        CGPatternCreate(CGRectMake(0, 0, width, height), matrix, width, height, kCGPatternTilingConstantSpacing, true,
                        [=](CGContextRef cell) {
                            for (int x = 0; x < (int)width; ++x)
                                for (int y = 0; y < (int)height; ++y) {
                                    if (clearCorner && x == 0 && y == 0) continue;
                                    // Red is x / width and green is y / height, so no two points
                                    // of the cell share a colour. Blue varies as well: for point
                                    // (3, 2) it is (21 + 6) % 5 / 4 = 0.5.
                                    CGContextSetRGBFillColor(cell, x / width, y / height, (x * 7 + y * 3) % 5 / 4.0, 1);
                                    CGContextFillRect(cell, CGRectMake(x, y, 1, 1));
                                }
                            // At scale 1 the strip from y 0.5 to 1 covers only half of pixel row
                            // 0, so that row becomes a partial blend rather than a full overwrite.
                            CGContextSetRGBFillColor(cell, 1, 1, 1, 1);  // a half-point line at scale 2
                            CGContextFillRect(cell, CGRectMake(0, 0.5, width, 0.5));
                        });
    return CGColorCreateWithPattern(pattern, 1);
}

// Every case is drawn twice, once with the tiled-fill shortcut and once without, and the two
// bitmaps must agree. The cases cover fractional origins, clips, alpha, a clear pixel in the cell
// and pattern matrices, which are the places where copying whole cell rows could drift from the
// general path.
TEST(CGContext, TiledFillsCopyingCellRowsMatchTheGeneralFillPixelForPixel) {
    struct Case {
        const char* what;
        CGFloat scale;
        // Added to the CTM before the clip and the fill, so both rect and clip are read in the
        // shifted space.
        CGPoint shift;  // of the user space
        CGRect rect, clip;
        CGAffineTransform pattern = CGAffineTransformIdentity;
        CGFloat alpha = 1;
        bool clearCorner = false;
    };
    // A null clip is the sentinel for no clip at all.
    const CGRect none = CGRectNull;
    const Case cases[] = {
        {"whole bitmap", 1, {0, 0}, CGRectMake(0, 0, 40, 30), none},
        {"whole bitmap", 2, {0, 0}, CGRectMake(0, 0, 40, 30), none},
        {"past every edge", 2, {-3, -2}, CGRectMake(-9, -7, 70, 60), none},
        {"inside, odd origin", 1, {3, 4}, CGRectMake(2, 5, 17, 11), none},
        {"half-point origin", 2, {0.5, 1.5}, CGRectMake(3.5, 2, 20, 13.5), none},
        {"half-point origin", 1, {0.5, 0}, CGRectMake(3.5, 2, 20, 13), none},
        {"pattern moved", 2, {1, 1}, CGRectMake(0, 0, 30, 20), none, CGAffineTransformMakeTranslation(2.5, -3)},
        {"pattern moved by a fraction",
         1,
         {0, 0},
         CGRectMake(0, 0, 30, 20),
         none,
         CGAffineTransformMakeTranslation(0.25, 0)},
        {"clipped", 2, {0, 0}, CGRectMake(1, 1, 36, 26), CGRectMake(5, 4, 12.5, 30)},
        {"clipped off a pixel", 1, {0, 0}, CGRectMake(1, 1, 36, 26), CGRectMake(5.25, 4, 12, 10)},
        {"faded", 2, {0, 0}, CGRectMake(2, 2, 30, 20), none, CGAffineTransformIdentity, 0.5},
        {"not opaque", 2, {0, 0}, CGRectMake(2, 2, 30, 20), none, CGAffineTransformIdentity, 1, true},
        {"scaled pattern", 2, {0, 0}, CGRectMake(0, 0, 40, 30), none, CGAffineTransformMakeScale(2, 2)},
    };
    for (const Case& k : cases) {
        // The colour is made once per case and shared by both passes, so only the shortcut setting
        // differs between them.
        Ref<CGColor> color = speckledPattern(7, 5, k.pattern, k.clearCorner);
        // Indexed by the bool: [1] holds the shortcut drawing, [0] the general one.
        Ref<CGImage> images[2];
        for (bool shortcut : {true, false}) {
            QSDCGContextSetTiledFillShortcut(shortcut);
            Ref<CGContext> c = QSDCGBitmapContextCreate((size_t)(40 * k.scale), (size_t)(30 * k.scale), k.scale);
            // A half-transparent band over the lower half makes the pattern composite over
            // existing pixels there and over clear ones above.
            CGContextSetRGBFillColor(c, 0.2, 0.4, 0.6, 0.5);  // something under the fill
            CGContextFillRect(c, CGRectMake(0, 0, 40, 15));
            CGContextTranslateCTM(c, k.shift.x, k.shift.y);
            if (!CGRectIsNull(k.clip)) CGContextClipToRect(c, k.clip);
            CGContextSetAlpha(c, k.alpha);
            CGContextSetFillColorWithColor(c, color);
            CGContextFillRect(c, k.rect);
            images[shortcut] = CGBitmapContextCreateImage(c);
        }
        // The loop leaves the shortcut off, so it is switched back on for the tests that follow.
        QSDCGContextSetTiledFillShortcut(true);
        EXPECT_TRUE(samePixels(images[0], images[1])) << k.what << " at scale " << k.scale;
    }
}

// The stored bytes of two images, premultiplied as drawn.
bool sameBytes(CGImageRef a, CGImageRef b) {
    // Rows are compared one by one over width * 4 bytes, so bitmaps with different row strides can
    // still match, and row padding is never compared.
    if (a->width() != b->width() || a->height() != b->height()) return false;
    for (size_t y = 0; y < a->height(); ++y)
        if (std::memcmp(a->data() + y * a->bytesPerRow(), b->data() + y * b->bytesPerRow(), a->width() * 4) != 0)
            return false;
    return true;
}

// A w x h image of varied premultiplied pixels (every alpha from clear to opaque, or all opaque),
// or with no alpha channel (its unused byte set to noise, which drawing must ignore).
Ref<CGImage> noiseImage(int w, int h, bool withAlpha, unsigned seed, bool opaque = false) {
    // Both Cairo formats store 4 bytes per pixel, which the writing loop below relies on.
    cairo_surface_t* surface = cairo_image_surface_create(withAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A linear congruential step, so the same seed always gives the same image.
            seed = seed * 1664525u + 1013904223u;
            // For an image with alpha that is not forced opaque, alpha comes from the top byte of
            // the state, giving every value from 0 to 255.
            const uint8_t a = withAlpha && !opaque ? (uint8_t)(seed >> 24) : 255;
            uint8_t* p = data + y * stride + x * 4;
            // The colour bytes are premultiplied by alpha: a byte of 200 with alpha 128 is stored
            // as 200 * 128 / 255 = 100.
            for (int k = 0; k < 3; ++k) p[k] = (uint8_t)(((seed >> (8 * k)) & 0xff) * a / 255);
            p[3] = withAlpha ? a : (uint8_t)(seed >> 13);
        }
    // Required after writing through Cairo's data pointer and before Cairo uses the surface again.
    cairo_surface_mark_dirty(surface);
    return make<CGImage>(surface);
}

// Each image is drawn with the image shortcuts on and off into a layer context, and the stored
// bytes must match exactly. The whole list runs once with the baseline kernels and, where the
// processor has them, once more with the wide ones.
TEST(CGContext, ImagesDoubledOntoClearPixelsMatchCairosFilterByteForByte) {
    struct Case {
        const char* what;
        CGFloat scale;
        CGRect rect;  // points; the image fills it
        int w, h;
        bool withAlpha = true;
        CGRect clip = CGRectNull;
        bool drawnUnder = false;  // a fill under the image first
        CGFloat alpha = 1;
    };
    // Scale 2 doubles an image whose pixel size equals its point size. "not doubled" puts 30 x 18
    // pixels into 40 x 24, and "at its own size" puts 20 x 12 into 20 x 12.
    const Case cases[] = {
        {"a texture at scale 2", 2, CGRectMake(0, 0, 24, 16), 24, 16},
        {"no alpha channel", 2, CGRectMake(0, 0, 24, 16), 24, 16, false},
        {"one pixel", 2, CGRectMake(3, 4, 1, 1), 1, 1},
        {"one row", 2, CGRectMake(2, 5, 9, 1), 9, 1},
        {"one column", 2, CGRectMake(2, 5, 1, 7), 1, 7},
        {"past every edge", 2, CGRectMake(-5, -3, 40, 30), 40, 30},
        {"half-point origin", 2, CGRectMake(1.5, 2.5, 11, 7), 11, 7},
        {"twice its size at scale 1", 1, CGRectMake(3, 2, 22, 14), 11, 7},
        {"clipped to whole pixels", 2, CGRectMake(1, 1, 20, 12), 20, 12, true, CGRectMake(4, 3, 9.5, 30)},
        {"clipped within a pixel", 2, CGRectMake(1, 1, 20, 12), 20, 12, true, CGRectMake(4.3, 3, 9, 30)},
        {"over a fill", 2, CGRectMake(1, 1, 20, 12), 20, 12, true, CGRectNull, true},
        {"beside a fill", 2, CGRectMake(1, 17, 20, 10), 20, 10, true, CGRectNull, true},
        {"faded", 2, CGRectMake(1, 1, 20, 12), 20, 12, true, CGRectNull, false, 0.5},
        {"not doubled", 2, CGRectMake(1, 1, 20, 12), 30, 18},
        {"at its own size", 2, CGRectMake(1, 1, 10, 6), 20, 12},
    };
    // The seed advances for every case and pass, so no two drawings share an image.
    unsigned seed = 1;
    for (const bool wide : {false, true})
        for (const Case& k : cases) {
            if (wide && !qsd::processorHasWideKernels()) continue;
            // Forced here and released after the loops, so later tests get the processor's own
            // choice.
            qsd::forceBaselineKernels(!wide);
            Ref<CGImage> image = noiseImage(k.w, k.h, k.withAlpha, seed++);
            Ref<CGImage> drawn[2];
            for (bool shortcut : {true, false}) {
                qsd::quartz::QSDCGContextSetImageShortcuts(shortcut);
                Ref<CGContext> c = QSDCGBitmapContextCreate((size_t)(32 * k.scale), (size_t)(24 * k.scale), k.scale);
                c->tracksInk = true;  // a layer's drawing: it knows where it has drawn
                if (k.drawnUnder) {
                    CGContextSetRGBFillColor(c, 0.2, 0.4, 0.6, 0.5);
                    CGContextFillRect(c, CGRectMake(0, 0, 32, 15));
                }
                if (!CGRectIsNull(k.clip)) CGContextClipToRect(c, k.clip);
                QSDCGContextDrawImageWithAlpha(c, k.rect, image, k.alpha);
                drawn[shortcut] = CGBitmapContextCreateImage(c);
            }
            // The last pass leaves the shortcuts off, so they are restored.
            qsd::quartz::QSDCGContextSetImageShortcuts(true);
            EXPECT_TRUE(sameBytes(drawn[0], drawn[1])) << k.what << (wide ? " (wide kernels)" : "");
        }
    qsd::forceBaselineKernels(false);
}

// Opaque images may be copied straight into the bitmap; the copy must equal Cairo painting them
// over the band drawn underneath, including at fractional origins, in clips, with alpha and when
// scaled.
TEST(CGContext, OpaqueImagesCopiedMatchCairoPaintingThemOverByteForByte) {
    struct Case {
        const char* what;
        CGFloat scale;
        CGRect rect;  // points
        int w, h;     // pixels
        CGRect clip = CGRectNull;
        CGFloat alpha = 1;
    };
    const Case cases[] = {
        {"on the pixel grid", 1, CGRectMake(3, 2, 20, 14), 20, 14},
        {"on the pixel grid", 2, CGRectMake(3, 2, 20, 14), 40, 28},
        {"half-point origin", 2, CGRectMake(2.5, 1.5, 20, 14), 40, 28},
        {"past every edge", 2, CGRectMake(-4, -3, 40, 30), 80, 60},
        {"clipped to whole pixels", 2, CGRectMake(3, 2, 20, 14), 40, 28, CGRectMake(5, 4, 9.5, 30)},
        {"between pixels", 1, CGRectMake(2.5, 2, 20, 14), 20, 14},
        {"clipped within a pixel", 1, CGRectMake(3, 2, 20, 14), 20, 14, CGRectMake(5.5, 4, 9, 30)},
        {"faded", 2, CGRectMake(3, 2, 20, 14), 40, 28, CGRectNull, 0.6},
        {"scaled", 2, CGRectMake(3, 2, 20, 14), 30, 21},
    };
    unsigned seed = 11;
    for (const Case& k : cases) {
        Ref<CGImage> image = noiseImage(k.w, k.h, true, seed++, true);
        // The image is checked for opacity before drawing, as in the next test, which then writes
        // to the pixels.
        qsd::quartz::QSDImageIsOpaque(image);
        Ref<CGImage> drawn[2];
        for (bool shortcut : {true, false}) {
            qsd::quartz::QSDCGContextSetImageShortcuts(shortcut);
            Ref<CGContext> c = QSDCGBitmapContextCreate((size_t)(32 * k.scale), (size_t)(24 * k.scale), k.scale);
            CGContextSetRGBFillColor(c, 0.2, 0.4, 0.6, 0.5);  // something under the image
            CGContextFillRect(c, CGRectMake(0, 0, 32, 15));
            if (!CGRectIsNull(k.clip)) CGContextClipToRect(c, k.clip);
            QSDCGContextDrawImageWithAlpha(c, k.rect, image, k.alpha);
            drawn[shortcut] = CGBitmapContextCreateImage(c);
        }
        qsd::quartz::QSDCGContextSetImageShortcuts(true);
        EXPECT_TRUE(sameBytes(drawn[0], drawn[1])) << k.what << " at scale " << k.scale;
    }
}

// Once pixels have been written, drawing must blend them again instead of copying the image as
// opaque.
TEST(CGContext, AnImageWrittenAfterItWasSeenOpaqueIsNoLongerCopied) {
    Ref<CGImage> image = noiseImage(20, 14, true, 5, true);
    qsd::quartz::QSDImageIsOpaque(image);
    std::memset(image->mutableData(), 0, image->bytesPerRow() * 3);  // three clear rows
    // Tells the image its pixels were written. Red showing through the cleared rows is what proves
    // the opacity seen earlier no longer counts.
    image->changed();
    Ref<CGContext> c = QSDCGBitmapContextCreate(32, 24, 1);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 32, 24));
    CGContextDrawImage(c, CGRectMake(3, 2, 20, 14), image);
    Ref<CGImage> drawn = CGBitmapContextCreateImage(c);
    // The image is drawn top row up over y 2 to 16, so the first three stored rows land on y 13 to
    // 16, and y 15 falls among them.
    EXPECT_EQ(pixelAt(drawn, 10, 15), (std::array<uint8_t, 4>{255, 0, 0, 255})) << "the red shows through";
}

// The pattern is rebuilt on each pass, so each cell is drawn under the shortcut setting of that
// pass. The 16 x 12 pixel texture fills a 16 x 12 point cell, which scale 2 doubles.
TEST(CGContext, APatternCellDoubledFromATextureMatchesCairosFilter) {
    // A pattern made from an image, as a texture ground is, filled at scale 2.
    Ref<CGImage> texture = noiseImage(16, 12, true, 7);
    Ref<CGImage> filled[2];
    for (bool shortcut : {true, false}) {
        qsd::quartz::QSDCGContextSetImageShortcuts(shortcut);
        Ref<CGPattern> pattern = CGPatternCreate(
            CGRectMake(0, 0, 16, 12), CGAffineTransformIdentity, 16, 12, kCGPatternTilingConstantSpacing, true,
            [texture](CGContextRef c) { CGContextDrawImage(c, CGRectMake(0, 0, 16, 12), texture); });
        Ref<CGColor> color = CGColorCreateWithPattern(pattern, 1);
        Ref<CGContext> c = QSDCGBitmapContextCreate(80, 60, 2);
        CGContextSetFillColorWithColor(c, color);
        CGContextFillRect(c, CGRectMake(0, 0, 40, 30));
        filled[shortcut] = CGBitmapContextCreateImage(c);
    }
    qsd::quartz::QSDCGContextSetImageShortcuts(true);
    EXPECT_TRUE(sameBytes(filled[0], filled[1]));
}

// The shadow is offset (0, 10) upward in unflipped space, so the square at 20 to 40 casts it over
// 30 to 50, widened by a blur of 4.
TEST(CGContext, ShadowsFallOffsetUpwardAndBlurred) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(60, 60, 1);
    CGContextSetShadowWithColor(c, CGSizeMake(0, 10), 4, CGColorCreateGenericRGB(0, 0, 0, 1));
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(20, 20, 20, 20));
    Ref<CGImage> image = CGBitmapContextCreateImage(c);
    EXPECT_EQ(pixelAt(image, 30, 30), (std::array<uint8_t, 4>{255, 255, 255, 255})) << "the shape covers its shadow";
    // 45 lies inside the offset shadow but outside the square.
    EXPECT_GT(alphaAt(image, 30, 45), 200) << "the shadow lies 10 points above";
    // The shadow's lowest reach is about 30 - 4 = 26, so y 15 stays untouched.
    EXPECT_EQ(alphaAt(image, 30, 15), 0) << "nothing below";
    // 50 is the shadow's nominal edge, and 53 still lies within the blur of 4.
    const int edge = alphaAt(image, 30, 50), outside = alphaAt(image, 30, 53);
    EXPECT_GT(edge, outside) << "blurred edge";
    EXPECT_GT(outside, 0);
}

// The {4, 2} pattern entered 2 points in gives 2 points on, 2 off, 4 on and 2 off across x 0 to 9.
TEST(CGContext, DashesStartAtThePhase) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(20, 4, 1);
    const CGFloat dash[] = {4, 2};
    CGContextSetLineDash(c, 2, dash, 2);
    // A 2-point line centred on y 2 covers rows 1 to 2, so row 2 is fully inked wherever a dash
    // lies.
    CGContextSetLineWidth(c, 2);
    CGContextMoveToPoint(c, 0, 2);
    CGContextAddLineToPoint(c, 20, 2);
    CGContextStrokePath(c);
    Ref<CGImage> image = CGBitmapContextCreateImage(c);
    // Phase 2: 2 points of dash, 2 off, then 4 on.
    const int expected[] = {1, 1, 0, 0, 1, 1, 1, 1, 0, 0};
    // Anything over half alpha counts as dashed, which tolerates slight antialiasing at the dash
    // ends.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(alphaAt(image, x, 2) > 128, expected[x] == 1) << x;
}

}  // namespace
