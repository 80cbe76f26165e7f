// Finding effects through the AudioToolbox search path: listing them and resolving the EFFECT
// argument (code name, product name or bundle path).
#pragma once
#include "EffectRecord.h"

#include <string>
#include <vector>

namespace qsd::render {

// Appends the build tree's Components folder to the search path ($QSD_COMPONENTS_PATH and the
// install folders come first), so a fresh build renders without installing.
void addBuildTreeSearchFolder();

// Every unit the search path holds, in search order.
std::vector<EffectRecord> listEffects();

// The record of one component: its name and description, its bundle and that bundle's Info.plist.
EffectRecord describeComponent(AudioComponent component);

struct EffectLookup {
    EffectRecord effect;
    std::string error;  // non-empty: one line for the user
    bool ok() const { return error.empty(); }
};

// A query naming an existing folder (a path with "/" or ending in ".component") registers that
// bundle and answers its first unit; any other query is matched by name in search order.
EffectLookup lookUpEffect(const std::string& query);

}  // namespace qsd::render
