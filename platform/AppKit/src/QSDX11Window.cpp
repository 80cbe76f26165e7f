#include <AppKit/QSDX11Window.h>

#include "QSDX11Clipboard.h"

#include <AppKit/NSCursor.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/QSDClock.h>

#include <AppKit/QSDKeyboardMapping.h>
#include <AppKit/QSDMenuPopup.h>
#include <AppKit/QSDScrollGesture.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

struct QSDX11Window::X11 {
    Display* display = nullptr;
    Window window = 0;
    Atom deleteWindow = 0;
    cairo_surface_t* surface = nullptr;
    std::map<std::string, Cursor> cursors;
    // XInput 2: pointer events with the smooth-scrolling valuators of each device.
    int xiOpcode = -1;
    struct ScrollValuator {
        int device, number;
        bool horizontal;
        double increment;  // the distance of one wheel step
    };
    std::vector<ScrollValuator> scrollValuators;
    std::map<std::pair<int, int>, double> lastScrollValues;  // (device, valuator): where it stood
    NSPoint lastPointer{-1, -1};
    Ref<QSDScrollGesture> gesture;
    // The context menu's popup window, while one is shown.
    Window popup = 0;
    cairo_surface_t* popupSurface = nullptr;
    // The general pasteboard on this display, shared by the process's X11 windows.
    std::shared_ptr<QSDX11Clipboard> clipboard;
};

namespace {

NSEventModifierFlags modifiersOf(unsigned int state) { return QSDModifierFlagsForX11State(state); }

// The platform's event fields for an X key event (QSDKeyboardMapping.h): the symbols it gives with
// and without Caps Lock, and its first symbol.
std::optional<QSDKeyEventFields> keyFieldsOf(const XKeyEvent& event) {
    QSDX11Key key;
    key.press = event.type == KeyPress;
    key.state = event.state;
    auto symbolWith = [&](unsigned state) {
        XKeyEvent e = event;
        e.state = state;
        char text[32];
        KeySym sym = NoSymbol;
        XLookupString(&e, text, sizeof text, &sym, nullptr);
        return (unsigned long)sym;
    };
    key.keysym = symbolWith(event.state & ~(ControlMask | Mod4Mask));
    key.plainKeysym = symbolWith(event.state & ~(LockMask | ControlMask | Mod1Mask | Mod4Mask | Mod5Mask));
    XKeyEvent first = event;
    key.baseKeysym = XLookupKeysym(&first, 0);
    return QSDKeyEventFieldsForX11Key(key);
}

Ref<NSEvent> keyEventOf(const QSDKeyEventFields& f) {
    return NSEvent::keyEvent(f.type, f.characters, f.keyCode, f.modifierFlags, f.charactersIgnoringModifiers);
}

unsigned int cursorShape(const std::string& name) {
    if (name == "pointingHand") return XC_hand2;
    if (name == "IBeam") return XC_xterm;
    if (name == "crosshair") return XC_crosshair;
    if (name == "openHand" || name == "closedHand") return XC_fleur;
    if (name == "resizeUpDown") return XC_sb_v_double_arrow;
    if (name == "resizeLeftRight") return XC_sb_h_double_arrow;
    return XC_left_ptr;
}

// Subscribes the window to XInput 2 pointer events (2.1: smooth scrolling) and notes each device's
// scroll valuators. Without XInput 2.1 the core events serve, and wheels scroll by steps only.
void selectPointerEvents(QSDX11Window::X11& x) {
    int opcode, firstEvent, firstError, major = 2, minor = 1;
    if (!XQueryExtension(x.display, "XInputExtension", &opcode, &firstEvent, &firstError)) return;
    if (XIQueryVersion(x.display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_ButtonPress, XI_ButtonRelease, XI_Motion, XI_Enter, XI_Leave}) XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, (int)sizeof bits, bits};
    XISelectEvents(x.display, x.window, &mask, 1);
    x.xiOpcode = opcode;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(x.display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < devices[i].num_classes; ++c)
            if (devices[i].classes[c]->type == XIScrollClass) {
                auto* scroll = reinterpret_cast<XIScrollClassInfo*>(devices[i].classes[c]);
                if (scroll->increment != 0)
                    x.scrollValuators.push_back({devices[i].deviceid, scroll->number,
                                                 scroll->scroll_type == XIScrollTypeHorizontal, scroll->increment});
            }
    XIFreeDeviceInfo(devices);
}

}  // namespace

Ref<QSDX11Window> QSDX11Window::open(NSRect contentRect, CGFloat scale, unsigned long parent, const char* displayName) {
    auto x = std::make_unique<X11>();
    x->display = XOpenDisplay(displayName);
    if (!x->display) return nullptr;
    const int screen = DefaultScreen(x->display);
    const unsigned width = (unsigned)std::ceil(contentRect.size.width * scale);
    const unsigned height = (unsigned)std::ceil(contentRect.size.height * scale);
    const Window under = parent ? (Window)parent : RootWindow(x->display, screen);
    x->window = XCreateSimpleWindow(x->display, under, (int)contentRect.origin.x, (int)contentRect.origin.y, width,
                                    height, 0, BlackPixel(x->display, screen), WhitePixel(x->display, screen));
    XSelectInput(x->display, x->window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    selectPointerEvents(*x);
    x->deleteWindow = XInternAtom(x->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x->display, x->window, &x->deleteWindow, 1);
    x->surface =
        cairo_xlib_surface_create(x->display, x->window, DefaultVisual(x->display, screen), (int)width, (int)height);
    XMapWindow(x->display, x->window);
    XFlush(x->display);
    x->clipboard = QSDX11Clipboard::shared(displayName);
    Ref<QSDX11Window> window = make<QSDX11Window>(contentRect, scale, std::move(x));
    return window;
}

QSDX11Window::QSDX11Window(NSRect contentRect, CGFloat scale, std::unique_ptr<X11> x)
    : NSWindow(contentRect, scale), _x(std::move(x)) {
    const int fd = ConnectionNumber(_x->display);
    Weak<QSDX11Window> weak = this;
    _x->gesture = make<QSDScrollGesture>([weak](NSEvent* event) {
        if (QSDX11Window* window = weak.get()) window->sendEvent(event);
    });
    NSRunLoop::mainRunLoop()->addInputSource(fd, [weak] {
        if (QSDX11Window* window = weak.get()) window->processXEvents();
    });
}

QSDX11Window::~QSDX11Window() { closeDisplay(); }

unsigned long QSDX11Window::xWindow() const { return _x && _x->display ? _x->window : 0; }
void* QSDX11Window::xDisplay() const { return _x ? _x->display : nullptr; }

void QSDX11Window::close() {
    NSWindow::close();
    closeDisplay();
}

void QSDX11Window::closeDisplay() {
    if (!_x || !_x->display) return;
    if (QSDMenuPopup* popup = contextMenuPopup()) popup->cancel();
    closePopupWindow();
    _x->gesture = nullptr;
    _x->clipboard = nullptr;
    NSRunLoop::mainRunLoop()->removeInputSource(ConnectionNumber(_x->display));
    cairo_surface_destroy(_x->surface);
    for (const auto& entry : _x->cursors) XFreeCursor(_x->display, entry.second);
    XDestroyWindow(_x->display, _x->window);
    XCloseDisplay(_x->display);
    _x->display = nullptr;
}

void QSDX11Window::setTitle(std::string title) {
    NSWindow::setTitle(title);
    if (_x->display) {
        XStoreName(_x->display, _x->window, title.c_str());
        XFlush(_x->display);
    }
}

void QSDX11Window::setContentSize(NSSize size) {
    NSWindow::setContentSize(size);
    if (!_x->display) return;
    const int w = (int)std::ceil(size.width * backingScaleFactor()),
              h = (int)std::ceil(size.height * backingScaleFactor());
    XResizeWindow(_x->display, _x->window, (unsigned)w, (unsigned)h);
    cairo_xlib_surface_set_size(_x->surface, w, h);
}

void QSDX11Window::backingStoreDidChange(int x, int y, int width, int height) {
    if (!_x || !_x->display) return;
    cairo_t* cr = cairo_create(_x->surface);
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(backingSurface()), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(_x->surface);
    XFlush(_x->display);
}

void QSDX11Window::cursorDidChange(NSCursor* cursor) {
    if (!_x->display || !cursor) return;
    Cursor& shape = _x->cursors[cursor->name()];
    if (!shape) shape = XCreateFontCursor(_x->display, cursorShape(cursor->name()));
    XDefineCursor(_x->display, _x->window, shape);
    XFlush(_x->display);
}

// ---- Context menus ----

void QSDX11Window::showContextMenu(NSMenu* menu, NSEvent* event) {
    NSWindow::showContextMenu(menu, event);
    QSDMenuPopup* popup = contextMenuPopup();
    if (!_x->display || !popup) return;
    closePopupWindow();
    Display* d = _x->display;
    const CGFloat scale = backingScaleFactor();
    const int w = (int)std::ceil(popup->size().width * scale), h = (int)std::ceil(popup->size().height * scale);
    // At the pointer, on the screen: moved left, or opened upwards, where it would leave it.
    const NSPoint at = event->locationInWindow();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, _x->window, DefaultRootWindow(d), (int)std::lround(at.x * scale),
                          (int)std::lround((contentRect().size.height - at.y) * scale), &x, &y, &child);
    const int screenWidth = DisplayWidth(d, DefaultScreen(d)), screenHeight = DisplayHeight(d, DefaultScreen(d));
    if (x + w > screenWidth) x = std::max(0, screenWidth - w);
    if (y + h > screenHeight) y = std::max(0, y - h);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    _x->popup = XCreateWindow(d, DefaultRootWindow(d), x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect, &attributes);
    XSelectInput(
        d, _x->popup,
        ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask);
    _x->popupSurface = cairo_xlib_surface_create(d, _x->popup, DefaultVisual(d, DefaultScreen(d)), w, h);
    Weak<QSDX11Window> weak = this;
    popup->onClose = [weak] {
        if (QSDX11Window* window = weak.get()) window->closePopupWindow();
    };
    XMapRaised(d, _x->popup);
    XFlush(d);
}

void QSDX11Window::closePopupWindow() {
    if (!_x->popup) return;
    XUngrabPointer(_x->display, CurrentTime);
    XUngrabKeyboard(_x->display, CurrentTime);
    cairo_surface_destroy(_x->popupSurface);
    XDestroyWindow(_x->display, _x->popup);
    XFlush(_x->display);
    _x->popup = 0;
    _x->popupSurface = nullptr;
}

void QSDX11Window::drawPopup() {
    QSDMenuPopup* popup = contextMenuPopup();
    if (!_x->popup || !popup) return;
    Ref<CGImage> image = popup->imageAtScale(backingScaleFactor());
    cairo_t* cr = cairo_create(_x->popupSurface);
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(image->cairoSurface()), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(_x->popupSurface);
    XFlush(_x->display);
}

// While the popup is shown it has the pointer and the keyboard (grabbed once it is on screen), so
// every press, move and key comes here, in its coordinates.
void QSDX11Window::processPopupEvent(XEvent& event) {
    Ref<QSDMenuPopup> popup = contextMenuPopup();
    if (!popup) return;
    const CGFloat scale = backingScaleFactor();
    auto local = [&](int px, int py) { return NSMakePoint(px / scale, popup->size().height - py / scale); };
    switch (event.type) {
        case Expose:
            drawPopup();
            return;
        case MapNotify:
            XGrabPointer(_x->display, _x->popup, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
            XGrabKeyboard(_x->display, _x->popup, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            return;
        case ButtonPress:
        case ButtonRelease: {
            const XButtonEvent& b = event.xbutton;
            if (b.button != Button1 && b.button != Button3) return;
            const bool press = event.type == ButtonPress, primary = b.button == Button1;
            const NSEventType type = press ? (primary ? NSEventTypeLeftMouseDown : NSEventTypeRightMouseDown)
                                           : (primary ? NSEventTypeLeftMouseUp : NSEventTypeRightMouseUp);
            popup->sendEvent(NSEvent::mouseEvent(type, local(b.x, b.y), modifiersOf(b.state)), local(b.x, b.y));
            break;
        }
        case MotionNotify: {
            const XMotionEvent& m = event.xmotion;
            popup->sendEvent(NSEvent::mouseEvent(NSEventTypeMouseMoved, local(m.x, m.y)), local(m.x, m.y));
            break;
        }
        case KeyPress: {
            const std::optional<QSDKeyEventFields> key = keyFieldsOf(event.xkey);
            if (!key || key->type != NSEventTypeKeyDown) return;
            popup->sendEvent(keyEventOf(*key), {});
            break;
        }
        default:
            return;
    }
    drawPopup();
}

namespace {
// A wheel step (buttons 4 to 7: up, down, left, right) as a line of scrolling in the natural
// direction (QSDX11Window.h): up and left are negative.
Ref<NSEvent> wheelStep(unsigned button, NSPoint at, NSEventModifierFlags flags) {
    const CGFloat dy = button == 4 ? -1 : button == 5 ? 1 : 0;
    const CGFloat dx = button == 6 ? -1 : button == 7 ? 1 : 0;
    return NSEvent::scrollEvent(at, dx, dy, false, NSEventPhaseNone, NSEventPhaseNone, true, flags);
}
}  // namespace

void QSDX11Window::pointerButton(bool press, unsigned button, NSPoint at, NSEventModifierFlags flags) {
    if (button == 1 || button == 3) {
        _x->gesture->end();
        const bool primary = button == 1;
        sendEvent(NSEvent::mouseEvent(press ? (primary ? NSEventTypeLeftMouseDown : NSEventTypeRightMouseDown)
                                            : (primary ? NSEventTypeLeftMouseUp : NSEventTypeRightMouseUp),
                                      at, flags));
    } else if (press && button >= 4 && button <= 7) {
        sendEvent(wheelStep(button, at, flags));
    }
}

void QSDX11Window::pointerMoved(const void* xiEvent) {
    const auto* e = static_cast<const XIDeviceEvent*>(xiEvent);
    // Smooth scrolling: how far each scroll valuator of the source device moved, ten points a step.
    CGFloat dx = 0, dy = 0;
    const double* value = e->valuators.values;
    for (int i = 0; i < e->valuators.mask_len * 8; ++i) {
        if (!XIMaskIsSet(e->valuators.mask, i)) continue;
        const double v = *value++;
        for (const X11::ScrollValuator& valuator : _x->scrollValuators) {
            if (valuator.device != e->sourceid || valuator.number != i) continue;
            auto [last, first] = _x->lastScrollValues.try_emplace({valuator.device, i}, v);
            if (first) continue;  // where it stands after entering: no distance yet
            (valuator.horizontal ? dx : dy) += (v - last->second) / valuator.increment * 10;
            last->second = v;
        }
    }
    const NSPoint at = windowPoint(e->event_x, e->event_y);
    const NSEventModifierFlags flags = modifiersOf((unsigned)e->mods.effective);
    const bool moved = !(at == _x->lastPointer);
    _x->lastPointer = at;
    if (moved || (dx == 0 && dy == 0)) {
        const bool dragging = e->buttons.mask_len > 0 && XIMaskIsSet(e->buttons.mask, 1);
        sendEvent(NSEvent::mouseEvent(dragging ? NSEventTypeLeftMouseDragged : NSEventTypeMouseMoved, at, flags));
    }
    if (dx != 0 || dy != 0) _x->gesture->scrollBy(at, dx, dy, flags);
}

NSPoint QSDX11Window::windowPoint(double px, double py) const {
    const CGFloat scale = backingScaleFactor();
    return NSMakePoint(px / scale, contentRect().size.height - py / scale);
}

void QSDX11Window::processXEvents() {
    Ref<QSDX11Window> keep(this);
    while (_x->display && XPending(_x->display)) {
        XEvent event;
        XNextEvent(_x->display, &event);
        if (_x->popup && event.xany.window == _x->popup) {
            processPopupEvent(event);
            continue;
        }
        auto point = [&](int px, int py) { return windowPoint(px, py); };
        switch (event.type) {
            case Expose:
                backingStoreDidChange(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
                break;
            case ButtonPress:
            case ButtonRelease: {
                const XButtonEvent& b = event.xbutton;
                pointerButton(event.type == ButtonPress, b.button, point(b.x, b.y), modifiersOf(b.state));
                break;
            }
            case GenericEvent: {
                XGenericEventCookie* cookie = &event.xcookie;
                if (cookie->extension != _x->xiOpcode || !XGetEventData(_x->display, cookie)) break;
                const auto* e = static_cast<const XIDeviceEvent*>(cookie->data);
                switch (cookie->evtype) {
                    case XI_ButtonPress:
                    case XI_ButtonRelease:
                        // Wheel presses made up from smooth scrolling: the scrolling itself came as motion.
                        if (!(e->flags & XIPointerEmulated))
                            pointerButton(cookie->evtype == XI_ButtonPress, (unsigned)e->detail,
                                          windowPoint(e->event_x, e->event_y),
                                          modifiersOf((unsigned)e->mods.effective));
                        break;
                    case XI_Motion:
                        pointerMoved(e);
                        break;
                    case XI_Enter:
                    case XI_Leave:
                        // Valuators may have moved while the pointer was elsewhere.
                        _x->lastScrollValues.clear();
                        if (cookie->evtype == XI_Leave) _x->gesture->end();
                        break;
                    default:
                        break;
                }
                XFreeEventData(_x->display, cookie);
                break;
            }
            case MotionNotify: {
                const XMotionEvent& m = event.xmotion;
                sendEvent(
                    NSEvent::mouseEvent((m.state & Button1Mask) ? NSEventTypeLeftMouseDragged : NSEventTypeMouseMoved,
                                        point(m.x, m.y), modifiersOf(m.state)));
                break;
            }
            case KeyPress:
            case KeyRelease:
                if (const std::optional<QSDKeyEventFields> key = keyFieldsOf(event.xkey)) sendEvent(keyEventOf(*key));
                break;
            case FocusIn:
                makeKeyWindow();
                break;
            case FocusOut:
                resignKeyWindow();
                break;
            case ClientMessage:
                if ((Atom)event.xclient.data.l[0] == _x->deleteWindow) close();
                break;
            default:
                break;
        }
    }
}
