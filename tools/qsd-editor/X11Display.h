// What qsd-editor asks of the X display beyond the window itself: whether there is one, a window
// of fixed size with the program's class, and a last word when the display goes away.
// Kept apart so that no other file sees the X headers (their macros clash with C++ names).
//
// Threads: main thread.
#pragma once
#include <functional>
#include <string>

class QSDX11Window;

namespace qsd::editortool {

// "" when $DISPLAY names a display that opens; else one line saying why not.
std::string whyNoDisplay();

// Tells the window manager the window has one size (width x height device pixels) and is
// qsd-editor's.
void fixWindowSize(QSDX11Window* window, int width, int height);

// `lost` runs once if the connection to the display breaks (the X server ended); the program then
// ends with status 1. Null removes it.
void setDisplayLostHandler(std::function<void()> lost);

}  // namespace qsd::editortool
