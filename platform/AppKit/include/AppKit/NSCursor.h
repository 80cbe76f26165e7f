// Cursors: the standard shapes. Setting one tells the window system (an X11 window shows the
// matching X cursor; headless windows only remember it).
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
    const std::string& name() const { return _name; }

    // The window system side: told whenever the current cursor changes.
    static void setCursorObserver(void (*observer)(NSCursor* cursor, void* context), void* context);

private:
    std::string _name;
};
