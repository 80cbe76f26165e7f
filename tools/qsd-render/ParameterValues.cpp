#include "ParameterValues.h"

#include "DecimalText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace qsd::render {
namespace {

std::string lowered(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Value strings like 45" or "1990's Digital" are awkward to type in a shell: compare only letters,
// digits and decimal points.
std::string loosened(std::string_view s) {
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool isWholeNumberUnit(AudioUnitParameterUnit unit) {
    return unit == kAudioUnitParameterUnit_Boolean || unit == kAudioUnitParameterUnit_Indexed;
}

std::string rangeText(const ParameterDescription& p) {
    const std::string unit = unitText(p.unit);
    std::string text = displayValue(p, p.minValue) + " to " + displayValue(p, p.maxValue);
    return unit.empty() ? text : text + " " + unit;
}

}  // namespace

bool isNamedSwitch(const ParameterDescription& p) {
    return p.unit == kAudioUnitParameterUnit_Boolean && p.valueStrings.size() == 1;
}

std::string valueListText(const ParameterDescription& p) {
    if (isNamedSwitch(p)) return "Off, On";
    std::string text;
    for (size_t i = 0; i < p.valueStrings.size(); ++i) text += (i ? ", " : "") + p.valueStrings[i];
    return text;
}

std::string codenameFromDisplayName(std::string_view displayName) {
    std::string out;
    for (char c : displayName)
        if (c != ' ' && c != '/' && c != '-') out += c;
    return out;
}

std::string unitText(AudioUnitParameterUnit unit) {
    switch (unit) {
        case kAudioUnitParameterUnit_Percent:
            return "%";
        case kAudioUnitParameterUnit_Seconds:
            return "s";
        case kAudioUnitParameterUnit_SampleFrames:
            return "samples";
        case kAudioUnitParameterUnit_Hertz:
            return "Hz";
        case kAudioUnitParameterUnit_Cents:
            return "cents";
        case kAudioUnitParameterUnit_RelativeSemiTones:
            return "semitones";
        case kAudioUnitParameterUnit_Decibels:
            return "dB";
        case kAudioUnitParameterUnit_Degrees:
            return "deg";
        case kAudioUnitParameterUnit_Milliseconds:
            return "ms";
        case kAudioUnitParameterUnit_Octaves:
            return "octaves";
        case kAudioUnitParameterUnit_BPM:
            return "BPM";
        case kAudioUnitParameterUnit_Ratio:
            return "ratio";
        case kAudioUnitParameterUnit_Boolean:
            return "on/off";
        case kAudioUnitParameterUnit_Indexed:
            return "index";
        case kAudioUnitParameterUnit_Pan:
            return "pan";
        case kAudioUnitParameterUnit_LinearGain:
            return "gain";
        default:
            return "";
    }
}

std::string formatNumber(double value) {
    char buf[64];
    if (value == std::trunc(value) && std::fabs(value) < 1e9) {
        std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);  // no "-0"
        return buf;
    }
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (static_cast<float>(std::strtod(buf, nullptr)) == static_cast<float>(value)) break;
    }
    return buf;
}

std::string displayValue(const ParameterDescription& p, float value) {
    if (isNamedSwitch(p)) return value != 0 ? "On" : "Off";  // the effect reads any non-zero value as on
    const double index = std::trunc(static_cast<double>(value) - p.minValue);
    if (!p.valueStrings.empty() && index >= 0 && index < static_cast<double>(p.valueStrings.size()))
        return p.valueStrings[static_cast<size_t>(index)];
    if (p.displayFromValue) return p.displayFromValue(value);
    return formatNumber(value);
}

ParsedValue parseParameterValue(const ParameterDescription& p, std::string_view rawText) {
    const std::string_view text = trimmed(rawText);
    ParsedValue result;
    auto stringIndex = [&](auto&& normalise) -> std::optional<size_t> {
        const std::string wanted = normalise(text);
        if (wanted.empty()) return std::nullopt;
        std::optional<size_t> found;
        for (size_t i = 0; i < p.valueStrings.size(); ++i) {
            if (normalise(p.valueStrings[i]) != wanted) continue;
            if (found) return std::nullopt;  // ambiguous: leave it to the number reading
            found = i;
        }
        return found;
    };
    std::optional<size_t> index = stringIndex(lowered);
    if (!index) index = stringIndex(loosened);
    if (index) {
        // The switch's own name, its label, turns it on.
        if (isNamedSwitch(p)) return {p.maxValue, ""};
        result.value = p.minValue + static_cast<float>(*index);
        return result;
    }

    if (p.unit == kAudioUnitParameterUnit_Boolean && (p.valueStrings.empty() || isNamedSwitch(p))) {
        const std::string word = lowered(text);
        if (word == "on" || word == "true" || word == "yes") return {p.maxValue, ""};
        if (word == "off" || word == "false" || word == "no") return {p.minValue, ""};
    }

    const auto number = parseDecimal(text);
    if (!number) {
        result.error = "bad value '" + std::string(rawText) + "' for " + p.codename + ": not a number";
        if (!p.valueStrings.empty()) result.error += " nor one of " + valueListText(p);
        return result;
    }
    if (!std::isfinite(*number)) {
        result.error = "value " + std::string(text) + " for " + p.codename + " is out of range " + rangeText(p);
        return result;
    }
    if (isWholeNumberUnit(p.unit) && *number != std::trunc(*number)) {
        result.error = "bad value '" + std::string(rawText) + "' for " + p.codename + ": a whole number is expected";
        return result;
    }
    const double value = p.valueFromDisplay ? static_cast<double>(p.valueFromDisplay(*number)) : *number;
    // Compare in single precision: the range bounds are floats and "0.1" must be accepted for a
    // minimum of 0.1f.
    const float asFloat = static_cast<float>(value);
    if (!std::isfinite(value) || asFloat < p.minValue || asFloat > p.maxValue) {
        result.error = "value " + std::string(text) + " for " + p.codename + " is out of range " + rangeText(p);
        return result;
    }
    result.value = asFloat;
    return result;
}

const ParameterDescription* findParameter(const std::vector<ParameterDescription>& params, std::string_view name) {
    const std::string wanted = lowered(name);
    for (const auto& p : params)
        if (lowered(p.codename) == wanted) return &p;
    return nullptr;
}

}  // namespace qsd::render
