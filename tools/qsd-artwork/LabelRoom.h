// The width each label of a configuration has where the editor draws it, at the editor's fixed
// frame (the metadata's "width" and "height", in points), laid out by the editor's own code: its
// areas (QSDGenericLayout), the clumps' and controls' grids (QSDPluginLayout through the
// configuration model) and the power box's usable area. A place is named
//   clump:<cid>              the clump's label frame "x" (the power box: its usable width)
//   tag:<cid>:<tag>          the frame of that tag in the clump's computed layout
//   parameter:<codename>     the label frame of the parameter's control
#pragma once
#include <string>

#include "model/QSDConfig.h"

class LabelRoom {
public:
    // Reads the configuration (a property list, either encoding); throws ArtworkError when it
    // cannot, or when its metadata gives no frame.
    explicit LabelRoom(const std::string& configPath);
    // The width in points; throws ArtworkError naming what has no place.
    double widthOf(const std::string& place) const;

private:
    NSRect clumpFrame(const QSDClump& clump) const;
    Ref<QSDPluginLayout> clumpLayout(const QSDClump& clump) const;
    double parameterLabelWidth(const QSDParameter& parameter, NSRect control) const;

    Ref<QSDConfig> _config;
    NSRect _body{}, _powerBox{};
};
