#include "ParameterValues.h"

#include "DecimalText.h"
#include "MessageText.h"
#include "ValueText.h"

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

bool takesIndex(const ParameterDescription& p) {
    return p.unit == kAudioUnitParameterUnit_Boolean || p.unit == kAudioUnitParameterUnit_Indexed;
}

// The number a value string stands for: "4:1" is 4, 45" is 45, "33.3\"" is 33.3; none for words.
std::optional<double> numberOfValueString(std::string_view s) {
    size_t end = 0;
    while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '.')) ++end;
    const std::string_view rest = s.substr(end);
    if (end == 0 || !(rest.empty() || rest == "\"" || rest == ":1")) return std::nullopt;
    return parseDecimal(s.substr(0, end));
}

// Splits "2.5 kHz" into 2.5 and "kHz"; none when the text does not start with a decimal number.
std::optional<std::pair<double, std::string_view>> leadingNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '.') ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // An exponent only when digits follow it, so "2e" is no number and "1e3" is 1000.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    const auto number = parseDecimal(text.substr(0, i));
    if (!number) return std::nullopt;
    return std::pair{*number, trimmed(text.substr(i))};
}

// The unit words a number of this row may carry, lower case.
std::vector<std::string> unitWords(const ParameterDescription& p) {
    std::vector<std::string> words;
    if (const std::string own = unitOf(p); !own.empty() && own != "choice" && own != "on/off")
        words.push_back(lowered(own));
    switch (p.unit) {
        case kAudioUnitParameterUnit_Degrees:
            words.insert(words.end(), {"degrees", "\u00b0"});
            break;
        case kAudioUnitParameterUnit_Seconds:
            words.push_back("sec");
            break;
        default:
            break;
    }
    return words;
}

// The number in the row's displayed units that text stands for: the number, its unit if any
// (any case), "k" as thousands ("2.5k", "1 kHz"). None when the text is not such a number.
std::optional<double> numberWithUnit(const ParameterDescription& p, std::string_view text) {
    const auto parsed = leadingNumber(text);
    if (!parsed) return std::nullopt;
    auto [number, rest] = *parsed;
    std::string unit = lowered(rest);
    const bool hertz = p.unit == kAudioUnitParameterUnit_Hertz;
    if (!unit.empty() && unit[0] == 'k' && (unit.size() == 1 || (hertz && lowered(trimmed(rest.substr(1))) == "hz"))) {
        number *= 1000;
        unit.clear();
    }
    if (unit.empty()) return number;
    for (const std::string& word : unitWords(p)) {
        std::string spaced;  // "dB/Oct" also as "dB / Oct"
        for (char c : unit)
            if (c != ' ') spaced += c;
        std::string wanted;
        for (char c : word)
            if (c != ' ') wanted += c;
        if (spaced == wanted) return number;
    }
    return std::nullopt;
}

// The number the row's own text at value stands for, in displayed units: the effect's text where
// it converts (a slider position shown in hertz), else the value itself.
double displayedNumber(const ParameterDescription& p, float value) {
    if (p.displayFromValue)
        if (const auto n = parseDecimal(trimmed(p.displayFromValue(value)))) return *n;
    return value;
}

// The row's text of a number in displayed units, never the word it may show at its minimum.
std::string numberText(const ParameterDescription& p, double number) {
    if (p.editorRow) {
        config::ConfigParameter plain = *p.editorRow;
        plain.substituteOffForMinimum = plain.showsNegativeInfinity = false;
        return manual::valueText(plain, number);
    }
    const std::string unit = unitOf(p), text = formatNumber(number);
    if (unit.empty()) return text;
    return unit == "%" || unit == "x" ? text + unit : text + " " + unit;
}

std::string_view leadingNumberText(std::string_view text) {
    const size_t space = text.find(' ');
    text = text.substr(0, space);
    while (!text.empty() && (text.back() == '%' || text.back() == 'x')) text.remove_suffix(1);
    return text;
}

// What a refused text should have been, in the row's own words.
std::string acceptedForms(const ParameterDescription& p) {
    if (isSwitch(p)) return "one of Off, On (also 0/1, no/yes, false/true)";
    if (!p.valueStrings.empty()) {
        std::string text = "one of " + valueListText(p);
        if (takesIndex(p))
            text += ", or its index from " + formatNumber(p.minValue) + " to " + formatNumber(p.maxValue);
        return text;
    }
    // A row that shows a word at its minimum ("Off") takes that word or a number of the range.
    std::string text = "a number from " + (p.editorRow ? numberText(p, displayedNumber(p, p.minValue)) + " to " +
                                                             numberText(p, displayedNumber(p, p.maxValue))
                                                       : rangeText(p));
    if (const std::string atMinimum = displayValue(p, p.minValue); !parseDecimal(leadingNumberText(atMinimum)))
        text = atMinimum + ", or " + text;
    const std::string unit = unitOf(p);
    if (!unit.empty()) text += ", with or without " + unit;
    return text;
}

std::string refusal(const ParameterDescription& p, std::string_view text) {
    return "bad value " + quote(text) + " for " + p.codename + ": expected " + acceptedForms(p);
}

std::string outOfRange(const ParameterDescription& p, std::string_view text) {
    return "value " + quote(text) + " for " + p.codename + " is out of range: expected " + acceptedForms(p);
}

// A number in displayed units (an index for rows of named values) as the Audio Unit value.
ParsedValue fromNumber(const ParameterDescription& p, double number, std::string_view text) {
    if (!std::isfinite(number)) return {0, outOfRange(p, text)};
    if (takesIndex(p) && number != std::trunc(number))
        return {0, "bad value " + quote(text) + " for " + p.codename + ": a whole number is expected for an index; " +
                       "expected " + acceptedForms(p)};
    const double value = p.valueFromDisplay ? static_cast<double>(p.valueFromDisplay(number)) : number;
    // Compare in single precision: the range bounds are floats and "0.1" must be accepted for a
    // minimum of 0.1f.
    const float asFloat = static_cast<float>(value);
    if (!std::isfinite(value)) return {0, outOfRange(p, text)};
    if (asFloat < p.minValue || asFloat > p.maxValue) {
        // An end of the range typed as --params shows it ("0.12x" for 0.125) is that end.
        if (p.valueStrings.empty())
            for (const float end : {p.minValue, p.maxValue})
                if (numberText(p, number) == numberText(p, displayedNumber(p, end))) return {end, ""};
        return {0, outOfRange(p, text)};
    }
    return {asFloat, ""};
}

}  // namespace

bool isNamedSwitch(const ParameterDescription& p) {
    return p.unit == kAudioUnitParameterUnit_Boolean && p.valueStrings.size() == 1;
}

bool isSwitch(const ParameterDescription& p) {
    if (p.minValue != 0 || p.maxValue != 1) return false;
    const bool offOn =
        p.valueStrings.size() == 2 && lowered(p.valueStrings[0]) == "off" && lowered(p.valueStrings[1]) == "on";
    if (p.unit == kAudioUnitParameterUnit_Boolean) return offOn || p.valueStrings.size() < 2;
    return p.unit == kAudioUnitParameterUnit_Indexed && offOn;
}

std::string valueListText(const ParameterDescription& p) {
    if (isSwitch(p)) return "Off, On";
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

std::string unitOf(const ParameterDescription& p) {
    if (isSwitch(p)) return "on/off";
    if (!p.valueStrings.empty()) return "choice";
    if (p.editorRow && !p.editorRow->unitSymbol.empty()) return p.editorRow->unitSymbol;
    if (p.unit == kAudioUnitParameterUnit_Pan && p.editorRow) return "%";  // the editor shows pan in percent
    if (p.unit == kAudioUnitParameterUnit_CustomUnit) return p.unitName;
    return unitText(p.unit);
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
    if (isSwitch(p)) return value != 0 ? "On" : "Off";  // the effect reads any non-zero value as on
    const double index = std::trunc(static_cast<double>(value) - p.minValue);
    if (!p.valueStrings.empty() && index >= 0 && index < static_cast<double>(p.valueStrings.size()))
        return p.valueStrings[static_cast<size_t>(index)];
    if (p.editorRow) return manual::valueText(*p.editorRow, displayedNumber(p, value));
    const std::string text = p.displayFromValue ? p.displayFromValue(value) : formatNumber(value);
    const std::string unit = unitOf(p);
    // A number gets its unit; a text of the effect's own ("Off") stands alone.
    if (unit.empty() || !parseDecimal(trimmed(text))) return text;
    return unit == "%" || unit == "x" ? text + unit : text + " " + unit;
}

std::string rangeText(const ParameterDescription& p) {
    return displayValue(p, p.minValue) + " to " + displayValue(p, p.maxValue);
}

ParsedValue parseParameterValue(const ParameterDescription& p, std::string_view rawText) {
    const std::string_view text = trimmed(rawText);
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
        return {p.minValue + static_cast<float>(*index), ""};
    }

    const std::string word = lowered(text);
    if (isSwitch(p) || (p.unit == kAudioUnitParameterUnit_Boolean && p.valueStrings.empty())) {
        if (word == "on" || word == "true" || word == "yes") return {p.maxValue, ""};
        if (word == "off" || word == "false" || word == "no") return {p.minValue, ""};
    }
    // The word the row shows at its minimum ("Off" for a gate, "-inf" for a level).
    if (!p.valueStrings.empty() || !takesIndex(p)) {
        const std::string atMinimum = lowered(displayValue(p, p.minValue));
        const bool infinite = atMinimum.starts_with("-\u221e");
        if ((word == "off" && atMinimum == "off") ||
            (infinite &&
             (word == "-inf" || word == "-\u221e" || word.starts_with("-inf ") || word.starts_with("-\u221e "))))
            return {p.minValue, ""};
    }

    // Rows whose values are numbers (ratios, speeds) read a number as that value first: "4" is 4:1.
    if (const auto number = leadingNumber(text); number && number->second.empty())
        for (size_t i = 0; i < p.valueStrings.size(); ++i)
            if (numberOfValueString(p.valueStrings[i]) == number->first)
                return {p.minValue + static_cast<float>(i), ""};

    const auto number = numberWithUnit(p, text);
    if (!number) return {0, refusal(p, rawText)};
    return fromNumber(p, *number, rawText);
}

ParsedValue presetParameterValue(const ParameterDescription& p, double value) {
    return fromNumber(p, value, formatNumber(value));
}

const ParameterDescription* findParameter(const std::vector<ParameterDescription>& params, std::string_view name) {
    const std::string wanted = lowered(name);
    for (const auto& p : params)
        if (lowered(p.codename) == wanted) return &p;
    return nullptr;
}

}  // namespace qsd::render
