// The screen: only its backing scale matters to the editor (the scale windows start with).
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
