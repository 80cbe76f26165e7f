// The window on an X11 display: the same window as the headless one (same views, layers and
// event dispatch), its backing store copied into an X window through a Cairo Xlib surface after
// every redraw. It is a top-level window, or a child of a given parent window (how Linux plug-in
// hosts embed an editor). Its X events are read on the main run loop.
//
// Input mapping: buttons 1 and 3 are the primary and secondary clicks, 4 to 7 scroll by lines
// (up, down, left, right), pointer motion with button 1 held drags. Control plays Command's part
// and Alt plays Option's; the Super key reports Control. Arrow keys give the platform's function-
// key characters.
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
    void cursorDidChange(NSCursor* cursor) override;

private:
    void closeDisplay();
    std::unique_ptr<X11> _x;
};
