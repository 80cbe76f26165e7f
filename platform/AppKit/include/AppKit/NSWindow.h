// Windows: a content view drawn into a backing store at the window's backing scale (1 or 2), and
// the dispatch of events to views.
//
// This class is the headless window: it draws into memory only (tests read its pixels or write
// it as PNG, and inject events with sendEvent). QSDX11Window shows the same window on an X11
// display. Changes to the layer tree are redrawn, region by region, at the end of each pass of
// the main run loop (or at once with displayIfNeeded).
//
// Event dispatch: a mouse down goes to the frontmost visible view under the pointer (which
// becomes first responder if it accepts); drags and the mouse up go to that same view. A
// secondary click shows the first context menu found from the view up its superviews, its items
// enabled first (NSMenu::update), in a popup at the pointer (QSDMenuPopup.h). Scroll
// events go to the view under the pointer. A key down with Command (Control on Linux) or of a
// function key (the arrows, F1 to F12, Home, End, Page Up and Down, forward delete) is first
// offered as a key equivalent down the view tree; otherwise it goes to the first responder.
// Unhandled events travel up the responder chain and end at the window.
#pragma once
#include <AppKit/NSView.h>
#include <Foundation/NSNotificationCenter.h>

extern const NSNotificationName NSWindowDidBecomeKeyNotification;
extern const NSNotificationName NSWindowDidResignKeyNotification;
extern const NSNotificationName NSWindowDidBecomeMainNotification;
extern const NSNotificationName NSWindowDidResignMainNotification;
extern const NSNotificationName NSWindowWillCloseNotification;

class NSColor;
class QSDMenuPopup;

class NSWindow : public NSResponder, public QSDLayerHost {
public:
    NSWindow(NSRect contentRect, CGFloat backingScale = 1);
    ~NSWindow() override;

    NSView* contentView() const { return _contentView.get(); }
    void setContentView(NSView* view);
    NSRect contentRect() const { return _contentRect; }
    // Changes the size of the content (the origin is the window system's business).
    virtual void setContentSize(NSSize size);
    CGFloat backingScaleFactor() const { return _scale; }
    NSColor* backgroundColor() const { return _background.get(); }
    void setBackgroundColor(NSColor* color);
    const std::string& title() const { return _title; }
    virtual void setTitle(std::string title) { _title = std::move(title); }

    // Focus
    NSResponder* firstResponder() const { return _firstResponder; }
    bool makeFirstResponder(NSResponder* responder);
    bool isKeyWindow() const;
    bool isMainWindow() const;
    virtual void makeKeyWindow();
    void makeMainWindow();
    void resignKeyWindow();
    void makeKeyAndOrderFront(NSObject* sender);
    static NSWindow* keyWindow();
    virtual void close();

    // Events
    virtual void sendEvent(NSEvent* event);
    NSPoint mouseLocationOutsideOfEventStream() const { return _mouse; }
    // The menu the last secondary click asked to show, and its popup while it is open (a headless
    // window shows it nowhere: tests drive it with QSDMenuPopup::sendEvent).
    NSMenu* lastContextMenu() const { return _lastMenu.get(); }
    QSDMenuPopup* contextMenuPopup() const;
    // Cursor rectangles. While they are disabled the pointer's moves leave the cursor alone (a
    // drag keeps the cursor it pushed, wherever the pointer goes); resetCursorRects rebuilds every
    // view's rectangles and shows the cursor of the one under the pointer.
    void invalidateCursorRectsForView(NSView* view);
    void disableCursorRects() { _cursorRectsEnabled = false; }
    void enableCursorRects() { _cursorRectsEnabled = true; }
    bool areCursorRectsEnabled() const { return _cursorRectsEnabled; }
    void resetCursorRects();
    // The cursor this window shows: its cursor rectangles' or one set (or pushed) while it was the
    // key window or handled the current event.
    NSCursor* currentCursor() const { return _cursor.get(); }

    // Drawing
    void displayIfNeeded();
    void display();
    bool viewsNeedDisplay() const { return !CGRectIsNull(_dirty); }
    // What the window shows now, drawing pending changes first.
    Ref<CGImage> snapshot();
    bool writePNG(const std::string& path) { return QSDCGImageWritePNG(snapshot(), path); }
    void layerTreeNeedsDisplayInRect(CGRect rect) override;

protected:
    // Backends: called after pixels of the backing store changed (device pixel rectangle).
    virtual void backingStoreDidChange(int x, int y, int width, int height) {
        (void)x, (void)y, (void)width, (void)height;
    }
    virtual void showContextMenu(NSMenu* menu, NSEvent* event);
    virtual void cursorDidChange(NSCursor*) {}
    void* backingSurface() const { return _surface; }  // cairo_surface_t*
    void resizeBackingStore();

private:
    void updateCursor(NSPoint location);
    void showCursor(NSCursor* cursor);
    static void cursorWasSet(NSCursor* cursor, void*);
    NSView* cursorViewAt(NSView* view, NSPoint pointInSuperview, NSCursor** cursor);

    NSRect _contentRect;
    CGFloat _scale;
    Ref<NSView> _contentView;
    Ref<NSColor> _background;
    std::string _title;
    NSResponder* _firstResponder = nullptr;  // the window itself, or a view inside it
    Ref<NSView> _pressed;
    Ref<NSMenu> _lastMenu;
    Ref<QSDMenuPopup> _menuPopup;
    Ref<NSCursor> _cursor;
    bool _cursorRectsValid = false;
    bool _cursorRectsEnabled = true;
    NSPoint _mouse{};
    CGRect _dirty = CGRectNull;
    void* _surface = nullptr;
    uint64_t _observer = 0;
    bool _closed = false;
};
