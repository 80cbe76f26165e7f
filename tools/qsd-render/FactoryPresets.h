// The factory presets of an effect, as its editor offers them: read from the editor configuration
// ("config") that the effect's view bundle ships, so qsd-render and the editor apply the same
// values. Values are in the editor's units, which are the units the effect shows (frequencies in
// hertz); a preset lists every parameter it sets.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "EffectConfig.h"
#include "ParameterValues.h"

namespace qsd::render {

class AudioUnitEffect;
struct EffectRecord;

using FactoryPreset = config::ConfigPreset;  // name, section ("" outside the sections), values by codename

struct FactoryPresetList {
    std::vector<FactoryPreset> presets;  // index = preset number; 0 is "Default"
    std::string error;                   // non-empty: one line for the user
    bool ok() const { return error.empty(); }
};

// The editor configuration inside the effect bundle at bundlePath whose code name is code.
std::string editorConfigPath(const std::string& bundlePath, const std::string& code);

// The presets of the effect bundle at bundlePath whose code name is code (its view bundle is
// Contents/Resources/QSD<code>_CocoaViewFactory.bundle).
FactoryPresetList readFactoryPresets(const std::string& bundlePath, const std::string& code);

// The preset of that name, ignoring case; nullptr when none.
const FactoryPreset* findFactoryPreset(const std::vector<FactoryPreset>& presets, std::string_view name);

// The editor's rows, when the effect's view bundle has a configuration: values are then shown and
// read as the editor shows them. An effect without one is shown in the Audio Unit's own terms.
void attachEditorRows(std::vector<ParameterDescription>& params, const EffectRecord& record);

// Applies the preset called name (ignoring case) of the effect's factory presets to the open unit:
// each value, in the units the effect shows (frequencies in hertz), parsed as typed text. Answers
// an error line or "". The effect then remembers the preset's name, as its editor leaves it.
std::string applyFactoryPreset(AudioUnitEffect& effect, const EffectRecord& record, const std::string& name,
                               const std::vector<ParameterDescription>& params);

}  // namespace qsd::render
