// The four areas of an editor, in the controller's own (unflipped) coordinates: the power box's
// strip at the right, the name bar at the top (empty), the preset bar at the bottom and the body.
#pragma once
#include <Foundation/NSGeometry.h>

#include <algorithm>

struct QSDGenericLayout {
    NSRect rSidebar{};
    NSRect rBody{};
    NSRect rNamebar{};
    NSRect rPresets{};

    static constexpr CGFloat kSidebarWidth = 62;
    static constexpr CGFloat kPresetsHeight = 30;

    // Splits `bounds`: the sidebar at the right edge, then an empty name bar at the top, then the
    // preset strip at the bottom; the body is what remains.
    static QSDGenericLayout layoutForBounds(NSRect bounds) {
        QSDGenericLayout l;
        NSRect rest;
        NSDivideRect(bounds, &l.rSidebar, &rest, std::min(kSidebarWidth, bounds.size.width), NSMaxXEdge);
        NSDivideRect(rest, &l.rNamebar, &rest, 0, NSMaxYEdge);
        NSDivideRect(rest, &l.rPresets, &l.rBody, std::min(kPresetsHeight, rest.size.height), NSMinYEdge);
        return l;
    }
};
