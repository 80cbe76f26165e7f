/*
 * Builds the presets drawer: an outline over the left half, fed by the configuration's "sections"
 * array, with the drawer itself as data source and delegate. childrenOf is the single tree lookup
 * behind the data-source methods. Keyboard selection changes and row clicks both go through
 * choose, which sets the preset control and reports the change. Clicks outside the list go to the
 * miniature delegate as upper or lower area.
 */
#include "panels/QSDPresetsDrawer.h"

#include <AppKit/NSGraphicsContext.h>

#include <algorithm>
#include <cmath>

namespace {
NSDictionary* entryOf(NSObject* item) { return dynamic_cast<NSDictionary*>(item); }
}  // namespace

QSDPresetsDrawer::QSDPresetsDrawer(NSRect frame, QSDConfig* config, bool visible)
    : QSDDrawerView(frame, config, visible) {
    NSDictionary* categorized = config ? config->categorizedPresets() : nullptr;
    // Without a configuration, categorized presets or a "sections" array, _sections is null and
    // the list stays empty.
    _sections = categorized ? dynamic_cast<NSArray*>(categorized->objectForKey("sections")) : nullptr;

    const NSRect b = bounds();
    // Example: width 301 gives a list 151 wide. The column's minimum, maximum and width all equal
    // this, so the column cannot be resized.
    const CGFloat half = std::min(std::ceil(b.size.width * 0.5), b.size.width);
    const NSRect listFrame = NSMakeRect(b.origin.x, b.origin.y, half, b.size.height);
    _scroll = make<NSScrollView>(listFrame);
    _outline = make<NSOutlineView>(listFrame);
    Ref<NSTableColumn> column = make<NSTableColumn>("Name");
    column->setEditable(false);
    column->setResizingMask(NSTableColumnAutoresizingMask);
    column->setMinWidth(half);
    column->setMaxWidth(half);
    column->setWidth(half);
    column->setHeaderTitle("");
    _outline->addTableColumn(column.get());
    _outline->setOutlineTableColumn(column.get());
    _outline->setSelectionHighlightStyle(NSTableViewSelectionHighlightStyleSourceList);
    _outline->setBackgroundColor(NSColor::colorWithCalibratedWhiteAlpha(0.95, 1));
    _outline->setFocusRingType(NSFocusRingTypeNone);
    _outline->setDataSource(this);
    _outline->setDelegate(this);
    _outline->setTarget(this);
    _outline->setAction(QSD_SELECTOR(QSDPresetsDrawer, rowClicked));

    _outline->reloadData();
    _scroll->setDocumentView(_outline.get());
    _scroll->setHasVerticalScroller(true);
    addSubview(_scroll.get());
    // A nil item with expandChildren true opens every level from the root.
    _outline->expandItem(nullptr, true);
}

NSArray* QSDPresetsDrawer::childrenOf(NSObject* item) const {
    // A null item is the outline's root.
    if (!item) return _sections.get();
    NSDictionary* entry = entryOf(item);
    return entry ? dynamic_cast<NSArray*>(entry->objectForKey("presets")) : nullptr;
}

NSInteger QSDPresetsDrawer::outlineViewNumberOfChildrenOfItem(NSOutlineView*, NSObject* item) {
    NSArray* children = childrenOf(item);
    return children ? (NSInteger)children->count() : 0;
}

NSObject* QSDPresetsDrawer::outlineViewChildOfItem(NSOutlineView*, NSInteger index, NSObject* item) {
    NSArray* children = childrenOf(item);
    // An out-of-range index gives null rather than reaching objectAtIndex.
    return children && index >= 0 && (NSUInteger)index < children->count() ? children->objectAtIndex((NSUInteger)index)
                                                                           : nullptr;
}

// The root is always expandable. An entry is expandable when it holds a "presets" array, even an
// empty one.
bool QSDPresetsDrawer::outlineViewIsItemExpandable(NSOutlineView*, NSObject* item) { return !item || childrenOf(item); }

std::string QSDPresetsDrawer::outlineViewObjectValueForTableColumnByItem(NSOutlineView*, NSTableColumn*,
                                                                         NSObject* item) {
    NSDictionary* entry = entryOf(item);
    if (!entry) return {};
    auto* text = dynamic_cast<NSString*>(entry->objectForKey("section"));
    if (!text) text = dynamic_cast<NSString*>(entry->objectForKey("name"));
    return text ? text->string() : std::string();
}

void QSDPresetsDrawer::outlineViewWillDisplayCell(NSOutlineView* outline, NSTextFieldCell* cell, NSTableColumn*,
                                                  NSObject* item) {
    // The selected row is matched by pointer identity with the item.
    const bool selected = outline->selectedRow() >= 0 && outline->itemAtRow(outline->selectedRow()) == item;
    cell->setBackgroundColor(selected ? NSColor::colorWithCalibratedRedGreenBlueAlpha(1, 1, 0, 1).get()
                                      : NSColor::whiteColor());
    cell->setDrawsBackground(true);
}

void QSDPresetsDrawer::outlineViewSelectionDidChange(NSOutlineView* outline) {
    // A click chooses through its action (which also comes when the selection stays).
    if (outline->clickedRow() >= 0) return;
    // A cleared selection gives row −1, whose null item makes choose do nothing.
    choose(outline->itemAtRow(outline->selectedRow()));
}

// A click below the last row has clickedRow −1, so nothing is chosen.
void QSDPresetsDrawer::rowClicked(NSObject*) { choose(_outline->itemAtRow(_outline->clickedRow())); }

void QSDPresetsDrawer::choose(NSObject* item) {
    NSDictionary* entry = entryOf(item);
    auto* presetID = entry ? dynamic_cast<NSNumber*>(entry->objectForKey("presetID")) : nullptr;
    QSDParameterControl* control = _presetControl.get();
    // The control is weak and may be gone; entries without a numeric "presetID", such as plain
    // sections, are ignored.
    if (!presetID || !control) return;
    // An index that names no preset is refused rather than clamped onto a neighbouring preset.
    const double index = presetID->doubleValue();
    QSDParameter* presets = control->parameter();
    // The negated range test also refuses NaN. Example: with range 0 to 9, 3.0 is applied, 2.5
    // fails the whole-number test and 10 fails the range.
    if (!(index >= presets->minValue() && index <= presets->maxValue()) || index != std::floor(index)) return;
    // Setting the value and then reporting it makes the controller see an ordinary user change.
    control->setFloatValue((float)index);
    control->reportValueChange();
}

void QSDPresetsDrawer::mouseDown(NSEvent* event) {
    const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
    auto* delegate = dynamic_cast<QSDDrawerMiniatureDelegate*>(_miniatureDelegate.get());
    if (delegate)
        delegate->drawerDidTapMiniature(this, p.y > NSMidY(bounds()) ? QSDMiniatureTapMain : QSDMiniatureTapAdvanced);
}

void QSDPresetsDrawer::drawRect(NSRect) {
    CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
    const NSRect b = bounds();
    // Clearing leaves the right half transparent, so the editor shows through.
    CGContextClearRect(c, b);
    // Example: 300×200 puts the vertical line at x 151 and the horizontal split at y 100. For
    // width 301, x0 is also 151, just past the 151-point list.
    const CGFloat x0 = std::floor(b.size.width * 0.5) + 1, y0 = std::floor(b.size.height * 0.5);
    CGContextSetGrayFillColor(c, 0.5, 1);
    CGContextFillRect(c, NSMakeRect(x0, 0, 0.5, b.size.height));
    CGContextFillRect(c, NSMakeRect(x0, y0, b.size.width - x0, 0.5));
}
