// What qsd-render knows of an effect parameter, and the text forms the user types for its values.
// Pure: filled from the Audio Unit by AudioUnitEffect, testable without one.
#pragma once
#include <AudioUnit/AudioUnitProperties.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qsd::render {

struct ParameterDescription {
    AudioUnitParameterID id = 0;
    std::string name;      // display name
    std::string codename;  // display name without spaces, "/" and "-"
    AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic;
    float minValue = 0, maxValue = 1, defaultValue = 0;
    AudioUnitParameterOptions flags = 0;
    std::vector<std::string> valueStrings;  // property 16: index i names the value minValue + i
    // Rows flagged ValuesHaveStrings show and parse their values through the effect (properties 33
    // and 38), e.g. a slider position shown in hertz. Empty for the other rows.
    std::function<std::string(float)> displayFromValue;
    std::function<float(double)> valueFromDisplay;
};

std::string codenameFromDisplayName(std::string_view displayName);

// Short unit text for listings ("dB", "%", "Hz"; "" for generic).
std::string unitText(AudioUnitParameterUnit unit);

// A Boolean row whose only value string is its own name (a toggle's label, Ambrin's Mono for
// one): shown as Off/On, and set by on/off words, 0/1 or that name (meaning on).
bool isNamedSwitch(const ParameterDescription& p);

// A value in the text form the effect's own row shows it (value string, or number).
std::string displayValue(const ParameterDescription& p, float value);

// The row's value strings for listings and messages, "Off, On" for a named switch.
std::string valueListText(const ParameterDescription& p);

struct ParsedValue {
    float value = 0;
    std::string error;  // non-empty: one line for the user
    bool ok() const { return error.empty(); }
};

// Turns the user's text into the parameter's Audio Unit value: a value string (case, spaces and
// punctuation ignored), or a number in the row's range (in displayed units for rows with
// displayFromValue). Whole numbers only for Boolean and Indexed rows.
ParsedValue parseParameterValue(const ParameterDescription& p, std::string_view text);

// The parameter whose codename equals name, ignoring case; nullptr when none.
const ParameterDescription* findParameter(const std::vector<ParameterDescription>& params, std::string_view name);

// Number formatting shared by listings and messages: shortest text that reads back as the float.
std::string formatNumber(double value);

}  // namespace qsd::render
