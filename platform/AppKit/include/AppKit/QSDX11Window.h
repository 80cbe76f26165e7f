// The window on an X11 display: the same window as the headless one (same views, layers and
// event dispatch), its backing store copied into an X window through a Cairo Xlib surface after
// every redraw. It is a top-level window, or a child of a given parent window (how Linux plug-in
// hosts embed an editor). Its X events are read on the main run loop.
//
// Input mapping: buttons 1 and 3 are the primary and secondary clicks, pointer motion with button
// 1 held drags. Control plays Command's part and Alt plays Option's; the Super key reports Control.
// Keys give the platform's key codes and characters (QSDKeyboardMapping.h). While an X11 window
// is open, the general pasteboard is the display's CLIPBOARD selection (both ways).
//
// Scrolling follows the platform's default setting, natural scrolling: deltas are negative for the
// wheel turned up (or left) and the events say the direction is inverted from the device. So the
// editor's controls, which read the wheel as the platform's do, go up when the wheel goes up, as
// in every Linux audio program. Wheel steps (buttons 4 to 7: up, down, left, right) are line
// events of one line. Devices that scroll smoothly (touchpads, free-spinning wheels, seen through
// XInput 2.1 scroll valuators) give precise events of ten points a wheel step, in gestures with
// phases (may-begin, began, changed, ended; QSDScrollGesture.h); the wheel presses the server
// makes up for them are dropped.
#pragma once
#include <AppKit/NSWindow.h>

#include <memory>

class QSDX11Window final : public NSWindow {
public:
    // Opens on `displayName` (null: $DISPLAY). `parent` is an X window id; 0 makes a top-level
    // window. Answers null when the display cannot be opened.
    static Ref<QSDX11Window> open(NSRect contentRect, CGFloat backingScale, unsigned long parent = 0,
                                  const char* displayName = nullptr);
    ~QSDX11Window() override;

    unsigned long xWindow() const;
    void* xDisplay() const;  // Display*
    void setTitle(std::string title) override;
    void setContentSize(NSSize size) override;
    void close() override;
    // Reads and dispatches the X events that have arrived (the run loop calls it).
    void processXEvents();

    struct X11;
    explicit QSDX11Window(NSRect contentRect, CGFloat backingScale, std::unique_ptr<X11> x);

protected:
    void backingStoreDidChange(int x, int y, int width, int height) override;
    // Shows the menu in a popup window at the pointer that takes the pointer and the keyboard
    // until an item is chosen or the menu is closed (a press outside, Escape).
    void showContextMenu(NSMenu* menu, NSEvent* event) override;
    void cursorDidChange(NSCursor* cursor) override;

private:
    void closeDisplay();
    void pointerButton(bool press, unsigned button, NSPoint at, NSEventModifierFlags flags);
    void pointerMoved(const void* xiDeviceEvent);
    NSPoint windowPoint(double px, double py) const;
    void closePopupWindow();
    void drawPopup();
    void processPopupEvent(union _XEvent& event);
    std::unique_ptr<X11> _x;
};
