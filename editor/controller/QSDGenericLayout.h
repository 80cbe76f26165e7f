// The four areas of an editor, in the controller's own (unflipped) coordinates: the power box's
// strip at the right, the name bar at the top (empty), the preset bar at the bottom and the body;
// and where in the body the clumps of the main view and of the advanced drawer are laid out.
#pragma once
#include <Foundation/NSGeometry.h>

#include <algorithm>

#include "model/QSDConfig.h"

struct QSDGenericLayout {
    NSRect rSidebar{};
    NSRect rBody{};
    NSRect rNamebar{};
    NSRect rPresets{};

    static constexpr CGFloat kSidebarWidth = 62;
    static constexpr CGFloat kPresetsHeight = 30;
    // The advanced drawer's clumps stand this far inside the body on every side; its border runs
    // round them in that margin.
    static constexpr CGFloat kAdvancedInset = 14;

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

    // How far inside the body the main clumps (the configuration's inset, so no control's value
    // reaches past the body's edges) or the advanced drawer's clumps stand.
    static CGFloat clumpsInset(const QSDConfig& config, bool advanced) {
        return advanced ? kAdvancedInset : config.metadata()->inset();
    }
    // The clumps' grid over the body (in the body's own coordinates) less that inset.
    static Ref<QSDPluginLayout> clumpsLayout(const QSDConfig& config, NSRect body, bool advanced) {
        const CGFloat inset = clumpsInset(config, advanced);
        const NSRect room = NSInsetRect(body, inset, inset);
        return advanced ? config.advancedLayoutForBounds(room) : config.pluginLayoutForBounds(room);
    }
};
