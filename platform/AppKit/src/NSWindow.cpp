/*
 * Runs a window that owns a cairo image surface as its backing store and hosts a content view's
 * layer tree. Dirty rectangles accumulate through layerTreeNeedsDisplayInRect, and a main-run-loop
 * observer calls displayIfNeeded. That call fills the background and renders the layer tree
 * clipped to the dirty pixels. Key and main status live in process-wide weak references, with a
 * notification posted on each change. sendEvent routes mouse events by hit testing the content
 * view and key events to the first responder, rebuilding cursor rectangles lazily to pick the
 * cursor under the pointer.
 */
#include <AppKit/NSWindow.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSCursor.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSScreen.h>
#include <AppKit/QSDMenuPopup.h>
#include <Foundation/NSRunLoop.h>
#include <QuartzCore/QSDLayerRenderer.h>

#include <cairo.h>
#include <cmath>

const NSNotificationName NSWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
const NSNotificationName NSWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
const NSNotificationName NSWindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification";
const NSNotificationName NSWindowDidResignMainNotification = "NSWindowDidResignMainNotification";
const NSNotificationName NSWindowWillCloseNotification = "NSWindowWillCloseNotification";

namespace {
// Weak references, so a destroyed window stops reading as key or main without an explicit reset.
Weak<NSWindow> keyWindowRef;
Weak<NSWindow> mainWindowRef;
// Nested sendEvent calls restore the outer window on exit, so a cursor set while handling an event
// goes to the window handling it.
NSWindow* eventWindow = nullptr;  // the window inside sendEvent, if any
cairo_surface_t* surfaceOf(void* s) { return static_cast<cairo_surface_t*>(s); }
}  // namespace

NSWindow::NSWindow(NSRect contentRect, CGFloat backingScale)
    : _contentRect(contentRect), _scale(backingScale), _background(NSColor::whiteColor()) {
    // The window is its own first responder by default, and makeFirstResponder falls back to it.
    _firstResponder = this;
    NSScreen::mainScreen()->setBackingScaleFactor(_scale);
    // The static initializer registers the cursor observer once per process, however many windows
    // are made.
    static const bool cursorObserved = (NSCursor::setCursorObserver(&NSWindow::cursorWasSet, nullptr), true);
    (void)cursorObserved;
    resizeBackingStore();
    setContentView(make<NSView>(NSMakeRect(0, 0, contentRect.size.width, contentRect.size.height)));
    // The observer captures a weak reference so it does nothing once the window is gone; the
    // destructor also removes it.
    Weak<NSWindow> weak = this;
    _observer = NSRunLoop::mainRunLoop()->addObserver([weak] {
        if (NSWindow* window = weak.get()) window->displayIfNeeded();
    });
}

NSWindow::~NSWindow() {
    NSRunLoop::mainRunLoop()->removeObserver(_observer);
    // Unhooks the content view so the view tree no longer points back to this window.
    if (_contentView) {
        _contentView->layer()->setHost(nullptr);
        _contentView->setNextResponder(nullptr);
        _contentView->setWindowRecursively(nullptr);
    }
    if (_surface) cairo_surface_destroy(surfaceOf(_surface));
}

void NSWindow::resizeBackingStore() {
    if (_surface) cairo_surface_destroy(surfaceOf(_surface));
    // Pixel size is the point size times the scale, rounded up and at least 1. For example, 100.5
    // points at scale 2 gives 201 pixels, and a zero-width window still gets a 1-pixel surface.
    const int w = std::max(1, (int)std::ceil(_contentRect.size.width * _scale));
    const int h = std::max(1, (int)std::ceil(_contentRect.size.height * _scale));
    // An image's pixels: large ones come from the image memory that windows and layers share and
    // reuse (already touched memory, or huge pages where the kernel grants them).
    Ref<CGImage> store = make<CGImage>((size_t)w, (size_t)h);
    // The window takes its own cairo reference, released by cairo_surface_destroy on the next
    // resize or in the destructor.
    _surface = cairo_surface_reference(surfaceOf(store->cairoSurface()));
    // A new surface is repainted in full on the next display.
    _dirty = CGRectMake(0, 0, _contentRect.size.width, _contentRect.size.height);
}

void NSWindow::setContentView(NSView* view) {
    // A null view, or the view already installed, changes nothing.
    if (!view || view == _contentView.get()) return;
    Ref<NSView> keep(view);
    // The old content view loses its host, its responder link and its window.
    if (_contentView) {
        _contentView->layer()->setHost(nullptr);
        _contentView->setNextResponder(nullptr);
        _contentView->setWindowRecursively(nullptr);
    }
    // Detached from any superview first, so it never sits in two trees.
    view->removeFromSuperview();
    _contentView = keep;
    // The content view always fills the content area at the origin.
    view->setFrame(NSMakeRect(0, 0, _contentRect.size.width, _contentRect.size.height));
    view->setNextResponder(this);
    view->layer()->setHost(this);
    view->setWindowRecursively(this);
    // Cursor rects are rebuilt on the next updateCursor.
    _cursorRectsValid = false;
    layerTreeNeedsDisplayInRect(CGRectMake(0, 0, _contentRect.size.width, _contentRect.size.height));
}

void NSWindow::setContentSize(NSSize size) {
    // The backing store is rebuilt at the new size and marked fully dirty before the content view
    // is resized to match.
    _contentRect.size = size;
    resizeBackingStore();
    if (_contentView) _contentView->setFrame(NSMakeRect(0, 0, size.width, size.height));
}

void NSWindow::setBackgroundColor(NSColor* color) {
    _background = color;
    layerTreeNeedsDisplayInRect(CGRectMake(0, 0, _contentRect.size.width, _contentRect.size.height));
}

// ---- Focus ----

bool NSWindow::makeFirstResponder(NSResponder* responder) {
    // Null stands for the window itself.
    if (!responder) responder = this;
    if (responder == _firstResponder) return true;
    // The current responder may refuse to resign, and focus then stays where it is.
    if (_firstResponder && !_firstResponder->resignFirstResponder()) return false;
    // The window accepts focus unconditionally. Any other responder must both accept and become
    // first responder; if it refuses, focus falls to the window, since the old one has already
    // resigned.
    if (responder != this && (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder())) {
        _firstResponder = this;
        return false;
    }
    _firstResponder = responder;
    return true;
}

bool NSWindow::isKeyWindow() const { return keyWindowRef.get() == this; }
bool NSWindow::isMainWindow() const { return mainWindowRef.get() == this; }
NSWindow* NSWindow::keyWindow() { return keyWindowRef.get(); }

void NSWindow::makeKeyWindow() {
    if (isKeyWindow()) return;
    // Locked into a strong reference so the previous key window lives through its resign
    // notification.
    Ref<NSWindow> previous = keyWindowRef.lock();
    if (previous) previous->resignKeyWindow();
    keyWindowRef = this;
    // The screen's scale follows the key window.
    NSScreen::mainScreen()->setBackingScaleFactor(_scale);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowDidBecomeKeyNotification, this);
}

void NSWindow::makeMainWindow() {
    if (isMainWindow()) return;
    // The previous main window is cleared here and its resign notification posted, since there is
    // no resignMainWindow step as there is for key status.
    if (Ref<NSWindow> previous = mainWindowRef.lock()) {
        mainWindowRef = nullptr;
        NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowDidResignMainNotification, previous);
    }
    mainWindowRef = this;
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowDidBecomeMainNotification, this);
}

void NSWindow::resignKeyWindow() {
    if (!isKeyWindow()) return;
    keyWindowRef = nullptr;
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowDidResignKeyNotification, this);
}

// Only key and main status change here.
void NSWindow::makeKeyAndOrderFront(NSObject*) {
    makeKeyWindow();
    makeMainWindow();
}

void NSWindow::close() {
    // A second close does nothing.
    if (_closed) return;
    _closed = true;
    // Keeps the window alive while observers of the will-close notification run.
    Ref<NSWindow> keep(this);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowWillCloseNotification, this);
    resignKeyWindow();
    if (isMainWindow()) mainWindowRef = nullptr;
}

// ---- Events ----

void NSWindow::sendEvent(NSEvent* event) {
    // Event and window are both held for the call, since handlers may release either.
    Ref<NSEvent> keepEvent(event);
    Ref<NSWindow> keepWindow(this);
    NSWindow* const outerEventWindow = eventWindow;
    eventWindow = this;
    // Restores eventWindow on every exit, early returns included.
    struct Restore {
        NSWindow* previous;
        ~Restore() { eventWindow = previous; }
    } restore{outerEventWindow};
    event->setWindow(this);
    // The global modifier state matches this event before any handler runs.
    NSEvent::setModifierFlagsNow(event->modifierFlags());
    const NSPoint location = event->locationInWindow();
    switch (event->type()) {
        case NSEventTypeLeftMouseDown: {
            _mouse = location;
            Ref<NSView> view = _contentView->hitTest(location);
            // A click on a window that isn't key makes it key. The click reaches the view only if
            // the view accepts first mouse.
            if (!isKeyWindow()) {
                makeKeyWindow();
                if (view && !view->acceptsFirstMouse(event)) return;  // the click only activated the window
            }
            if (!view) return;
            // Focus moves before mouseDown is delivered.
            if (view->acceptsFirstResponder()) makeFirstResponder(view);
            // Drags and the matching mouse-up go to the pressed view, even when the pointer has
            // left it.
            _pressed = view;
            view->mouseDown(event);
            break;
        }
        case NSEventTypeLeftMouseDragged:
            _mouse = location;
            if (Ref<NSView> view = _pressed) view->mouseDragged(event);
            break;
        case NSEventTypeLeftMouseUp: {
            _mouse = location;
            // The press ends before mouseUp runs, and the cursor is updated afterwards at the
            // release point.
            Ref<NSView> view = std::move(_pressed);
            _pressed = nullptr;
            if (view) view->mouseUp(event);
            updateCursor(location);
            break;
        }
        case NSEventTypeRightMouseDown: {
            Ref<NSView> view = _contentView->hitTest(location);
            // The hit view, then each of its ancestors, is asked for a menu. The first menu found
            // opens, and the event goes no further.
            for (NSView* v = view; v; v = v->superview()) {
                if (NSMenu* menu = v->menuForEvent(event)) {
                    showContextMenu(menu, event);
                    return;
                }
            }
            if (view) view->rightMouseDown(event);
            break;
        }
        case NSEventTypeRightMouseUp:
            if (Ref<NSView> view = _contentView->hitTest(location)) view->rightMouseUp(event);
            break;
        case NSEventTypeScrollWheel:
            if (Ref<NSView> view = _contentView->hitTest(location)) view->scrollWheel(event);
            break;
        case NSEventTypeMouseMoved:
            _mouse = location;
            updateCursor(location);
            break;
        case NSEventTypeKeyDown: {
            // As on the platform, shortcuts and the function keys (arrows among them) are offered as
            // key equivalents first.
            const NSEventModifierFlags offered = NSEventModifierFlagCommand | NSEventModifierFlagFunction;
            // Example: an arrow key carries the function flag, so visible subviews may claim it
            // before the first responder sees it.
            if ((event->modifierFlags() & offered) && _contentView->performKeyEquivalent(event)) return;
            // Held so the responder survives its own key handling.
            Ref<NSResponder> responder(_firstResponder);
            responder->keyDown(event);
            break;
        }
        case NSEventTypeKeyUp: {
            Ref<NSResponder> responder(_firstResponder);
            responder->keyUp(event);
            break;
        }
        case NSEventTypeFlagsChanged: {
            Ref<NSResponder> responder(_firstResponder);
            responder->flagsChanged(event);
            break;
        }
        default:
            break;
    }
}

void NSWindow::showContextMenu(NSMenu* menu, NSEvent*) {
    // Any popup this window already has is cancelled before a new one is made.
    if (_menuPopup) _menuPopup->cancel();
    // The menu is updated before its popup is built.
    menu->update();
    _lastMenu = menu;
    _menuPopup = make<QSDMenuPopup>(menu);
}

QSDMenuPopup* NSWindow::contextMenuPopup() const {
    // A popup that has closed is reported as none.
    return _menuPopup && _menuPopup->isOpen() ? _menuPopup.get() : nullptr;
}

// Marks the window's cursor rects stale; updateCursor rebuilds them for the whole tree.
void NSWindow::invalidateCursorRectsForView(NSView*) { _cursorRectsValid = false; }

namespace {
// Every view, hidden ones included, discards and re-registers its cursor rects.
void rebuildCursorRects(NSView* view) {
    view->discardCursorRects();
    view->resetCursorRects();
    for (const Ref<NSView>& sub : view->subviews()) rebuildCursorRects(sub);
}
}  // namespace

// The cursor of the frontmost cursor rectangle under the point: subviews before their superview.
NSView* NSWindow::cursorViewAt(NSView* view, NSPoint point, NSCursor** cursor) {
    // `point` is in the superview's coordinates. Hidden views skip their whole subtree.
    if (view->isHidden() || !NSPointInRect(point, view->frame())) return nullptr;
    const NSPoint local{point.x - view->frame().origin.x + view->bounds().origin.x,
                        point.y - view->frame().origin.y + view->bounds().origin.y};
    for (auto it = view->subviews().rbegin(); it != view->subviews().rend(); ++it)
        if (NSView* found = cursorViewAt(*it, local, cursor)) return found;
    // Within one view, the most recently added rect wins.
    for (auto it = view->cursorRects().rbegin(); it != view->cursorRects().rend(); ++it) {
        if (NSPointInRect(local, it->rect)) {
            *cursor = it->cursor;
            return view;
        }
    }
    return nullptr;
}

void NSWindow::updateCursor(NSPoint location) {
    // With cursor rects disabled, the cursor is left alone.
    if (!_cursorRectsEnabled) return;
    if (!_cursorRectsValid) {
        rebuildCursorRects(_contentView);
        _cursorRectsValid = true;
    }
    // The arrow is kept when no rect matches, since cursorViewAt writes the cursor only on a hit.
    NSCursor* cursor = NSCursor::arrowCursor();
    cursorViewAt(_contentView, location, &cursor);
    // set() reaches cursorWasSet, which calls showCursor again; that second call sees no change
    // and returns.
    showCursor(cursor);
    cursor->set();
}

void NSWindow::resetCursorRects() {
    _cursorRectsValid = false;
    // Forces a rebuild and re-picks the cursor at the last known mouse location.
    updateCursor(_mouse);
}

void NSWindow::showCursor(NSCursor* cursor) {
    // Repeats are ignored, so cursorDidChange fires only on a real change.
    if (cursor == _cursor.get()) return;
    _cursor = cursor;
    cursorDidChange(cursor);
}

void NSWindow::cursorWasSet(NSCursor* cursor, void*) {
    // A cursor set outside event handling goes to the key window; with neither window, it is
    // dropped.
    NSWindow* window = eventWindow ? eventWindow : keyWindowRef.get();
    if (window) window->showCursor(cursor);
}

// ---- Drawing ----

void NSWindow::layerTreeNeedsDisplayInRect(CGRect rect) {
    // Null and empty rects add nothing to the damage.
    if (CGRectIsNull(rect) || CGRectIsEmpty(rect)) return;
    // The content view's layer sits at the window's origin: its coordinates are the window's.
    _dirty = CGRectUnion(_dirty, rect);
}

void NSWindow::displayIfNeeded() {
    // No damage, or no content view, means nothing to paint.
    if (CGRectIsNull(_dirty) || !_contentView) return;
    const CGRect bounds = CGRectMake(0, 0, _contentRect.size.width, _contentRect.size.height);
    // Damage is clipped to the content area and reset before painting, so invalidations raised
    // while rendering wait for the next pass.
    const CGRect dirty = CGRectIntersection(_dirty, bounds);
    _dirty = CGRectNull;
    if (CGRectIsNull(dirty) || CGRectIsEmpty(dirty)) return;
    // Whole device pixels covering the dirty area (device rows run top down).
    cairo_surface_t* surface = surfaceOf(_surface);
    const int height = cairo_image_surface_get_height(surface);
    // Example: scale 2 on a 200-pixel-square surface with dirty (10,20,30,40) gives columns 20 to
    // 80 and rows 200-120=80 to 200-40=160.
    const int x0 = std::max(0, (int)std::floor(CGRectGetMinX(dirty) * _scale));
    const int x1 = std::min(cairo_image_surface_get_width(surface), (int)std::ceil(CGRectGetMaxX(dirty) * _scale));
    const int y0 = std::max(0, height - (int)std::ceil(CGRectGetMaxY(dirty) * _scale));
    const int y1 = std::min(height, height - (int)std::floor(CGRectGetMinY(dirty) * _scale));
    if (x1 <= x0 || y1 <= y0) return;
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    // SOURCE replaces the clipped pixels with the background, alpha included, and OVER then
    // composites the layers on top.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const auto& k = _background->cgColorValue()->components();
    cairo_set_source_rgba(cr, k[0], k[1], k[2], k[3]);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    {
        // Scoped so the context is released before cairo_destroy.
        Ref<CGContext> context = make<CGContext>(cr, _contentRect.size.height, _scale);
        QSDRenderLayer(_contentView->layer(), context);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Only the repainted pixel rectangle is reported.
    backingStoreDidChange(x0, y0, x1 - x0, y1 - y0);
}

void NSWindow::display() {
    // Marks the whole content area dirty and repaints it now.
    layerTreeNeedsDisplayInRect(CGRectMake(0, 0, _contentRect.size.width, _contentRect.size.height));
    displayIfNeeded();
}

Ref<CGImage> NSWindow::snapshot() {
    // Pending damage is painted first, so the image reflects the current layer tree.
    displayIfNeeded();
    cairo_surface_t* surface = surfaceOf(_surface);
    cairo_surface_flush(surface);
    return make<CGImage>((size_t)cairo_image_surface_get_width(surface),
                         (size_t)cairo_image_surface_get_height(surface), cairo_image_surface_get_data(surface),
                         (size_t)cairo_image_surface_get_stride(surface));
}
