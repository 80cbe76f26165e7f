/*
 * Shows a data source's tree as a flat list of rows, each an item and its depth, rebuilt from the
 * source on reload, expand and collapse. Expanded items are kept in a list compared by identity,
 * and the selection is a row index that follows its item across rebuilds. Delegates are found by
 * dynamic_cast for expansion, selection and cell display. Rows run top to bottom in unflipped
 * coordinates, and only the outline column's values are drawn, through one shared text cell reset
 * for each row.
 */
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSOutlineView.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <CoreText/CTFont.h>

#include <algorithm>
#include <cmath>

namespace {
// Point size of every row's text.
constexpr CGFloat fontSize = 12;
// Gap between a cell's left edge and its text.
constexpr CGFloat textInset = 4;
}  // namespace

NSOutlineView::NSOutlineView(NSRect frame) : NSControl(frame), _cell(make<NSTextFieldCell>()) {
    _background = NSColor::whiteColor();
}

void NSOutlineView::addTableColumn(NSTableColumn* column) {
    _columns.emplace_back(column);
    // The first column added becomes the outline column; later columns are stored but play no part
    // in drawing.
    if (!_outlineColumn) _outlineColumn = column;
}

void NSOutlineView::sizeLastColumnToFit() {
    // Only the outline column is widened to the view.
    if (_outlineColumn) _outlineColumn->setWidth(bounds().size.width);
}

void NSOutlineView::setRowHeight(CGFloat height) {
    // The height is kept at least 1 so rowAtPoint never divides by zero.
    _rowHeight = std::max<CGFloat>(1, height);
    sizeToRows();
}

void NSOutlineView::setIndentationPerLevel(CGFloat indentation) {
    _indentation = std::max<CGFloat>(0, indentation);
    setNeedsDisplay(true);
}

void NSOutlineView::setBackgroundColor(NSColor* color) {
    _background = color;
    setNeedsDisplay(true);
}

void NSOutlineView::setSelectionHighlightStyle(NSTableViewSelectionHighlightStyle style) {
    _highlightStyle = style;
    setNeedsDisplay(true);
}

NSOutlineViewDataSource* NSOutlineView::source() const {
    return dynamic_cast<NSOutlineViewDataSource*>(_dataSource.get());
}

// The rows are rebuilt and the selection stays on the same item if it is still shown, otherwise it
// becomes -1.
void NSOutlineView::reloadData() { rowsChanged(itemAtRow(_selected)); }

// Depth-first: each child's row comes before the rows of its expanded descendants, at one level
// deeper.
void NSOutlineView::addChildren(NSObject* item, NSInteger level) {
    NSOutlineViewDataSource* s = source();
    if (!s) return;
    const NSInteger count = s->outlineViewNumberOfChildrenOfItem(this, item);
    for (NSInteger i = 0; i < count; ++i) {
        NSObject* child = s->outlineViewChildOfItem(this, i, item);
        _rows.push_back({Ref<NSObject>(child), level});
        // An item that holds itself would never end; the depth bound keeps a faulty source finite.
        if (child && level < 64 && isItemExpanded(child)) addChildren(child, level + 1);
    }
}

void NSOutlineView::rowsChanged(NSObject* selectedItem) {
    // Holds the selected item across clearing the rows, which may have held its only reference.
    Ref<NSObject> keep(selectedItem);
    _rows.clear();
    addChildren(nullptr, 0);
    // The selection follows the item, not the old index.
    _selected = selectedItem ? rowForItem(selectedItem) : -1;
    sizeToRows();
}

void NSOutlineView::sizeToRows() {
    // In a scroll view the list fills at least the visible height, so its background shows below
    // the last row.
    auto* scroll = dynamic_cast<NSScrollView*>(superview());
    const CGFloat least = scroll ? scroll->contentSize().height : 0;
    // The height is rows times row height (5 rows of 20 give 100), but at least the scroll view's
    // visible height.
    setFrameSize(NSMakeSize(frame().size.width, std::max(least, _rowHeight * (CGFloat)_rows.size())));
    // Retiles so the scroll view's scrollers match the new height.
    if (scroll) scroll->tile();
    setNeedsDisplay(true);
}

NSObject* NSOutlineView::itemAtRow(NSInteger row) const {
    return row >= 0 && row < numberOfRows() ? _rows[(size_t)row].item.get() : nullptr;
}

// Linear search by identity; an item shown in two rows gives the first one.
NSInteger NSOutlineView::rowForItem(const NSObject* item) const {
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].item.get() == item) return (NSInteger)i;
    return -1;
}

NSInteger NSOutlineView::levelForRow(NSInteger row) const {
    return row >= 0 && row < numberOfRows() ? _rows[(size_t)row].level : -1;
}

NSRect NSOutlineView::rectOfRow(NSInteger row) const {
    if (row < 0 || row >= numberOfRows()) return NSZeroRect;
    // Row 0 is on top: with a height of 100 and rows of 20, row 0 spans y 80 to 100 and row 1 y 60
    // to 80.
    return NSMakeRect(0, bounds().size.height - _rowHeight * (CGFloat)(row + 1), bounds().size.width, _rowHeight);
}

NSInteger NSOutlineView::rowAtPoint(NSPoint point) const {
    if (point.x < 0 || point.x >= bounds().size.width) return -1;
    const CGFloat fromTop = bounds().size.height - point.y;
    if (fromTop <= 0) return -1;
    // A row holds its bottom edge, not its top one (as a rectangle holds a point).
    const auto row = (NSInteger)std::ceil(fromTop / _rowHeight) - 1;
    return row < numberOfRows() ? row : -1;
}

bool NSOutlineView::isExpandable(NSObject* item) {
    NSOutlineViewDataSource* s = source();
    return s && s->outlineViewIsItemExpandable(this, item);
}

bool NSOutlineView::isItemExpanded(const NSObject* item) const {
    return std::any_of(_expanded.begin(), _expanded.end(), [item](const Ref<NSObject>& e) { return e.get() == item; });
}

// Asks the source afresh each time; nothing is cached.
std::vector<NSObject*> NSOutlineView::childrenOf(NSObject* item) {
    std::vector<NSObject*> children;
    if (NSOutlineViewDataSource* s = source()) {
        const NSInteger count = s->outlineViewNumberOfChildrenOfItem(this, item);
        for (NSInteger i = 0; i < count; ++i) children.push_back(s->outlineViewChildOfItem(this, i, item));
    }
    return children;
}

// Items that cannot expand are skipped. The delegate is asked only for items not yet expanded, and
// children are visited only if this item ended up expanded, so a refusal stops the whole subtree.
void NSOutlineView::expand(NSObject* item, bool children) {
    if (!item || !isExpandable(item)) return;
    auto* d = dynamic_cast<NSOutlineViewExpansionDelegate*>(_delegate.get());
    if (!isItemExpanded(item) && (!d || d->outlineViewShouldExpandItem(this, item))) _expanded.emplace_back(item);
    if (!children || !isItemExpanded(item)) return;
    for (NSObject* child : childrenOf(item)) expand(child, true);
}

// A null item expands each top-level item; the rows are rebuilt once, at the end.
void NSOutlineView::expandItem(NSObject* item, bool expandChildren) {
    if (item) {
        expand(item, expandChildren);
    } else {
        for (NSObject* child : childrenOf(nullptr)) expand(child, expandChildren);
    }
    rowsChanged(itemAtRow(_selected));
}

// A delegate's veto spares the whole subtree. Children are collapsed first when asked, so
// reopening the item shows them closed.
void NSOutlineView::collapse(NSObject* item, bool children) {
    if (!item || !isItemExpanded(item)) return;
    auto* d = dynamic_cast<NSOutlineViewExpansionDelegate*>(_delegate.get());
    if (d && !d->outlineViewShouldCollapseItem(this, item)) return;
    if (children)
        for (NSObject* child : childrenOf(item)) collapse(child, true);
    std::erase_if(_expanded, [item](const Ref<NSObject>& e) { return e.get() == item; });
}

void NSOutlineView::collapseItem(NSObject* item, bool collapseChildren) {
    if (item) {
        collapse(item, collapseChildren);
    } else {
        for (NSObject* child : childrenOf(nullptr)) collapse(child, collapseChildren);
    }
    // A selected row hidden inside a closed item is no longer selected, and the delegate hears it.
    NSObject* selected = itemAtRow(_selected);
    rowsChanged(selected);
    // Only a selection that existed before and vanished from the rows counts as a change.
    if (selected && _selected < 0)
        if (auto* d = dynamic_cast<NSOutlineViewSelectionDelegate*>(_delegate.get()))
            d->outlineViewSelectionDidChange(this);
}

void NSOutlineView::selectRow(NSInteger row) {
    // Any row outside the list clears the selection; choosing the row already selected does
    // nothing and tells no one.
    if (row < -1 || row >= numberOfRows()) row = -1;
    if (row == _selected) return;
    _selected = row;
    setNeedsDisplay(true);
    if (auto* d = dynamic_cast<NSOutlineViewSelectionDelegate*>(_delegate.get()))
        d->outlineViewSelectionDidChange(this);
}

void NSOutlineView::scrollRowToVisible(NSInteger row) {
    if (row < 0 || row >= numberOfRows()) return;
    // Scrolling happens only when the view sits directly in a scroll view.
    if (auto* scroll = dynamic_cast<NSScrollView*>(superview())) scroll->scrollRectToVisible(rectOfRow(row));
}

void NSOutlineView::mouseDown(NSEvent* event) {
    // Becoming first responder lets the arrow keys come here after a click.
    if (window()) window()->makeFirstResponder(this);
    const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
    const NSInteger row = rowAtPoint(p);
    if (row < 0) return;
    NSObject* item = itemAtRow(row);
    // The disclosure triangle sits in the indentation just before the item's text.
    const CGFloat triangleX = _indentation * (CGFloat)levelForRow(row);
    if (p.x >= triangleX && p.x < triangleX + _indentation && isExpandable(item)) {
        // A click on the triangle toggles the item without selecting the row or sending the
        // action.
        isItemExpanded(item) ? collapseItem(item) : expandItem(item);
        return;
    }
    // The clicked row is set only while the action runs, then reset to -1.
    _clicked = row;
    selectRow(row);
    if (action()) sendActionTo(action(), target());
    _clicked = -1;
}

void NSOutlineView::keyDown(NSEvent* event) {
    const std::string& key =
        event->charactersIgnoringModifiers().empty() ? event->characters() : event->charactersIgnoringModifiers();
    NSObject* item = itemAtRow(_selected);
    if (key == NSDownArrowFunctionKey) {
        // With nothing selected (-1) the down arrow selects row 0; at the last row it stays there.
        if (numberOfRows() > 0) selectRow(std::min(_selected + 1, numberOfRows() - 1));
    } else if (key == NSUpArrowFunctionKey) {
        // With nothing selected the up arrow selects the last row; at row 0 it stays there.
        if (numberOfRows() > 0) selectRow(_selected < 0 ? numberOfRows() - 1 : std::max<NSInteger>(_selected - 1, 0));
    } else if (key == NSRightArrowFunctionKey) {
        if (item) expandItem(item);
    } else if (key == NSLeftArrowFunctionKey) {
        if (item) collapseItem(item);
    } else {
        // Any other key goes to NSControl and skips the scroll below.
        return NSControl::keyDown(event);
    }
    scrollRowToVisible(_selected);
}

void NSOutlineView::drawRect(NSRect) {
    CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
    if (_background) {
        _background->setFill();
        CGContextFillRect(c, bounds());
    }
    NSOutlineViewDataSource* s = source();
    if (!s) return;
    auto* cellDelegate = dynamic_cast<NSOutlineViewCellDelegate*>(_delegate.get());
    // Every row is drawn whatever the dirty rectangle.
    for (NSInteger row = 0; row < numberOfRows(); ++row) {
        const NSRect r = rectOfRow(row);
        NSObject* item = itemAtRow(row);
        _cell->setStringValue(s->outlineViewObjectValueForTableColumnByItem(this, _outlineColumn, item));
        // The shared cell is reset before each row, so one row's delegate changes do not carry
        // over to the next.
        _cell->setDrawsBackground(false);
        _cell->setBackgroundColor(nullptr);
        _cell->setTextColor(nullptr);
        if (cellDelegate) cellDelegate->outlineViewWillDisplayCell(this, _cell, _outlineColumn, item);
        const bool selected = row == _selected;
        // The selection highlight is filled before the cell background and the text, which draw
        // over it.
        if (selected && _highlightStyle != NSTableViewSelectionHighlightStyleNone) {
            // The source-list highlight is a softer blue than the regular one.
            if (_highlightStyle == NSTableViewSelectionHighlightStyleSourceList)
                CGContextSetRGBFillColor(c, 0.62, 0.73, 0.88, 1);
            else
                CGContextSetRGBFillColor(c, 0.2, 0.45, 0.85, 1);
            CGContextFillRect(c, r);
        }
        const CGFloat indent = _indentation * (CGFloat)_rows[(size_t)row].level;
        // The cell starts one indentation past the row's indent, leaving that slot for the
        // triangle.
        const NSRect cellRect =
            NSMakeRect(indent + _indentation, r.origin.y, r.size.width - indent - _indentation, r.size.height);
        if (_cell->drawsBackground() && _cell->backgroundColor()) {
            _cell->backgroundColor()->setFill();
            CGContextFillRect(c, cellRect);
        }
        if (isExpandable(item)) {
            // A small triangle: pointing right when closed, down when open.
            const CGFloat cx = indent + _indentation * 0.5, cy = NSMidY(r), h = 3.5;
            CGContextSetRGBFillColor(c, 0.45, 0.45, 0.45, 1);
            CGContextBeginPath(c);
            if (isItemExpanded(item)) {
                CGContextMoveToPoint(c, cx - h, cy + h * 0.6);
                CGContextAddLineToPoint(c, cx + h, cy + h * 0.6);
                CGContextAddLineToPoint(c, cx, cy - h * 0.8);
            } else {
                CGContextMoveToPoint(c, cx - h * 0.6, cy + h);
                CGContextAddLineToPoint(c, cx - h * 0.6, cy - h);
                CGContextAddLineToPoint(c, cx + h * 0.8, cy);
            }
            CGContextClosePath(c);
            CGContextFillPath(c);
        }
        // Near-black text unless the cell or its delegate set a color.
        Ref<NSColor> textColor =
            _cell->textColor() ? Ref<NSColor>(_cell->textColor()) : NSColor::colorWithCalibratedWhiteAlpha(0.1, 1);
        Ref<NSAttributedString> text = make<NSAttributedString>(
            _cell->stringValue(), NSAttributes{{NSFontAttributeName, NSFont::systemFontOfSize(fontSize)},
                                               {NSForegroundColorAttributeName, textColor}});
        const CGFloat textHeight = NSAttributedStringSize(text).height;
        // The text is centered vertically on a whole-point y, and its width is kept from going
        // negative in narrow rows.
        NSAttributedStringDrawInRect(
            text,
            CGRectMake(cellRect.origin.x + textInset, std::round(r.origin.y + (r.size.height - textHeight) / 2),
                       std::max<CGFloat>(0, cellRect.size.width - textInset), textHeight),
            c);
    }
}
