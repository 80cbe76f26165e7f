// A scroll view: shows part of its document view and moves it by scroll wheel or on request.
// The document hangs from the top: at offset 0 its top edge meets the scroll view's top edge, and
// the offset grows as the user scrolls down, up to the part of the document that does not fit.
// The document is clipped to the scroll view's bounds. Scrollers are not drawn; the flags are
// kept so a view can say which way it scrolls (without a vertical scroller it does not scroll
// vertically).
#pragma once
#include <AppKit/NSView.h>

class NSScrollView : public NSView {
public:
    using NSView::NSView;
    NSView* documentView() const { return _document.get(); }
    void setDocumentView(NSView* view);
    bool hasVerticalScroller() const { return _verticalScroller; }
    void setHasVerticalScroller(bool flag) { _verticalScroller = flag; }
    bool hasHorizontalScroller() const { return _horizontalScroller; }
    void setHasHorizontalScroller(bool flag) { _horizontalScroller = flag; }
    NSSize contentSize() const { return bounds().size; }

    // How far the document is scrolled down from its top, and the most it can be.
    CGFloat verticalOffset() const { return _offset; }
    CGFloat maximumVerticalOffset() const;
    void scrollToVerticalOffset(CGFloat offset);
    // The part of the document that shows, in the document's coordinates.
    NSRect documentVisibleRect() const;
    // Scrolls the least that shows `rect` (document coordinates) whole, or its top when it is
    // taller than the view.
    void scrollRectToVisible(NSRect rect);
    // The document changed size: keeps the offset within range and the document in place.
    void tile();

    void scrollWheel(NSEvent* event) override;
    void setFrame(NSRect frame) override;

private:
    void placeDocument();

    Ref<NSView> _document;
    CGFloat _offset = 0;
    bool _verticalScroller = false, _horizontalScroller = false;
};
