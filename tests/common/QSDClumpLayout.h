// The layout the editor gives a clump's controls inside the clump's frame: the frame in its own
// coordinates, less the clump's inset, laid out by the clump's layout for its parameter count.
#pragma once
#include <Foundation/NSDictionary.h>
#include <Foundation/NSGeometry.h>

#include "model/QSDClump.h"
#include "drawing/QSDPluginLayout.h"

namespace qsd::test {

struct ClumpLayout {
    NSRect usable;  // the room the controls and the clump's label share
    Ref<QSDPluginLayout> layout;
};

inline ClumpLayout clumpLayout(const QSDClump& clump, NSRect frame) {
    const CGFloat insetX = clump.inset() ? QSDIntegerValue(clump.inset()->objectForKey("x")) : 0;
    const CGFloat insetY = clump.inset() ? QSDIntegerValue(clump.inset()->objectForKey("y")) : 0;
    const NSRect usable = NSInsetRect(NSMakeRect(0, 0, frame.size.width, frame.size.height), insetX, insetY);
    return {usable,
            QSDPluginLayout::layoutForLayoutBoundsCountConstraints(
                clump.computedLayout(), usable, (NSInteger)clump.parameters().size(), clump.layoutConstraints())};
}

}  // namespace qsd::test
