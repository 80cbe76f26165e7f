/*
 * Checks that an X display can be opened, and fixes a window's size and class through
 * window-manager hints. It also keeps one process-wide callback, which an Xlib I/O error handler
 * runs before the process exits; that handler is installed only while a callback is set.
 */
#include "X11Display.h"

#include <AppKit/QSDX11Window.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace qsd::editortool {
namespace {

std::function<void()>& displayLostHandler() {
    // A function-local static, so the callback exists whenever Xlib calls displayWentAway.
    static std::function<void()> handler;
    return handler;
}

// Xlib ends the process when this returns; what the program would lose is saved first.
int displayWentAway(Display*) {
    std::fputs("qsd-editor: the connection to the X display was lost\n", stderr);
    if (auto& lost = displayLostHandler()) {
        // Moved out and cleared before it runs, so it runs at most once even if running it raises
        // another I/O error.
        const std::function<void()> run = std::move(lost);
        lost = nullptr;
        run();
    }
    // Ends with status 1 here, without exit handlers or destructors, instead of returning to Xlib.
    _exit(1);
}

}  // namespace

std::string whyNoDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return "no X display: DISPLAY is not set (--snapshot PNG draws the editor without one)";
    Display* display = XOpenDisplay(name);
    if (!display)
        return std::string("cannot open the X display '") + name + "' (--snapshot PNG draws the editor without one)";
    XCloseDisplay(display);
    return "";
}

void fixWindowSize(QSDX11Window* window, int width, int height) {
    auto* display = static_cast<Display*>(window->xDisplay());
    if (!display) return;
    XSizeHints* size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize;
    // Equal minimum and maximum sizes leave the window manager no other size to give the window.
    size->min_width = size->max_width = width;
    size->min_height = size->max_height = height;
    XSetWMNormalHints(display, window->xWindow(), size);
    XFree(size);
    // These are arrays rather than literals because XClassHint holds non-const char pointers.
    char name[] = "qsd-editor", className[] = "QSD-Editor";
    XClassHint hint{name, className};
    XSetClassHint(display, window->xWindow(), &hint);
    XFlush(display);
}

void setDisplayLostHandler(std::function<void()> lost) {
    displayLostHandler() = std::move(lost);
    // A null handler gives Xlib back its default I/O error handler.
    XSetIOErrorHandler(displayLostHandler() ? &displayWentAway : nullptr);
}

}  // namespace qsd::editortool
