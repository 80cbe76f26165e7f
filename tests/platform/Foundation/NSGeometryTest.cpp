// Rectangle operations in unflipped coordinates.
#include <Foundation/NSGeometry.h>

#include <gtest/gtest.h>

namespace {

TEST(Geometry, DivideTakesTheSliceFromTheNamedEdgeAndClampsTheAmount) {
    // The source rect spans x 10..110 and y 20..70. Slicing 30 from MinX gives x 10..40 and leaves
    // 40..110 (width 70), while from MaxX the slice starts at 110 - 30 = 80. An amount of 80 on a
    // height of 50 is clamped to 50, leaving a zero-height remainder at y 70, and -5 is clamped to
    // 0.
    struct Case {
        CGRectEdge edge;
        CGFloat amount;
        CGRect slice, remainder;
    } cases[] = {
        {CGRectMinXEdge, 30, CGRectMake(10, 20, 30, 50), CGRectMake(40, 20, 70, 50)},
        {CGRectMaxXEdge, 30, CGRectMake(80, 20, 30, 50), CGRectMake(10, 20, 70, 50)},
        {CGRectMinYEdge, 10, CGRectMake(10, 20, 100, 10), CGRectMake(10, 30, 100, 40)},  // bottom
        {CGRectMaxYEdge, 10, CGRectMake(10, 60, 100, 10), CGRectMake(10, 20, 100, 40)},  // top
        {CGRectMinYEdge, 80, CGRectMake(10, 20, 100, 50), CGRectMake(10, 70, 100, 0)},
        {CGRectMinXEdge, -5, CGRectMake(10, 20, 0, 50), CGRectMake(10, 20, 100, 50)},
    };
    for (const Case& c : cases) {
        CGRect slice, remainder;
        CGRectDivide(CGRectMake(10, 20, 100, 50), &slice, &remainder, c.amount, c.edge);
        EXPECT_EQ(slice, c.slice) << c.edge << " " << c.amount;
        EXPECT_EQ(remainder, c.remainder) << c.edge << " " << c.amount;
    }
}

TEST(Geometry, ContainmentIsHalfOpen) {
    const CGRect r = CGRectMake(0, 0, 10, 10);
    // Minimum edges are inside and maximum edges outside, so 10 on either axis misses. A
    // zero-width rect contains no point, not even its origin.
    EXPECT_TRUE(CGRectContainsPoint(r, {0, 0}));
    EXPECT_TRUE(CGRectContainsPoint(r, {9.999, 9.999}));
    EXPECT_FALSE(CGRectContainsPoint(r, {10, 5}));
    EXPECT_FALSE(CGRectContainsPoint(r, {5, 10}));
    EXPECT_FALSE(CGRectContainsPoint(CGRectMake(0, 0, 0, 10), {0, 0}));
}

TEST(Geometry, IntegralRoundsOutwardInsetAndOffsetMoveEdges) {
    // Minimum edges floor and maximum edges ceil. Here x 0.5 goes to 0, y -0.5 to -1, the right
    // edge 10.7 to 11 and the top 2.5 to 3, so the height becomes 3 - (-1) = 4.
    EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, -0.5, 10.2, 3)), CGRectMake(0, -1, 11, 4));
    EXPECT_EQ(CGRectIntegral(CGRectMake(1, 2, 3, 4)), CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 468, 330), 7, 7), CGRectMake(7, 7, 454, 316));
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 10), -2, 1), CGRectMake(-2, 1, 14, 8));
    // Insetting a width of 10 by 6 on each side leaves -2, which reads as the null rect.
    EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 10, 10), 6, 0)));
    EXPECT_EQ(CGRectOffset(CGRectMake(1, 2, 3, 4), -1, 5), CGRectMake(0, 7, 3, 4));
    // The union spans 0..6 on both axes, while the intersection of the same disjoint pair is null.
    EXPECT_EQ(CGRectUnion(CGRectMake(0, 0, 1, 1), CGRectMake(5, 5, 1, 1)), CGRectMake(0, 0, 6, 6));
    EXPECT_TRUE(CGRectIsNull(CGRectIntersection(CGRectMake(0, 0, 1, 1), CGRectMake(5, 5, 1, 1))));
}

TEST(Geometry, SingleTakesTheValueThroughSinglePrecision) {
    // 0.1 * 3 in double is 0.30000000000000004; through float the product floors the same way
    // the original 32-bit arithmetic did.
    EXPECT_EQ(QSDFloorSingle(2.9999999999), 3.0);
    EXPECT_EQ(QSDFloorSingle(-0.5), -1.0);
}

}  // namespace
