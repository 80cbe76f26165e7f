/*
 * Extends a parameter with the preset table. The names come from the inherited stringValues and
 * the value sets from the "values" array, and the lookups below map between a preset's index and
 * its name.
 */
#include "model/QSDPresets.h"

QSDPresets::QSDPresets(const NSDictionary* dictionary)
    : QSDParameter(dictionary),
      _presetValues(dictionary ? dynamic_cast<NSArray*>(dictionary->objectForKey("values")) : nullptr) {}

NSDictionary* QSDPresets::presetValueSetForValue(size_t index) const {
    return _presetValues ? dynamic_cast<NSDictionary*>(_presetValues->objectAtIndex(index)) : nullptr;
}

size_t QSDPresets::presetKeyForPresetName(const std::string& name) const {
    if (!stringValues()) return 0;
    for (size_t i = 0; i < stringValues()->size(); ++i)
        if ((*stringValues())[i] == name) return i;
    return 0;
}

std::string QSDPresets::presetNameForValue(size_t index) const {
    // count() is 0 when stringValues is absent, so the list is dereferenced only when it is
    // present.
    return index < count() ? (*stringValues())[index] : std::string();
}
