// An outline view: a one-column list of items in a tree, where items that can be opened show their
// children below them, indented one level. Items are the data source's own objects; the view keeps
// them while they show. Rows run from the top; each is `rowHeight` points high, and the view's
// height follows the number of rows (the document of a scroll view, which it asks to scroll so the
// selected row shows).
//
// Selection: a click selects the row under it (a click on the disclosure triangle of an item that
// can be opened opens or closes it instead); the up and down arrows move the selection, right opens
// and left closes the selected item. Every change of the selected row, also one made in code, is
// told to the delegate's selection interface. Every click on a row (also on the row already
// selected) then sends the view's action to its target, with `clickedRow` the row clicked; outside
// that action clickedRow is -1.
//
// The data source and the delegate are weak. The data source's methods are required; each group of
// the delegate's methods is its own interface, used only when the delegate has it.
#pragma once
#include <AppKit/NSColor.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSTableColumn.h>

#include <string>
#include <vector>

class NSOutlineView;

// A text cell: what one row of the column shows. The view fills the cell before each row is drawn
// and lets the delegate change its appearance.
class NSTextFieldCell final : public NSObject {
public:
    const std::string& stringValue() const { return _string; }
    void setStringValue(std::string string) { _string = std::move(string); }
    NSColor* backgroundColor() const { return _background.get(); }
    void setBackgroundColor(NSColor* color) { _background = color; }
    bool drawsBackground() const { return _drawsBackground; }
    void setDrawsBackground(bool flag) { _drawsBackground = flag; }
    NSColor* textColor() const { return _textColor.get(); }
    void setTextColor(NSColor* color) { _textColor = color; }

private:
    std::string _string;
    Ref<NSColor> _background, _textColor;
    bool _drawsBackground = false;
};

// A null item stands for the root of the tree.
class NSOutlineViewDataSource {
public:
    virtual ~NSOutlineViewDataSource() = default;
    virtual NSInteger outlineViewNumberOfChildrenOfItem(NSOutlineView* outline, NSObject* item) = 0;
    virtual NSObject* outlineViewChildOfItem(NSOutlineView* outline, NSInteger index, NSObject* item) = 0;
    virtual bool outlineViewIsItemExpandable(NSOutlineView* outline, NSObject* item) = 0;
    virtual std::string outlineViewObjectValueForTableColumnByItem(NSOutlineView* outline, NSTableColumn* column,
                                                                   NSObject* item) = 0;
};

// Whether an item may be opened or closed (without it, always).
class NSOutlineViewExpansionDelegate {
public:
    virtual ~NSOutlineViewExpansionDelegate() = default;
    virtual bool outlineViewShouldExpandItem(NSOutlineView* outline, NSObject* item) = 0;
    virtual bool outlineViewShouldCollapseItem(NSOutlineView* outline, NSObject* item) = 0;
};

// The cell's appearance, just before a row is drawn.
class NSOutlineViewCellDelegate {
public:
    virtual ~NSOutlineViewCellDelegate() = default;
    virtual void outlineViewWillDisplayCell(NSOutlineView* outline, NSTextFieldCell* cell, NSTableColumn* column,
                                            NSObject* item) = 0;
};

class NSOutlineViewSelectionDelegate {
public:
    virtual ~NSOutlineViewSelectionDelegate() = default;
    virtual void outlineViewSelectionDidChange(NSOutlineView* outline) = 0;
};

enum NSTableViewSelectionHighlightStyle : NSInteger {
    NSTableViewSelectionHighlightStyleNone = -1,
    NSTableViewSelectionHighlightStyleRegular = 0,
    NSTableViewSelectionHighlightStyleSourceList = 1,
};

enum NSFocusRingType : NSUInteger { NSFocusRingTypeDefault = 0, NSFocusRingTypeNone = 1, NSFocusRingTypeExterior = 2 };

class NSOutlineView : public NSControl {
public:
    explicit NSOutlineView(NSRect frame = NSZeroRect);

    NSObject* dataSource() const { return _dataSource.get(); }
    void setDataSource(NSObject* dataSource) { _dataSource = dataSource; }
    NSObject* delegate() const { return _delegate.get(); }
    void setDelegate(NSObject* delegate) { _delegate = delegate; }

    // Columns: the outline column is the one that shows the tree (here the only one drawn).
    void addTableColumn(NSTableColumn* column);
    const std::vector<Ref<NSTableColumn>>& tableColumns() const { return _columns; }
    NSTableColumn* outlineTableColumn() const { return _outlineColumn.get(); }
    void setOutlineTableColumn(NSTableColumn* column) { _outlineColumn = column; }
    // Resizes the outline column to the view's width (within the column's limits).
    void sizeLastColumnToFit();

    // Appearance
    CGFloat rowHeight() const { return _rowHeight; }
    void setRowHeight(CGFloat height);
    CGFloat indentationPerLevel() const { return _indentation; }
    void setIndentationPerLevel(CGFloat indentation);
    NSColor* backgroundColor() const { return _background.get(); }
    void setBackgroundColor(NSColor* color);
    NSTableViewSelectionHighlightStyle selectionHighlightStyle() const { return _highlightStyle; }
    void setSelectionHighlightStyle(NSTableViewSelectionHighlightStyle style);
    NSFocusRingType focusRingType() const { return _focusRing; }
    void setFocusRingType(NSFocusRingType type) { _focusRing = type; }

    // Data: rebuilds the rows from the data source, keeping open what was open. The selection is
    // dropped (without telling the delegate) when its item no longer shows.
    void reloadData();
    NSInteger numberOfRows() const { return (NSInteger)_rows.size(); }
    NSObject* itemAtRow(NSInteger row) const;
    NSInteger rowForItem(const NSObject* item) const;
    NSInteger levelForRow(NSInteger row) const;
    NSInteger levelForItem(const NSObject* item) const { return levelForRow(rowForItem(item)); }
    NSRect rectOfRow(NSInteger row) const;
    NSInteger rowAtPoint(NSPoint point) const;  // -1 where no row is

    // Opening and closing: a null item with children means every item.
    bool isExpandable(NSObject* item);
    bool isItemExpanded(const NSObject* item) const;
    void expandItem(NSObject* item, bool expandChildren = false);
    void collapseItem(NSObject* item, bool collapseChildren = false);

    // Selection: -1 is none. Selecting an out-of-range row selects nothing.
    NSInteger selectedRow() const { return _selected; }
    NSInteger clickedRow() const { return _clicked; }
    void selectRow(NSInteger row);
    void deselectAll() { selectRow(-1); }
    void scrollRowToVisible(NSInteger row);

    bool acceptsFirstResponder() override { return true; }
    void mouseDown(NSEvent* event) override;
    void keyDown(NSEvent* event) override;
    void viewDidMoveToSuperview() override { sizeToRows(); }
    void drawRect(NSRect dirtyRect) override;

private:
    struct Row {
        Ref<NSObject> item;
        NSInteger level;
    };
    NSOutlineViewDataSource* source() const;
    std::vector<NSObject*> childrenOf(NSObject* item);
    void addChildren(NSObject* item, NSInteger level);
    void expand(NSObject* item, bool children);
    void collapse(NSObject* item, bool children);
    void rowsChanged(NSObject* selectedItem);
    void sizeToRows();

    Weak<NSObject> _dataSource, _delegate;
    std::vector<Ref<NSTableColumn>> _columns;
    Ref<NSTableColumn> _outlineColumn;
    std::vector<Row> _rows;
    std::vector<Ref<NSObject>> _expanded;
    NSInteger _selected = -1, _clicked = -1;
    CGFloat _rowHeight = 17, _indentation = 16;
    Ref<NSColor> _background;
    NSTableViewSelectionHighlightStyle _highlightStyle = NSTableViewSelectionHighlightStyleRegular;
    NSFocusRingType _focusRing = NSFocusRingTypeDefault;
    Ref<NSTextFieldCell> _cell;
};
