/*
 * Reads an effect's factory presets from the config.plist inside its view bundle and applies one
 * of them to an open unit. readFactoryPresets and attachEditorRows both locate that file through
 * editorConfigPath, using the bundle path and codeOf(record). applyFactoryPreset picks a preset by
 * name, ignoring case, then converts each value through the matching ParameterDescription and sets
 * it. Finally it stores the preset name on the unit through kQSDProperty_LastPreset. The params
 * given must describe that same open unit, because each preset codename is looked up in them.
 */
#include "FactoryPresets.h"

#include "AudioUnitEffect.h"
#include "EffectRecord.h"
#include "MessageText.h"

#include <QSDProperties.h>

#include <algorithm>
#include <cctype>

namespace qsd::render {

std::string editorConfigPath(const std::string& bundlePath, const std::string& code) {
    // Bundle "/L/Pexmoor.component" with code "PX9" gives
    // "/L/Pexmoor.component/Contents/Resources/QSDPX9_CocoaViewFactory.bundle/Contents/Resources/config.plist".
    return bundlePath + "/Contents/Resources/QSD" + code + "_CocoaViewFactory.bundle/Contents/Resources/config.plist";
}

FactoryPresetList readFactoryPresets(const std::string& bundlePath, const std::string& code) {
    FactoryPresetList result;
    const std::string path = editorConfigPath(bundlePath, code);
    std::string reason;
    const CFOwned<CFPropertyListRef> plist = config::readConfigPropertyList(path, reason);
    if (!plist) {
        // An empty reason from the reader is shown as "unreadable", so the line always ends with a
        // reason.
        result.error = "no factory presets: cannot read " + quote(path) + ": " +
                       (reason.empty() ? "unreadable" : reasonText(reason));
        return result;
    }
    // Only the presets are read: a configuration without the rest (metadata, parameters) still
    // serves for rendering.
    if (!config::readConfigPresets(plist, result.presets) || result.presets.empty()) {
        // A preset list that cannot be read and one that is empty both give this same message.
        result.error = "no factory presets in " + quote(path);
        return result;
    }
    // By preset number rather than in the drawer's order.
    std::sort(result.presets.begin(), result.presets.end(),
              [](const FactoryPreset& a, const FactoryPreset& b) { return a.id < b.id; });
    return result;
}

const FactoryPreset* findFactoryPreset(const std::vector<FactoryPreset>& presets, std::string_view name) {
    // Case is folded one byte at a time. When two names differ only in case, the one with the
    // lower id wins, since the list is sorted.
    auto lower = [](std::string_view s) {
        std::string t(s);
        for (char& c : t) c = (char)std::tolower((unsigned char)c);
        return t;
    };
    for (const auto& preset : presets)
        if (lower(preset.name) == lower(name)) return &preset;
    return nullptr;
}

void attachEditorRows(std::vector<ParameterDescription>& params, const EffectRecord& record) {
    config::EffectConfig editor;
    std::string ignored;
    // A missing or unreadable configuration leaves every editorRow unchanged, and its reason is
    // discarded.
    if (!config::readEffectConfig(editorConfigPath(record.bundlePath, codeOf(record)), editor, ignored)) return;
    for (ParameterDescription& p : params)
        if (const config::ConfigParameter* row = editor.parameter(p.codename)) p.editorRow = *row;
}

std::string applyFactoryPreset(AudioUnitEffect& effect, const EffectRecord& record, const std::string& name,
                               const std::vector<ParameterDescription>& params) {
    const FactoryPresetList list = readFactoryPresets(record.bundlePath, codeOf(record));
    if (!list.ok()) return list.error;
    const FactoryPreset* preset = findFactoryPreset(list.presets, name);
    if (!preset) return "no factory preset " + quote(name) + " (qsd-render --presets EFFECT lists them)";
    // Values are set in the preset's order, and the first failure returns at once; values already
    // set stay on the unit.
    for (const auto& [codename, value] : preset->values) {
        // findParameter compares codenames ignoring case.
        const ParameterDescription* p = findParameter(params, codename);
        if (!p) return "factory preset " + quote(preset->name) + " sets an unknown parameter " + quote(codename);
        // The value goes through the same conversion and range check as typed text, with the value
        // written by formatNumber standing in as the text in any message.
        const ParsedValue v = presetParameterValue(*p, value);
        if (!v.ok()) return "factory preset " + quote(preset->name) + ": " + v.error;
        if (std::string e = effect.setParameter(p->id, v.value); !e.empty()) return e;
    }
    // The effect remembers the preset's name as it does when its editor chooses one, so an editor
    // opened on it shows that preset rather than "Default" edited, and saved state keeps the name.
    const CFOwned<CFStringRef> presetName(
        CFStringCreateWithCString(kCFAllocatorDefault, preset->name.c_str(), kCFStringEncodingUTF8));
    const QSDLastPreset remembered{presetName.get()};
    // A null presetName, for a name that is not valid UTF-8, skips the set and gives the same
    // error as a refused property.
    if (!presetName || AudioUnitSetProperty(effect.unit(), kQSDProperty_LastPreset, kAudioUnitScope_Global, 0,
                                            &remembered, sizeof remembered) != noErr)
        return "the effect did not take the preset name " + quote(preset->name);
    return "";
}

}  // namespace qsd::render
