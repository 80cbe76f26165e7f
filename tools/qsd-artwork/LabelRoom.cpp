/*
 * Reads a configuration into the editor's model and answers how wide a label may be at a named
 * place, by running the editor's own layout code at the frame the metadata gives. The constructor
 * fixes the body's size and the power box's usable rect once. widthOf then parses the place, finds
 * its clump or parameter, and goes through clumpFrame and clumpLayout, which lay that clump out
 * again on each call; nothing is cached. Every failure throws ArtworkError naming the place, clump
 * or tag.
 */
#include "LabelRoom.h"

#include <Foundation/NSDictionary.h>

#include "ArtworkFiles.h"
#include "controller/QSDGenericLayout.h"
#include "controls/QSDParameterControl.h"
#include "drawing/QSDPluginLayout.h"
#include "panels/QSDClumpView.h"
#include "panels/QSDPowerBox.h"

LabelRoom::LabelRoom(const std::string& configPath) {
    Ref<NSDictionary> root = NSDictionary::dictionaryWithContentsOfFile(configPath);
    if (!root) throw ArtworkError("\"" + configPath + "\" is not a configuration");
    _config = make<QSDConfig>(root.get());
    const NSDictionary* metadata = _config->metadata()->dictionary();
    const NSObject* width = metadata ? metadata->objectForKey("width") : nullptr;
    const NSObject* height = metadata ? metadata->objectForKey("height") : nullptr;
    if (!width || !height) throw ArtworkError("the configuration's metadata gives no \"width\" and \"height\"");
    const QSDGenericLayout areas =
        QSDGenericLayout::layoutForBounds(NSMakeRect(0, 0, QSDDoubleValue(width), QSDDoubleValue(height)));
    // The body is moved to the origin because only its size matters: clump frames are laid out
    // inside it, and only their widths are answered.
    _body = NSMakeRect(0, 0, areas.rBody.size.width, areas.rBody.size.height);
    // The power box's usable rect depends on whether the configuration has advanced controls.
    _powerBox = QSDPowerBoxUseableRect(areas.rSidebar, _config->hasAdvancedControls());
}

NSRect LabelRoom::clumpFrame(const QSDClump& clump) const {
    const bool advanced = clump.clumpType() == QSDClumpTypeAdvanced;
    const std::string name = "clump " + clump.name().value_or("?");
    // Advanced clumps are placed by the advanced layout, the others by the plain one; a missing
    // layout throws before any layout is built.
    if (!(advanced ? _config->metadata()->advancedClumpsLayout() : _config->metadata()->clumpsLayout()))
        throw ArtworkError(name + ": no clumps layout to place it");
    Ref<QSDPluginLayout> layout = QSDGenericLayout::clumpsLayout(*_config, _body, advanced);
    // Frames are keyed by the cid as text; checking here gives a named error instead of asking
    // frameForIndex for a cell that is not there.
    if (!layout->frames()->objectForKey(std::to_string(clump.cid())))
        throw ArtworkError(name + ": no cell " + std::to_string(clump.cid()) + " in its layout");
    return layout->frameForIndex(clump.cid());
}

// The clump's controls as its view lays them out.
Ref<QSDPluginLayout> LabelRoom::clumpLayout(const QSDClump& clump) const {
    // Only the frame's size is used: the clump is laid out in bounds at the origin, just as its
    // view does.
    const NSRect frame = clumpFrame(clump);
    return QSDClumpView::layoutForClumpInRect(
        &clump,
        QSDClumpView::useableRectForClumpInBounds(&clump, NSMakeRect(0, 0, frame.size.width, frame.size.height)));
}

// The width of the label frame the parameter control draws in.
double LabelRoom::parameterLabelWidth(const QSDParameter& p, NSRect control) const {
    const NSRect bounds = NSMakeRect(0, 0, control.size.width, control.size.height);
    NSRect label, rest;
    // A hidden label with no computed layout is never drawn, so its room is the part of the
    // interior the label would not take.
    if (!p.computedLayout() && p.labelDisplay() == QSDLabelDisplayHidden) {
        // Never drawn: the image may be as wide as the control's inside.
        QSDParameterControl::divideInteriorForParameter(p, bounds, &label, &rest);
        return rest.size.width;
    }
    QSDParameterControl::interiorFramesForParameter(p, bounds, &label, &rest);
    return label.size.width;
}

double LabelRoom::widthOf(const std::string& place) const {
    // For example "tag:3:title" gives kind "tag" and rest "3:title". A place with no colon gives
    // an empty rest, so clumpAt("") throws.
    const size_t colon = place.find(':');
    const std::string kind = place.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : place.substr(colon + 1);
    auto clumpAt = [&](const std::string& cid) -> const QSDClump& {
        for (const Ref<QSDClump>& clump : _config->clumps())
            if (std::to_string(clump->cid()) == cid) return *clump;
        throw ArtworkError("place \"" + place + "\": no clump " + cid);
    };
    if (kind == "clump") {
        const QSDClump& clump = clumpAt(rest);
        // The power box has no grid; its label may take the whole usable width.
        if (clump.clumpType() == QSDClumpTypePowerBox) return _powerBox.size.width;
        return clumpLayout(clump)->frameLabeled("x").size.width;
    }
    if (kind == "tag") {
        const size_t at = rest.find(':');
        const QSDClump& clump = clumpAt(rest.substr(0, at));
        const std::string tag = at == std::string::npos ? "" : rest.substr(at + 1);
        // The power box has no layout, so any tag placed in it throws below.
        Ref<QSDPluginLayout> layout = clump.clumpType() == QSDClumpTypePowerBox ? nullptr : clumpLayout(clump);
        if (!layout || !layout->frames()->objectForKey(tag))
            throw ArtworkError("clump " + clump.name().value_or("?") + ": tagged label " + tag +
                               " has no frame in its layout");
        return layout->frameLabeled(tag).size.width;
    }
    if (kind == "parameter") {
        // -1 means not found yet; once one parameter matches, the check below skips every later
        // one.
        double width = -1;
        _config->enumerateParametersWithBlock([&](QSDParameter* p, QSDClump* clump) {
            if (width >= 0 || p->codesafeName() != rest) return;
            NSRect control = _powerBox;  // the power box: a strip across its usable width
            // A displaced parameter keeps its own rect. Any other parameter takes its cell in the
            // clump's grid.
            if (clump->clumpType() != QSDClumpTypePowerBox)
                control =
                    p->displacedFrame() ? p->displacedRect() : clumpLayout(*clump)->frameForIndex(p->indexInClump());
            width = parameterLabelWidth(*p, control);
        });
        if (width < 0) throw ArtworkError("place \"" + place + "\": no parameter " + rest);
        return width;
    }
    throw ArtworkError("place \"" + place + "\" is not clump:, tag: or parameter:");
}
