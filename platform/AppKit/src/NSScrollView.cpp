/*
 * Scrolls one document view vertically by moving the document's frame origin. The offset counts
 * down from the document's top and is clamped between zero and the document's overflow. Setting
 * the document, resizing and wheel events all end in placeDocument.
 */
#include <AppKit/NSEvent.h>
#include <AppKit/NSScrollView.h>

#include <algorithm>

void NSScrollView::setDocumentView(NSView* view) {
    if (_document) _document->removeFromSuperview();
    _document = view;
    _offset = 0;
    if (_document) addSubview(_document);
    placeDocument();
}

CGFloat NSScrollView::maximumVerticalOffset() const {
    if (!_document) return 0;
    // Example: a 500-high document in a 200-high view gives at most 300; a document no taller than
    // the view gives 0.
    return std::max<CGFloat>(0, _document->frame().size.height - bounds().size.height);
}

void NSScrollView::scrollToVerticalOffset(CGFloat offset) {
    _offset = std::clamp<CGFloat>(offset, 0, maximumVerticalOffset());
    placeDocument();
}

NSRect NSScrollView::documentVisibleRect() const {
    if (!_document) return NSZeroRect;
    const NSSize size = bounds().size;
    const CGFloat top = _document->frame().size.height - _offset;
    return NSMakeRect(0, top - size.height, size.width, size.height);
}

void NSScrollView::scrollRectToVisible(NSRect rect) {
    if (!_document) return;
    const CGFloat docHeight = _document->frame().size.height, height = bounds().size.height;
    // Offsets measure down from the document's top.
    const CGFloat rectTop = docHeight - NSMaxY(rect), rectBottom = docHeight - NSMinY(rect);
    // A rect above the visible part, or one taller than the view, is aligned by its top.
    if (rectTop < _offset || rect.size.height > height)
        scrollToVerticalOffset(rectTop);
    else if (rectBottom > _offset + height)
        scrollToVerticalOffset(rectBottom - height);
}

void NSScrollView::tile() { scrollToVerticalOffset(_offset); }

void NSScrollView::scrollWheel(NSEvent* event) {
    if (!_document || !_verticalScroller || maximumVerticalOffset() == 0) return NSView::scrollWheel(event);
    // A positive delta moves the content down, towards the document's top.
    const CGFloat delta = event->scrollingDeltaY() * (event->hasPreciseScrollingDeltas() ? 1 : 10);
    scrollToVerticalOffset(_offset - delta);
}

void NSScrollView::setFrame(NSRect frame) {
    NSView::setFrame(frame);
    tile();
}

void NSScrollView::placeDocument() {
    if (!_document) return;
    const NSRect f = _document->frame();
    // Example: with a 200-high view and a 500-high document, offset 0 puts the origin at -300, so
    // the document's top meets the view's top; offset 300 puts it at 0, showing the bottom.
    _document->setFrameOrigin(NSMakePoint(0, bounds().size.height - f.size.height + _offset));
}
