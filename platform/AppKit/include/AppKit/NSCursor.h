// Cursors: the standard shapes. Setting one tells the window system (the key window, or the window
// handling the current event, shows it: an X11 window as the matching X cursor, a headless window
// only remembers it).
//
// The cursor stack: `push` keeps the current cursor and sets the receiver; `pop` sets the cursor
// below again (nothing when nothing was pushed). A control that pushes a cursor at a press pops it
// at the release; QSDCursorStackDepth tells tests whether pushes and pops balance.
#pragma once
#include <Foundation/NSObject.h>

#include <string>

class NSCursor final : public NSObject {
public:
    explicit NSCursor(std::string name) : _name(std::move(name)) {}
    static NSCursor* arrowCursor();
    static NSCursor* pointingHandCursor();
    static NSCursor* IBeamCursor();
    static NSCursor* crosshairCursor();
    static NSCursor* openHandCursor();
    static NSCursor* closedHandCursor();
    static NSCursor* resizeUpDownCursor();
    static NSCursor* resizeLeftRightCursor();
    static NSCursor* currentCursor();
    void set();
    void push();
    static void pop();
    const std::string& name() const { return _name; }

    // The window system side: told whenever the current cursor changes.
    static void setCursorObserver(void (*observer)(NSCursor* cursor, void* context), void* context);

private:
    std::string _name;
};

// How many cursors are pushed now.
size_t QSDCursorStackDepth();
