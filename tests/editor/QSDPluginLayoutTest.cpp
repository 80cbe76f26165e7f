// The grid layout engine: frames and interior edges from specifications, the default layout,
// the divide rule and the rounded-rectangle path.
#include "drawing/QSDPluginLayout.h"

#include <gtest/gtest.h>

#include "QSDConfigItems.h"

namespace {

using qsd::test::dict, qsd::test::num;

// Builds one matrix entry in grid units: `origin` holds the column `x` and row `y`, and `size`
// holds the span `w` by `h`. Each is wrapped as a number, the way a property-list specification
// holds it.
Ref<NSDictionary> cell(int x, int y, int w, int h) {
    return dict({{"origin", dict({{"x", num(x)}, {"y", num(y)}})}, {"size", dict({{"w", num(w)}, {"h", num(h)}})}});
}
// Builds a layout specification with `width` columns, `height` rows and a `matrix` keyed by label.
// The tests read the labels "0" and "1" back through `frameForIndex(0)` and `frameForIndex(1)`,
// and other labels through `frameLabeled`.
Ref<NSDictionary> grid(int width, int height, std::vector<std::pair<std::string, Ref<NSObject>>> matrix) {
    return dict({{"width", num(width)}, {"height", num(height)}, {"matrix", dict(std::move(matrix))}});
}
// Flattens `edges()` into start and end points. The static casts rely on each element being a
// two-element array of point values.
std::vector<std::pair<NSPoint, NSPoint>> edgesOf(const QSDPluginLayout* layout) {
    std::vector<std::pair<NSPoint, NSPoint>> result;
    for (const Ref<NSObject>& e : layout->edges()->objects()) {
        auto* pair = static_cast<NSArray*>(e.get());
        result.emplace_back(static_cast<NSValue*>(pair->objectAtIndex(0))->pointValue(),
                            static_cast<NSValue*>(pair->objectAtIndex(1))->pointValue());
    }
    return result;
}

// Worked numbers: 468 / 4 gives columns of 117 points and 330 / 3 gives rows of 110. Cell "0"
// spans two columns and three rows, so it is 234 by 330 at the origin. Cell "1" starts at column
// 2, row 1, so it sits at (234, 110) and is 234 by 220. Y grows upward, so its top is at 110 + 220
// = 330.
TEST(QSDPluginLayout, GridCellsAndTheirInteriorEdges) {
    Ref<QSDPluginLayout> layout = QSDPluginLayout::layoutForLayoutBoundsCountConstraints(
        grid(4, 3, {{"0", cell(0, 0, 2, 3)}, {"1", cell(2, 1, 2, 2)}}), NSMakeRect(0, 0, 468, 330), 99, nullptr);
    EXPECT_EQ(layout->frameForIndex(0), NSMakeRect(0, 0, 234, 330));
    EXPECT_EQ(layout->frameForIndex(1), NSMakeRect(234, 110, 234, 220));
    // "0": its right side is 234 points inside the bounds' right side; its top is the bounds' top.
    // "1": right and top on the bounds' own sides.
    const auto edges = edgesOf(layout);
    // Only sides inside the bounds count as edges. That leaves cell "0"'s right side at x = 234,
    // running the full height from y 0 to 330.
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].first, NSMakePoint(234, 0));
    EXPECT_EQ(edges[0].second, NSMakePoint(234, 330));
}

// With 468 points over 4 columns, each column is 117 with nothing left over. With 470, the width
// floors to 117 and the 2-point remainder shifts the grid by 1. With 100 points over 30 columns,
// the width floors to 3 and the expected offset is 0.
TEST(QSDPluginLayout, CellSizesFloorAndTheRemainderCentresTheGrid) {
    struct Case {
        CGFloat boundsWidth;
        int columns;
        CGFloat cellWidth, offset;
    } cases[] = {{468, 4, 117, 0}, {470, 4, 117, 1}, {100, 30, 3, 0}};
    for (const Case& c : cases) {
        Ref<QSDPluginLayout> layout = QSDPluginLayout::layoutForLayoutBoundsCountConstraints(
            grid(c.columns, 1, {{"a", cell(1, 0, 1, 1)}}), NSMakeRect(10, 0, c.boundsWidth, 50), 0, nullptr);
        const NSRect a = layout->frameLabeled("a");
        EXPECT_EQ(a.size.width, c.cellWidth) << c.boundsWidth;
        // Cell "a" sits in column 1, so its x is the bounds' 10 plus the offset plus one column.
        // For a 470-point bounds that is 10 + 1 + 117 = 128.
        EXPECT_EQ(a.origin.x, 10 + c.offset + c.cellWidth) << c.boundsWidth;
    }
}

// Ten rows over 100 points gives 10-point rows. Both cells span nine rows, so each top lies at 90.
// "under" is then constrained to 89.5, which puts its top 10.5 below the bounds' top.
TEST(QSDPluginLayout, AnEdgeNeedsMoreThanTenPoints) {
    // Rows of 10 points: a top 10 points below the bounds' top is no edge, 10.5 (via a constraint) is.
    Ref<QSDPluginLayout> layout = QSDPluginLayout::layoutForLayoutBoundsCountConstraints(
        grid(1, 10, {{"exact", cell(0, 0, 1, 9)}, {"under", cell(0, 0, 1, 9)}}), NSMakeRect(0, 0, 100, 100), 0,
        dict({{"under", dict({{"height", num(89.5)}})}}));
    const auto edges = edgesOf(layout);
    ASSERT_EQ(edges.size(), 1u);
    // The one edge is "under"'s top at y = 89.5; "exact"'s top, exactly 10 points down, adds none.
    EXPECT_EQ(edges[0].first, NSMakePoint(0, 89.5));
    EXPECT_EQ(layout->frameLabeled("under"), NSMakeRect(0, 0, 100, 89.5)) << "a constraint changes the height only";
}

// Without a specification, "x" is a 64-point strip at the bottom of the bounds. Each counted index
// gets an equal column above it: 468 / 3 = 156 wide and 330 − 64 = 266 tall.
TEST(QSDPluginLayout, WithoutASpecificationALabelStripAndEqualColumns) {
    Ref<QSDPluginLayout> layout =
        QSDPluginLayout::layoutForLayoutBoundsCountConstraints(nullptr, NSMakeRect(0, 0, 468, 330), 3, nullptr);
    EXPECT_EQ(layout->frameLabeled("x"), NSMakeRect(0, 0, 468, 64));
    EXPECT_EQ(layout->frameForIndex(0), NSMakeRect(0, 64, 156, 266));
    EXPECT_EQ(layout->frameForIndex(1), NSMakeRect(156, 64, 156, 266));
    EXPECT_EQ(layout->frameForIndex(2), NSMakeRect(312, 64, 156, 266));
    EXPECT_EQ(layout->edges()->count(), 0u);

    // 100 / 3 floors to 33, and the last column takes the leftover, so 33 + 33 + 34 = 100. The
    // 64-point strip is cut to the 40-point bounds height.
    Ref<QSDPluginLayout> narrow =
        QSDPluginLayout::layoutForLayoutBoundsCountConstraints(nullptr, NSMakeRect(0, 0, 100, 40), 3, nullptr);
    EXPECT_EQ(narrow->frameForIndex(0).size.width, 33);
    EXPECT_EQ(narrow->frameForIndex(1).size.width, 33);
    EXPECT_EQ(narrow->frameForIndex(2).size.width, 34);
    EXPECT_EQ(narrow->frameLabeled("x").size.height, 40) << "a strip no taller than the bounds";

    // The frames dictionary also carries the edges, so a count of 0 leaves just "x" and "edges".
    // An absent index and an unknown label both answer the zero rectangle.
    Ref<QSDPluginLayout> empty =
        QSDPluginLayout::layoutForLayoutBoundsCountConstraints(nullptr, NSMakeRect(0, 0, 100, 100), 0, nullptr);
    EXPECT_EQ(empty->frames()->count(), 2u) << "only x and edges";
    EXPECT_EQ(empty->frameForIndex(0), NSZeroRect);
    EXPECT_EQ(empty->frameLabeled("missing"), NSZeroRect);
}

TEST(QSDPluginLayout, TheDivideRule) {
    struct Case {
        CGFloat amount, length, slice;
    } cases[] = {{0.25, 90, 22}, {-10, 90, 80}, {120, 90, 90}, {64, 30, 30}, {0, 90, 0}, {1, 90, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(QSDDivideAmount(c.amount, c.length), c.slice) << c.amount << " of " << c.length;
    NSRect slice, rest;
    // Slicing −10 from the max-x edge keeps 80 points on that side, from x = 10. The remaining 10
    // points at the min side go to `rest`.
    QSDDivideRect(NSMakeRect(0, 0, 90, 10), &slice, &rest, -10, CGRectMaxXEdge);
    EXPECT_EQ(slice, NSMakeRect(10, 0, 80, 10));
    EXPECT_EQ(rest, NSMakeRect(0, 0, 10, 10));
}

TEST(QSDPluginLayout, RoundedRectanglePathAndRectangleEdges) {
    // The path spans only the rectangle's size, from 0 to 40 by 0 to 20. It starts at (5, 0), one
    // radius along the bottom side, and ends by closing the subpath.
    Ref<CGPath> path = QSDPluginLayout::newCGPathForRectWithRounding(NSMakeRect(50, 50, 40, 20), 5);
    const CGRect box = CGPathGetBoundingBox(path);
    EXPECT_NEAR(box.origin.x, 0, 1e-9) << "the origin is ignored";
    EXPECT_NEAR(CGRectGetMaxX(box), 40, 1e-9);
    EXPECT_NEAR(CGRectGetMaxY(box), 20, 1e-9);
    EXPECT_EQ(path->elements.front().points[0], CGPointMake(5, 0));
    EXPECT_EQ(path->elements.back().type, kCGPathElementCloseSubpath);

    // For the rectangle (1, 2, 3, 4), each edge runs from its lower coordinate to its higher. For
    // example, the max-x edge runs from (4, 2) to (4, 6).
    struct Case {
        CGRectEdge edge;
        CGPoint start, end;
    } cases[] = {{CGRectMinXEdge, {1, 2}, {1, 6}},
                 {CGRectMinYEdge, {1, 2}, {4, 2}},
                 {CGRectMaxXEdge, {4, 2}, {4, 6}},
                 {CGRectMaxYEdge, {1, 6}, {4, 6}}};
    for (const Case& c : cases) {
        CGPoint start, end;
        CGRectEdgeAsTwoPoints(c.edge, &start, &end, CGRectMake(1, 2, 3, 4));
        EXPECT_EQ(start, c.start) << c.edge;
        EXPECT_EQ(end, c.end) << c.edge;
    }
}

// The specification has two integer columns and a height given as the string "1". Matrix entry "1"
// has no origin y. Over 200 by 100 this gives one 100-point column at x = 100 and one full-height
// row.
TEST(QSDPluginLayout, SpecificationsReadFromAPropertyList) {
    const std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>width</key><integer>2</integer><key>height</key><string>1</string>
<key>matrix</key><dict><key>1</key><dict><key>origin</key><dict><key>x</key><integer>1</integer></dict>
<key>size</key><dict><key>w</key><integer>1</integer><key>h</key><integer>1</integer></dict></dict></dict></dict></plist>)";
    Ref<NSDictionary> spec = NSDictionary::dictionaryWithPropertyListData(make<NSData>(plist.data(), plist.size()));
    ASSERT_TRUE(spec);
    Ref<QSDPluginLayout> layout =
        QSDPluginLayout::layoutForLayoutBoundsCountConstraints(spec, NSMakeRect(0, 0, 200, 100), 0, nullptr);
    EXPECT_EQ(layout->frameForIndex(1), NSMakeRect(100, 0, 100, 100))
        << "absent origin y reads as 0; text height reads as 1";
    // Data that is not a property list yields no dictionary.
    EXPECT_FALSE(NSDictionary::dictionaryWithPropertyListData(make<NSData>("nonsense", 8)));
}

}  // namespace
