// The screen: only its backing scale matters to the editor. The main screen is the one that shows
// the key window (or, before any window is key, the window opened last), so its scale is that
// window's: layers made at "the main screen's backing scale" match the window they will draw in.
#pragma once
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

class NSScreen final : public NSObject {
public:
    static NSScreen* mainScreen();
    CGFloat backingScaleFactor() const { return _scale; }
    void setBackingScaleFactor(CGFloat scale) { _scale = scale; }

private:
    CGFloat _scale = 1;
};
