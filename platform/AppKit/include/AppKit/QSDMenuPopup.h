// A context menu while it is shown: its items laid out in a column, the highlighted item, and what
// the mouse and the keyboard do to it. The X11 window shows it in a popup window of its own; a
// headless window keeps it for tests, which drive it with synthetic events.
//
// Mouse: the pointer highlights the enabled item under it; releasing a button on it chooses it
// (the release of the click that opened the menu, before the pointer moved, does not); a press
// outside closes the menu. Keys: up and down move the highlight over the enabled items, Return,
// Enter or space choose the highlighted one, Escape closes. Choosing closes the menu, then sends
// the item's action. Separators and disabled items are never highlighted.
#pragma once
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <CoreGraphics/CGContext.h>

#include <functional>
#include <vector>

class QSDMenuPopup final : public NSObject {
public:
    // The menu as it is now: enable its items first (NSMenu::update).
    explicit QSDMenuPopup(NSMenu* menu);

    NSMenu* menu() const { return _menu.get(); }
    NSSize size() const { return _size; }
    // In the popup's coordinates (points, origin lower left; the first item on top).
    NSRect frameOfItemAtIndex(NSInteger index) const;
    NSInteger indexOfItemAtPoint(NSPoint point) const;  // -1: none
    NSInteger highlightedIndex() const { return _highlighted; }
    bool isOpen() const { return _open; }

    // An event whose location is in the popup's coordinates (keys: the characters).
    void sendEvent(NSEvent* event, NSPoint location);
    // Closes without choosing.
    void cancel();
    // Told once when the menu closes (chosen or not), before the chosen item's action.
    std::function<void()> onClose;

    void drawInContext(CGContextRef context) const;
    Ref<CGImage> imageAtScale(CGFloat scale) const;

private:
    void highlight(NSInteger index);
    void choose(NSInteger index);
    void close();
    bool selectable(NSInteger index) const;

    Ref<NSMenu> _menu;
    std::vector<NSRect> _frames;
    NSSize _size{};
    NSInteger _highlighted = -1;
    bool _open = true;
    bool _pointerMoved = false;
};
