// QSDPresets: the factory preset table. Its value is the index of the selected preset (the preset
// control steps it like any parameter); stringValues are the names, presetValues the value set of
// each preset, a dictionary from codesafeName to number.
//
// Threads: main thread; immutable once loaded.
#pragma once
#include "model/QSDParameter.h"

class QSDPresets final : public QSDParameter {
public:
    explicit QSDPresets(const NSDictionary* dictionary);

    // The "values" array as given (an empty array stays empty); null when absent.
    NSArray* presetValues() const { return _presetValues.get(); }
    // Null for an index past the table.
    NSDictionary* presetValueSetForValue(size_t index) const;
    // The first preset of that name; 0 when none has it (indistinguishable from preset 0).
    size_t presetKeyForPresetName(const std::string& name) const;
    // "" for an index past the table.
    std::string presetNameForValue(size_t index) const;
    size_t count() const { return stringValues() ? stringValues()->size() : 0; }

private:
    Ref<NSArray> _presetValues;
};
