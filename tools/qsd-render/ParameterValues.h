// What qsd-render knows of an effect parameter, and the text forms the user types for its values.
// Pure: filled from the Audio Unit by AudioUnitEffect, testable without one.
#pragma once
#include <AudioUnit/AudioUnitProperties.h>

#include "EffectConfig.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qsd::render {

struct ParameterDescription {
    AudioUnitParameterID id = 0;
    std::string name;      // display name
    std::string codename;  // display name without spaces, "/" and "-"
    AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic;
    std::string unitName;  // the unit's own name on custom-unit rows ("dB/Oct")
    float minValue = 0, maxValue = 1, defaultValue = 0;
    AudioUnitParameterOptions flags = 0;
    std::vector<std::string> valueStrings;  // property 16: index i names the value minValue + i
    // Rows flagged ValuesHaveStrings show and parse their values through the effect (properties 33
    // and 38), e.g. a slider position shown in hertz. Empty for the other rows.
    std::function<std::string(float)> displayFromValue;
    std::function<float(double)> valueFromDisplay;
    // The row of the effect's editor configuration, when its view bundle has one: values are then
    // shown as the editor shows them ("-6.0 dB", "2.50 kHz", "0.50x", "Off" at the minimum).
    std::optional<config::ConfigParameter> editorRow;
};

std::string codenameFromDisplayName(std::string_view displayName);

// Short unit text for an Audio Unit unit ("dB", "%", "Hz"; "" for generic).
std::string unitText(AudioUnitParameterUnit unit);

// The unit a row's numbers are shown in: the editor's symbol ("dB/Oct", "x"), the custom unit's
// name, or unitText; "on/off" for switches, "choice" for other rows of named values.
std::string unitOf(const ParameterDescription& p);

// A Boolean row whose only value string is its own name (a toggle's label, Ambrin's Mono for
// one): shown as Off/On, and set by on/off words, 0/1 or that name (meaning on).
bool isNamedSwitch(const ParameterDescription& p);

// A row that is switched off and on, whatever its Audio Unit unit: a Boolean row, or an Indexed
// row whose values are Off and On. All of them read the same words and show Off/On.
bool isSwitch(const ParameterDescription& p);

// A value in the text form the effect's own row shows it: value string, or number with its unit
// as the editor shows it.
std::string displayValue(const ParameterDescription& p, float value);

// "from to max" in the row's own value texts ("-24.0 dB to 12.0 dB", "Off to 0.0 dB").
std::string rangeText(const ParameterDescription& p);

// The row's value strings for listings and messages, "Off, On" for a named switch.
std::string valueListText(const ParameterDescription& p);

struct ParsedValue {
    float value = 0;
    std::string error;  // non-empty: one line for the user
    bool ok() const { return error.empty(); }
};

// Turns the user's text into the parameter's Audio Unit value, accepting what --params shows:
// a value string (case, spaces and punctuation ignored; "4" for "4:1" and "45" for 45"), on/off
// words for switches, "Off" or "-inf" where the row shows that at its minimum, or a number in the
// row's range (in displayed units for rows with displayFromValue) with or without the row's unit in
// any case ("-6 dB", "70%", "24 dB/oct", "0.5x"; "1 kHz", "2.5k" and "2.5 k" are thousands).
// Indexed and Boolean rows also take the index, a whole number.
ParsedValue parseParameterValue(const ParameterDescription& p, std::string_view text);

// A factory preset's value (an index for rows of named values, else in displayed units) as the
// Audio Unit value.
ParsedValue presetParameterValue(const ParameterDescription& p, double value);

// The parameter whose codename equals name, ignoring case; nullptr when none.
const ParameterDescription* findParameter(const std::vector<ParameterDescription>& params, std::string_view name);

// Number formatting shared by listings and messages: shortest text that reads back as the float.
std::string formatNumber(double value);

}  // namespace qsd::render
