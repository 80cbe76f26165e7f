// The outline view in a scroll view in a headless window: rows of a small tree, opening and closing,
// selection by click, arrow keys and code, the delegate's separate interfaces, and scrolling.
#include <AppKit/AppKit.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A tree item that owns its children through Ref, so the roots vector keeps the whole tree alive.
// group is true when asked for or when the node has children. The initialiser reads this->children
// because the parameter was moved from, which only works while children is declared before group.
class Node final : public NSObject {
public:
    explicit Node(std::string name, std::vector<Ref<Node>> children = {}, bool group = false)
        : name(std::move(name)), children(std::move(children)), group(group || !this->children.empty()) {}
    std::string name;
    std::vector<Ref<Node>> children;
    bool group;
};

// A childless node, so group is false and the source reports it as not expandable.
Ref<Node> leaf(const char* name) { return make<Node>(name); }

// Data source only: the outline view must work without any delegate interface.
class Source : public NSObject, public NSOutlineViewDataSource {
public:
    explicit Source(std::vector<Ref<Node>> roots) : roots(std::move(roots)) {}
    // A null item stands for the invisible root, so both the child count and the child lookup fall
    // back to roots; any other item is taken to be a Node.
    const std::vector<Ref<Node>>& childrenOf(NSObject* item) const {
        return item ? static_cast<Node*>(item)->children : roots;
    }
    NSInteger outlineViewNumberOfChildrenOfItem(NSOutlineView*, NSObject* item) override {
        return (NSInteger)childrenOf(item).size();
    }
    NSObject* outlineViewChildOfItem(NSOutlineView*, NSInteger index, NSObject* item) override {
        // Hands out the raw pointer from the Ref in the vector, so the item lives as long as its
        // parent's children (or roots) do.
        return childrenOf(item)[(size_t)index].get();
    }
    // The root is always expandable; other items follow their group flag, so leaves show no
    // triangle.
    bool outlineViewIsItemExpandable(NSOutlineView*, NSObject* item) override {
        return !item || static_cast<Node*>(item)->group;
    }
    // The single column's text is the node's name, whichever column is asked for.
    std::string outlineViewObjectValueForTableColumnByItem(NSOutlineView*, NSTableColumn*, NSObject* item) override {
        return static_cast<Node*>(item)->name;
    }
    std::vector<Ref<Node>> roots;
};

// Adds the three separate delegate interfaces to the data source: it refuses to open "locked", can
// refuse any close, and records each cell drawn and each selection change for the tests to
// compare.
class Delegate : public Source,
                 public NSOutlineViewExpansionDelegate,
                 public NSOutlineViewCellDelegate,
                 public NSOutlineViewSelectionDelegate {
public:
    using Source::Source;
    // Because of this, opening everything still leaves "locked" closed, and its "Hidden" child
    // never becomes a row while this delegate is set.
    bool outlineViewShouldExpandItem(NSOutlineView*, NSObject* item) override {
        return static_cast<Node*>(item)->name != "locked";
    }
    bool outlineViewShouldCollapseItem(NSOutlineView*, NSObject*) override { return allowCollapse; }
    void outlineViewWillDisplayCell(NSOutlineView*, NSTextFieldCell* cell, NSTableColumn*, NSObject*) override {
        cellsShown.push_back(cell->stringValue());
    }
    // Reads the selection back from the view rather than from an argument, and records "none" when
    // the selected row maps to no item.
    void outlineViewSelectionDidChange(NSOutlineView* outline) override {
        NSObject* item = outline->itemAtRow(outline->selectedRow());
        changes.push_back(item ? static_cast<Node*>(item)->name : "none");
    }
    bool allowCollapse = true;
    std::vector<std::string> cellsShown, changes;
};

class OutlineViewTest : public ::testing::Test {
protected:
    // The same Delegate object serves as both data source and delegate. reloadData loads the four
    // root rows, and then the outline becomes the scroll view's document view inside a key window,
    // so clicks and keys reach it.
    OutlineViewTest() {
        column->setWidth(100);
        outline->addTableColumn(column);
        outline->setDataSource(source);
        outline->setDelegate(source);
        outline->reloadData();
        scroll->setHasVerticalScroller(true);
        scroll->setDocumentView(outline);
        window->contentView()->addSubview(scroll);
        window->makeKeyWindow();
    }
    ~OutlineViewTest() override { window->close(); }
    // Names the rows top to bottom with one leading dot per level, so the grandchild "Soft" reads
    // "..Soft".
    std::vector<std::string> rows() const {
        std::vector<std::string> names;
        for (NSInteger r = 0; r < outline->numberOfRows(); ++r)
            names.push_back(std::string(outline->levelForRow(r), '.') +
                            static_cast<Node*>(outline->itemAtRow(r))->name);
        return names;
    }
    // A click in the middle of a row's text, in window coordinates.
    void clickRow(NSInteger row, CGFloat x = 60) {
        // The row's rectangle is converted to window coordinates (a null view means the window),
        // and x is an offset from the row's left edge: the default 60 lands on the text, while the
        // tests pass 8 to hit the disclosure triangle.
        const NSRect r = outline->convertRectToView(outline->rectOfRow(row), nullptr);
        window->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseDown, {r.origin.x + x, NSMidY(r)}));
        window->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseUp, {r.origin.x + x, NSMidY(r)}));
    }
    // Sends a key-down with the given characters and no key code or modifiers.
    void key(const char* characters) { window->sendEvent(NSEvent::keyEvent(NSEventTypeKeyDown, characters, 0, 0)); }

    // Four roots: "Basses" with two leaves, "Pads" with "Warm" (holding "Soft") and "Airy",
    // "locked" with one child, and the leaf "Init". Fully opened, that is 9 rows with this
    // delegate and 10 without it.
    Ref<Delegate> source = make<Delegate>(std::vector<Ref<Node>>{
        make<Node>("Basses", std::vector<Ref<Node>>{leaf("Deep"), leaf("Round")}),
        make<Node>("Pads",
                   std::vector<Ref<Node>>{make<Node>("Warm", std::vector<Ref<Node>>{leaf("Soft")}), leaf("Airy")}),
        make<Node>("locked", std::vector<Ref<Node>>{leaf("Hidden")}),
        leaf("Init"),
    });
    // The outline and its scroll view are both 100 by 100, so the rows' total height decides how
    // far there is to scroll.
    Ref<NSWindow> window = make<NSWindow>(NSMakeRect(0, 0, 200, 100));
    Ref<NSScrollView> scroll = make<NSScrollView>(NSMakeRect(0, 0, 100, 100));
    Ref<NSOutlineView> outline = make<NSOutlineView>(NSMakeRect(0, 0, 100, 100));
    Ref<NSTableColumn> column = make<NSTableColumn>("Name");
};

TEST_F(OutlineViewTest, OpeningEverythingShowsNestedChildrenIndentedButHonoursTheDelegate) {
    EXPECT_EQ(rows(), (std::vector<std::string>{"Basses", "Pads", "locked", "Init"}));
    // Passing nullptr with true opens every item the delegate allows, at every depth.
    outline->expandItem(nullptr, true);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Basses", ".Deep", ".Round", "Pads", ".Warm", "..Soft", ".Airy",
                                                "locked", "Init"}));
    EXPECT_FALSE(outline->isItemExpanded(source->roots[2].get()));
    EXPECT_EQ(outline->levelForItem(source->roots[1]->children[0]->children[0].get()), 2);

    // Closing "Pads" takes away "Warm", "Soft" and "Airy", so 9 rows become 6.
    outline->collapseItem(source->roots[1].get());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Basses", ".Deep", ".Round", "Pads", "locked", "Init"}));
    // Opening it again shows what was open inside it.
    outline->expandItem(source->roots[1].get());
    EXPECT_EQ(outline->numberOfRows(), 9);
    // With the delegate refusing, closing "Basses" changes nothing.
    source->allowCollapse = false;
    outline->collapseItem(source->roots[0].get());
    EXPECT_EQ(outline->numberOfRows(), 9);
}

TEST_F(OutlineViewTest, RowsHangFromTheTopAndTheViewGrowsWithThem) {
    outline->setRowHeight(20);
    EXPECT_EQ(outline->frame().size.height, 100);  // four rows, at least the visible height
    // Rows hang from the top in unflipped coordinates. With height 20, row 0 spans y 80 to 100 of
    // the 100-point view, row 3 spans 20 to 40, and below 20 there is no row.
    EXPECT_EQ(outline->rectOfRow(0), NSMakeRect(0, 80, 100, 20));
    EXPECT_EQ(outline->rowAtPoint({10, 99}), 0);
    // A row's bottom edge belongs to it: y 80 is row 0, and y 79 is already row 1.
    EXPECT_EQ(outline->rowAtPoint({10, 80}), 0);
    EXPECT_EQ(outline->rowAtPoint({10, 79}), 1);
    EXPECT_EQ(outline->rowAtPoint({10, 5}), -1);  // below the last row
    outline->expandItem(nullptr, true);
    // Nine rows of 20 make the view 180 tall, with the last row at y 0.
    EXPECT_EQ(outline->frame().size.height, 180);
    EXPECT_EQ(outline->rectOfRow(8), NSMakeRect(0, 0, 100, 20));
    // The top row shows at the scroll view's top edge.
    EXPECT_EQ(outline->convertRectToView(outline->rectOfRow(0), scroll), NSMakeRect(0, 80, 100, 20));
}

// Once everything is open the rows are Basses, Deep, Round, Pads, Warm, Soft, Airy, locked, Init.
// The clicks and arrows give Deep, Round, Pads, Round, and selectRow(8) gives Init. Only changes
// are recorded, so the repeated click and the Down at the last row add nothing.
TEST_F(OutlineViewTest, SelectionByClickKeysAndCodeIsToldToTheDelegateOncePerChange) {
    outline->expandItem(nullptr, true);
    clickRow(1);
    EXPECT_EQ(outline->selectedRow(), 1);
    // A click also makes the outline first responder, which is where the arrow keys then go.
    EXPECT_EQ(window->firstResponder(), outline.get());
    clickRow(1);  // the same row again: no change to tell
    key(NSDownArrowFunctionKey);
    key(NSDownArrowFunctionKey);
    key(NSUpArrowFunctionKey);
    outline->selectRow(8);
    key(NSDownArrowFunctionKey);  // already the last row
    outline->selectRow(42);       // out of range: nothing selected
    EXPECT_EQ(source->changes, (std::vector<std::string>{"Deep", "Round", "Pads", "Round", "Init", "none"}));
}

// Records clickedRow and selectedRow at the moment the action arrives, as "clicked/selected".
class ClickTarget : public NSObject {
public:
    void clicked(NSObject* sender) {
        auto* outline = static_cast<NSOutlineView*>(sender);
        journal.push_back(std::to_string(outline->clickedRow()) + "/" + std::to_string(outline->selectedRow()));
    }
    std::vector<std::string> journal;
};

TEST_F(OutlineViewTest, EveryClickOnARowSendsTheActionWithTheClickedRow) {
    Ref<ClickTarget> target = make<ClickTarget>();
    outline->setTarget(target);
    outline->setAction(QSD_SELECTOR(ClickTarget, clicked));
    // With nothing opened, row 3 is "Init", so this click both selects it (one change) and sends
    // the action as "3/3".
    clickRow(3);
    clickRow(3);     // the selected row again: no selection change, but an action
    clickRow(1, 8);  // the triangle opens "Pads" and sends nothing
    // Selecting from code sends no action but still tells the delegate; outside a click,
    // clickedRow reads -1.
    outline->selectRow(0);
    EXPECT_EQ(target->journal, (std::vector<std::string>{"3/3", "3/3"}));
    EXPECT_EQ(source->changes, (std::vector<std::string>{"Init", "Basses"}));
    EXPECT_EQ(outline->clickedRow(), -1);
}

TEST_F(OutlineViewTest, TriangleAndSideArrowsOpenAndCloseWithoutSelecting) {
    // A triangle click opens only "Pads" itself, so "Warm" shows closed and nothing is selected.
    clickRow(1, 8);  // on the triangle of "Pads"
    EXPECT_EQ(rows(), (std::vector<std::string>{"Basses", "Pads", ".Warm", ".Airy", "locked", "Init"}));
    EXPECT_EQ(outline->selectedRow(), -1);
    // Row 2 is "Warm"; Right arrow opens the selected item, adding "Soft" for 7 rows.
    outline->selectRow(2);
    key(NSRightArrowFunctionKey);
    EXPECT_EQ(outline->numberOfRows(), 7);
    outline->selectRow(3);  // "Soft"
    outline->collapseItem(source->roots[1].get());
    // The selected row went inside the closed item: nothing is selected and the delegate hears it.
    EXPECT_EQ(outline->selectedRow(), -1);
    EXPECT_EQ(source->changes.back(), "none");
}

TEST_F(OutlineViewTest, DrawingAsksTheCellDelegateForEachRow) {
    window->displayIfNeeded();
    // Only the four root rows are drawn, and each cell already holds its item's name when the
    // delegate sees it.
    EXPECT_EQ(source->cellsShown, (std::vector<std::string>{"Basses", "Pads", "locked", "Init"}));
}

TEST_F(OutlineViewTest, WorksWithADataSourceAndNoDelegateInterfaces) {
    // The plain source shares the same Node objects, so the tree is unchanged, but nothing refuses
    // to open "locked" or records selection.
    Ref<Source> plain = make<Source>(source->roots);
    outline->setDataSource(plain);
    outline->setDelegate(plain);
    outline->expandItem(nullptr, true);
    EXPECT_EQ(outline->numberOfRows(), 10);  // nothing refuses "locked" now
    clickRow(0, 60);
    EXPECT_EQ(outline->selectedRow(), 0);
    window->displayIfNeeded();
}

TEST_F(OutlineViewTest, ScrollingKeepsTheSelectedRowInSightAndStaysInRange) {
    outline->setRowHeight(20);
    outline->expandItem(nullptr, true);  // 9 rows, 180 points in 100
    // Nine rows of 20 give 180 points in a 100-point scroll view, so the offset runs from 0 to 80.
    EXPECT_EQ(scroll->maximumVerticalOffset(), 80);
    outline->selectRow(0);
    window->makeFirstResponder(outline);
    for (int i = 0; i < 6; ++i) key(NSDownArrowFunctionKey);
    EXPECT_EQ(outline->selectedRow(), 6);
    EXPECT_EQ(scroll->verticalOffset(), 40);  // row 6 (120 to 140 from the top) just shows at the bottom
    // A delta of -500 scrolls down past the end and is clamped to the maximum of 80; the later +30
    // moves back up to 50.
    window->sendEvent(NSEvent::scrollEvent({50, 50}, 0, -500, true));
    EXPECT_EQ(scroll->verticalOffset(), 80);
    window->sendEvent(NSEvent::scrollEvent({50, 50}, 0, 30, true));
    EXPECT_EQ(scroll->verticalOffset(), 50);
    outline->scrollRowToVisible(0);
    EXPECT_EQ(scroll->verticalOffset(), 0);
    const NSRect visible = scroll->documentVisibleRect();
    // At offset 0 the visible part is the top 100 of the 180-point document, which in unflipped
    // coordinates starts at y 80.
    EXPECT_EQ(visible, NSMakeRect(0, 80, 100, 100));
    // Closing everything leaves nothing to scroll.
    outline->collapseItem(nullptr, true);
    EXPECT_EQ(scroll->maximumVerticalOffset(), 0);
    EXPECT_EQ(scroll->verticalOffset(), 0);
}

// Setting both limits to 200 pins the width, so the later request for 500 is clamped back to 200.
TEST(TableColumnTest, WidthStaysWithinItsLimits) {
    Ref<NSTableColumn> column = make<NSTableColumn>("Name");
    column->setWidth(200);
    column->setMinWidth(200);
    column->setMaxWidth(200);
    EXPECT_EQ(column->width(), 200);
    column->setWidth(500);
    EXPECT_EQ(column->width(), 200);
    EXPECT_EQ(column->identifier(), "Name");
}

}  // namespace
