#include "ValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/QSDValueFormat.h"

namespace qsd::manual {

std::vector<std::string> choiceTexts(const ConfigParameter& p) {
    const long count = std::lround(p.maxValue - p.minValue) + 1;
    if (p.stringValues.empty()) return {};
    if (p.unit == "Boolean" && static_cast<long>(p.stringValues.size()) < count) return {"Off", "On"};
    return p.stringValues;
}

namespace {

std::string formatted(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

std::string suffixFor(const ConfigParameter& p) {
    if (!p.unitSymbol.empty()) return p.unitSymbol;
    if (p.unit == "Percent" || p.unit == "Pan") return "%";
    if (p.unit == "Degrees") return "°";  // the editor's "dg", as a reader expects it
    if (p.unit == "Decibels") return "dB";
    if (p.unit == "Hertz") return "Hz";
    if (p.unit == "BPM") return "BPM";
    return "";
}

// Signs and multipliers sit on the number; units are a word apart.
std::string joined(const std::string& number, const std::string& suffix) {
    if (suffix.empty()) return number;
    if (suffix == "%" || suffix == "°" || suffix == "x") return number + suffix;
    return number + " " + suffix;
}

}  // namespace

std::string valueText(const ConfigParameter& p, double v) {
    if (v == 0) v = 0;  // never "-0.0"
    const std::vector<std::string> choices = choiceTexts(p);
    if (!choices.empty()) {
        double index = std::trunc(v) - p.minValue;
        index = std::clamp(index, 0.0, static_cast<double>(choices.size() - 1));
        return choices[static_cast<size_t>(index)];
    }
    if (v <= p.minValue) {
        if (p.showsNegativeInfinity) return joined("-∞", suffixFor(p));
        if (p.substituteOffForMinimum) return "Off";
    }
    if (p.unit == "Hertz" && p.logarithmic && v >= 1000)
        return joined(formatted(v < 10000 ? "%0.2f" : "%0.1f", v / 1000), "kHz");
    // What the editor shows for a format it refuses (the reader refuses such a configuration first).
    const std::string format = QSDIsSafeValueFormat(p.formatString) ? p.formatString : "%g";
    return joined(formatted(format.c_str(), v), suffixFor(p));
}

std::string rangeText(const ConfigParameter& p) {
    const std::vector<std::string> choices = choiceTexts(p);
    if (choices.empty()) return valueText(p, p.minValue) + " to " + valueText(p, p.maxValue);
    std::string text;
    for (const std::string& c : choices) text += (text.empty() ? "" : ", ") + c;
    return text;
}

std::string unitName(const ConfigParameter& p) {
    if (p.unit == "Boolean") return "switch";
    if (p.unit == "Indexed") return choiceTexts(p).size() == 2 ? "switch" : "choice";
    if (p.unit == "Percent") return "percent";
    if (p.unit == "Pan") return "percent, left to right";
    if (p.unit == "Degrees") return "degrees";
    if (p.unit == "Decibels") return "decibels";
    if (p.unit == "Hertz") return "hertz";
    if (p.unit == "BPM") return "beats per minute";
    if (p.unit == "Milliseconds") return "milliseconds";
    if (p.unit == "DecibelsPerOctave") return "decibels per octave";
    if (p.unit == "Note") return "note";
    if (p.unitSymbol == "x") return "times the normal time";
    return "number";
}

}  // namespace qsd::manual
