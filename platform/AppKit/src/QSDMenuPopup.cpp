/*
 * Lays out, draws and drives a popup for an NSMenu. The constructor fixes the popup's size and one
 * frame per item, with y growing upward and the first item at the top; hit testing, drawing and
 * highlighting all read those frames. While the popup is open, sendEvent moves the highlight and
 * ends the popup through choose or cancel. Both of these go through close, which clears _open and
 * calls onClose once. drawInContext renders the layout, and imageAtScale draws it into a bitmap.
 */
#include <AppKit/QSDMenuPopup.h>

#include <AppKit/NSColor.h>
#include <CoreText/CTFont.h>

#include <algorithm>
#include <cmath>

namespace {
// Sizes in points: item and separator row heights, an empty margin above and below the rows, and a
// title inset kept on both sides when sizing the width.
constexpr CGFloat itemHeight = 20, separatorHeight = 9, margin = 5, textInset = 18, minimumWidth = 120;
constexpr CGFloat fontSize = 13;

Ref<NSAttributedString> titleOf(const NSMenuItem* item, bool highlighted) {
    // Highlighted titles are white on the blue highlight; enabled ones near-black, disabled ones
    // grey.
    const CGFloat white = highlighted ? 1 : item->isEnabled() ? 0.1 : 0.6;
    return make<NSAttributedString>(
        item->title(),
        NSAttributes{{NSFontAttributeName, NSFont::systemFontOfSize(fontSize)},
                     {NSForegroundColorAttributeName, NSColor::colorWithCalibratedWhiteAlpha(white, 1)}});
}
}  // namespace

QSDMenuPopup::QSDMenuPopup(NSMenu* menu) : _menu(menu) {
    // Height starts with the top margin and gets the bottom one after the loop. Two items around a
    // separator give 5 + 20 + 9 + 20 + 5 = 59. Width is the widest title rounded up plus 2 × 18,
    // never below 120.
    CGFloat width = minimumWidth, height = margin;
    std::vector<CGFloat> heights;
    for (const Ref<NSMenuItem>& item : _menu->itemArray()) {
        heights.push_back(item->isSeparatorItem() ? separatorHeight : itemHeight);
        height += heights.back();
        if (!item->isSeparatorItem())
            width = std::max(width, std::ceil(NSAttributedStringSize(titleOf(item, false)).width) + 2 * textInset);
    }
    _size = NSMakeSize(width, height + margin);
    // Rows are stacked downward from the top margin; in the example above the first item spans y
    // 34–54, the separator 25–34 and the last item 5–25.
    CGFloat top = _size.height - margin;
    for (CGFloat h : heights) {
        top -= h;
        _frames.push_back(NSMakeRect(0, top, width, h));
    }
}

// An index out of range yields NSZeroRect rather than failing.
NSRect QSDMenuPopup::frameOfItemAtIndex(NSInteger index) const {
    return index >= 0 && index < (NSInteger)_frames.size() ? _frames[(size_t)index] : NSZeroRect;
}

NSInteger QSDMenuPopup::indexOfItemAtPoint(NSPoint point) const {
    for (size_t i = 0; i < _frames.size(); ++i)
        if (NSPointInRect(point, _frames[i])) return (NSInteger)i;
    // Margins and points outside every row give -1.
    return -1;
}

bool QSDMenuPopup::selectable(NSInteger index) const {
    NSMenuItem* item = _menu->itemAtIndex(index);
    // A null item, a separator or a disabled item can be neither highlighted nor chosen.
    return item && !item->isSeparatorItem() && item->isEnabled();
}

// Moving onto a separator, a disabled row or the margins clears the highlight.
void QSDMenuPopup::highlight(NSInteger index) { _highlighted = selectable(index) ? index : -1; }

void QSDMenuPopup::sendEvent(NSEvent* event, NSPoint location) {
    if (!_open) return;
    const bool inside = NSPointInRect(location, NSMakeRect(0, 0, _size.width, _size.height));
    switch (event->type()) {
        case NSEventTypeMouseMoved:
        case NSEventTypeLeftMouseDragged:
        case NSEventTypeRightMouseDragged:
            // A mouse-up chooses only after some movement, so a release before any movement picks
            // nothing.
            _pointerMoved = true;
            highlight(indexOfItemAtPoint(location));
            break;
        case NSEventTypeLeftMouseDown:
        case NSEventTypeRightMouseDown:
            // A press outside closes without choosing; a press inside waits for the release.
            if (!inside) cancel();
            break;
        case NSEventTypeLeftMouseUp:
        case NSEventTypeRightMouseUp:
            if (_pointerMoved && inside && selectable(indexOfItemAtPoint(location)))
                choose(indexOfItemAtPoint(location));
            break;
        case NSEventTypeKeyDown: {
            const std::string& key = event->charactersIgnoringModifiers();
            if (key == NSUpArrowFunctionKey || key == NSDownArrowFunctionKey) {
                const NSInteger step = key == NSDownArrowFunctionKey ? 1 : -1, count = _menu->numberOfItems();
                // With no highlight, the start is just past the far end, so the first step lands
                // on the first item (down) or the last (up). Rows that cannot be selected are
                // skipped, and the highlight stays put at either end with no wrap. For example,
                // with three items, item 1 a separator and item 0 highlighted, Down skips 1 and
                // lands on 2.
                NSInteger i = _highlighted < 0 ? (step > 0 ? -1 : count) : _highlighted;
                for (i += step; i >= 0 && i < count && !selectable(i); i += step) {}
                if (i >= 0 && i < count) _highlighted = i;
            } else if (key == "\r" || key == "\n" || key == " " || key == "\x03") {
                if (_highlighted >= 0) choose(_highlighted);
            } else if (key == "\x1b") {
                cancel();
            }
            break;
        }
        default:
            break;
    }
}

void QSDMenuPopup::close() {
    if (!_open) return;
    _open = false;
    // close runs onClose only on the first call after opening.
    if (onClose) onClose();
}

void QSDMenuPopup::cancel() {
    // onClose may release the last reference to the popup; this one keeps it alive until the
    // method returns.
    Ref<QSDMenuPopup> keep(this);
    close();
}

void QSDMenuPopup::choose(NSInteger index) {
    Ref<QSDMenuPopup> keep(this);
    // The item is held and the popup closed before the action runs, so the action sees a closed
    // popup.
    Ref<NSMenuItem> item = _menu->itemAtIndex(index);
    close();
    item->performAction();
}

void QSDMenuPopup::drawInContext(CGContextRef c) const {
    const CGRect all = CGRectMake(0, 0, _size.width, _size.height);
    CGContextSetRGBFillColor(c, 0.96, 0.96, 0.96, 1);
    CGContextFillRect(c, all);
    CGContextSetRGBStrokeColor(c, 0.62, 0.62, 0.62, 1);
    CGContextSetLineWidth(c, 1);
    CGContextStrokeRect(c, CGRectInset(all, 0.5, 0.5));
    for (size_t i = 0; i < _frames.size(); ++i) {
        NSMenuItem* item = _menu->itemAtIndex((NSInteger)i);
        const NSRect f = _frames[i];
        if (item->isSeparatorItem()) {
            CGContextSetRGBFillColor(c, 0.82, 0.82, 0.82, 1);
            // A one-point line at the row's floored middle, inset one point to stay inside the
            // border.
            CGContextFillRect(c, CGRectMake(1, std::floor(CGRectGetMidY(f)), f.size.width - 2, 1));
            continue;
        }
        const bool highlighted = (NSInteger)i == _highlighted;
        if (highlighted) {
            CGContextSetRGBFillColor(c, 0.2, 0.45, 0.85, 1);
            // The highlight is inset one point horizontally so the border stays visible.
            CGContextFillRect(c, CGRectInset(f, 1, 0));
        }
        Ref<NSAttributedString> title = titleOf(item, highlighted);
        const CGFloat textHeight = NSAttributedStringSize(title).height;
        NSAttributedStringDrawInRect(title,
                                     CGRectMake(textInset, std::round(f.origin.y + (f.size.height - textHeight) / 2),
                                                f.size.width - textInset, textHeight),
                                     c);
    }
}

Ref<CGImage> QSDMenuPopup::imageAtScale(CGFloat scale) const {
    // Pixel size is rounded up: a width of 120.5 at scale 2 gives 241.
    Ref<CGContext> context = QSDCGBitmapContextCreate((size_t)std::ceil(_size.width * scale),
                                                      (size_t)std::ceil(_size.height * scale), scale);
    drawInContext(context);
    return CGBitmapContextCreateImage(context);
}
