// Drawing on Cairo in the unflipped space: placement at backing scales, paths, patterns, shadows.
#include "QuartzTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(CGContext, DrawsUnflippedAtEveryBackingScale) {
    for (CGFloat scale : {1.0, 2.0}) {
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

TEST(CGContext, TransformsComposeAsThePlatformsAndTheCTMReadsBack) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(40, 40, 2);
    CGContextTranslateCTM(c, 5, 0);
    CGContextScaleCTM(c, 2, 2);
    const CGAffineTransform ctm = CGContextGetCTM(c);
    const CGPoint p = CGPointApplyAffineTransform({1, 1}, ctm);
    EXPECT_DOUBLE_EQ(p.x, 7);
    EXPECT_DOUBLE_EQ(p.y, 2);
}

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
        CGContextFillRect(c, CGRectMake(-5, -5, 16, 16));
        Ref<CGImage> image = CGBitmapContextCreateImage(c);
        for (int x = 0; x < 16; ++x) {
            for (int y = 0; y < 16; ++y) {
                const bool black = x % 4 < 2 && y % 4 < 2;
                EXPECT_EQ(alphaAt(image, (size_t)((x + 0.5) * scale), (size_t)((y + 0.5) * scale)), black ? 255 : 0)
                    << x << "," << y << " at scale " << scale;
            }
        }
    }
}

TEST(CGContext, ShadowsFallOffsetUpwardAndBlurred) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(60, 60, 1);
    CGContextSetShadowWithColor(c, CGSizeMake(0, 10), 4, CGColorCreateGenericRGB(0, 0, 0, 1));
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(20, 20, 20, 20));
    Ref<CGImage> image = CGBitmapContextCreateImage(c);
    EXPECT_EQ(pixelAt(image, 30, 30), (std::array<uint8_t, 4>{255, 255, 255, 255})) << "the shape covers its shadow";
    EXPECT_GT(alphaAt(image, 30, 45), 200) << "the shadow lies 10 points above";
    EXPECT_EQ(alphaAt(image, 30, 15), 0) << "nothing below";
    const int edge = alphaAt(image, 30, 50), outside = alphaAt(image, 30, 53);
    EXPECT_GT(edge, outside) << "blurred edge";
    EXPECT_GT(outside, 0);
}

TEST(CGContext, DashesStartAtThePhase) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(20, 4, 1);
    const CGFloat dash[] = {4, 2};
    CGContextSetLineDash(c, 2, dash, 2);
    CGContextSetLineWidth(c, 2);
    CGContextMoveToPoint(c, 0, 2);
    CGContextAddLineToPoint(c, 20, 2);
    CGContextStrokePath(c);
    Ref<CGImage> image = CGBitmapContextCreateImage(c);
    // Phase 2: 2 points of dash, 2 off, then 4 on.
    const int expected[] = {1, 1, 0, 0, 1, 1, 1, 1, 0, 0};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(alphaAt(image, x, 2) > 128, expected[x] == 1) << x;
}

}  // namespace
