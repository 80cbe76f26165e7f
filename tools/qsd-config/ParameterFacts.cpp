/*
 * Turns an effect's parameter table into two generated texts: a JSON object of per-row facts, and
 * lines of C++ initialisers, one per row. Both entry points first run checkDescription. It throws
 * FactsError for an unsound description, a unit with no editor name, or a mapped row whose mapping
 * strays from the logarithmic frequency scale, so no text is produced from such a table. Mapped
 * rows are written in hertz and other rows in their raw bounds, through the shared helpers text,
 * number and quoted.
 */
#include "ParameterFacts.h"

#include <QSDFrequencyMapping.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qsd::facts {
namespace {

// Copies a table string as UTF-8, and a null string gives an empty text. The buffer holds at most
// 1023 bytes plus the terminator, so a longer or unconvertible string throws rather than being cut
// short.
std::string text(CFStringRef string) {
    if (!string) return {};
    char buffer[1024];
    if (!CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8))
        throw FactsError("a text of the table is not UTF-8 or longer than 1023 bytes");
    return buffer;
}

// The shortest text that reads back as the same value.
template <class Real>
std::string number(Real value) {
    if (value == 0) return "0";  // no "-0"
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest form that parses back to the same
    // value, so 0.5f gives "0.5".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) throw FactsError("a number of the table cannot be written");
    return std::string(buffer, end);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Prefixes every row check's message with the row's name and id. Because the call never returns,
// unitName's switch cases can end on it.
struct RowError {
    const QSDParameterTableRow& row;
    [[noreturn]] void operator()(const std::string& what) const {
        throw FactsError("parameter " + text(row.name) + " (id " + std::to_string(row.id) + "): " + what);
    }
};

// The configuration's unit names, for the units its editor shows.
std::string unitName(const QSDParameterTableRow& row) {
    switch (row.unit) {
        case kAudioUnitParameterUnit_Generic:
            return "Generic";
        case kAudioUnitParameterUnit_Indexed:
            return "Indexed";
        case kAudioUnitParameterUnit_Boolean:
            return "Boolean";
        case kAudioUnitParameterUnit_Percent:
            return "Percent";
        case kAudioUnitParameterUnit_Hertz:
            return "Hertz";
        case kAudioUnitParameterUnit_MIDINoteNumber:
            return "Note";
        case kAudioUnitParameterUnit_Decibels:
            return "Decibels";
        case kAudioUnitParameterUnit_Degrees:
            return "Degrees";
        case kAudioUnitParameterUnit_Pan:
            return "Pan";
        case kAudioUnitParameterUnit_BPM:
            return "BPM";
        case kAudioUnitParameterUnit_Milliseconds:
            return "Milliseconds";
        case kAudioUnitParameterUnit_CustomUnit:
            if (text(row.unitName) == "dB/Oct") return "DecibelsPerOctave";
            RowError{row}("the custom unit \"" + text(row.unitName) + "\" has no name in the editor's configuration");
        default:
            RowError{row}("unit " + std::to_string(row.unit) + " has no name in the editor's configuration");
    }
}

// The host view shows a mapped row in hertz on the frequency sliders' scale between the row's
// bounds: the row's own mapping must be that scale, or the editor and the effect would disagree.
void checkLogarithmicScale(const QSDParameterTableRow& row) {
    const float lo = row.minValue, hi = row.maxValue;
    if (!(lo > 0 && hi > lo)) RowError{row}("a frequency row's bounds are not 0 < min < max");
    // Checks nine evenly spaced positions, both bounds included, within a relative tolerance of
    // 1e-4. For bounds 20 and 20000 the samples lie 2497.5 apart: 20, 2517.5, …, 20000.
    for (int k = 0; k <= 8; ++k) {
        const float position = lo + (hi - lo) * (float)k / 8;
        const float scale = QSDFrequencyScale{lo, hi}.toHertz(position);
        const float mapped = row.toPhysical(position);
        if (!(std::fabs(mapped - scale) <= 1e-4f * scale))
            RowError{row}("its mapping gives " + number(mapped) + " Hz at " + number(position) +
                          ", the editor's logarithmic scale " + number(scale) + " Hz");
    }
    if (std::fabs(row.physicalMin - lo) > 1e-4f * lo || std::fabs(row.physicalMax - hi) > 1e-4f * hi)
        RowError{row}("its physical range is not its bounds' frequencies");
}

// The default of a mapped row as its value text shows it: the table keeps the slider position
// that maps to a round frequency, and the editor shows that frequency.
double mappedDefault(const QSDParameterTableRow& row) {
    // Runs the default through the same display formatting the value text uses, then parses the
    // number back. The JSON therefore holds the frequency shown, not the stored slider position,
    // and strtod stops at the first character that is not part of the number.
    char buffer[64];
    formatParameterValue(displayForm(row, row.defaultValue), buffer, sizeof buffer);
    return std::strtod(buffer, nullptr);
}

void checkDescription(const QSDPluginDescription& description) {
    const std::string fault = descriptionFault(description);
    if (!fault.empty()) throw FactsError(std::string(description.codeName) + ": " + fault);
    for (const QSDParameterTableRow& row : description.parameters) {
        unitName(row);
        if (isMappedRow(row)) checkLogarithmicScale(row);
    }
}

}  // namespace

std::string configurationFacts(const QSDPluginDescription& description) {
    checkDescription(description);
    std::string out = "{\"code\": " + quoted(description.codeName) + ", \"parameters\": [";
    for (const QSDParameterTableRow& row : description.parameters) {
        const bool mapped = isMappedRow(row);
        // The separator depends on the id, so only a row with id 0 gets no leading comma, and each
        // row starts its own line.
        out += row.id ? ",\n  " : "\n  ";
        out += "{\"pid\": " + std::to_string(row.id) + ", \"codesafeName\": " + quoted(text(row.codename)) +
               ", \"name\": " + quoted(text(row.name)) + ", \"unit\": " + quoted(unitName(row));
        if (row.unit == kAudioUnitParameterUnit_CustomUnit) out += ", \"unitSymbol\": " + quoted(text(row.unitName));
        out += ", \"minValue\": " + number(mapped ? row.physicalMin : row.minValue);
        out += ", \"maxValue\": " + number(mapped ? row.physicalMax : row.maxValue);
        out += ", \"initialValue\": " + (mapped ? number(mappedDefault(row)) : number(row.defaultValue));
        if (mapped) out += ", \"logarithmic\": true";
        if (!row.valueStrings.empty()) {
            out += ", \"stringValues\": [";
            for (size_t i = 0; i < row.valueStrings.size(); ++i)
                out += (i ? ", " : "") + quoted(text(row.valueStrings[i]));
            out += "]";
        }
        out += "}";
    }
    return out + "\n]}\n";
}

std::string hostViewRows(const QSDPluginDescription& description) {
    checkDescription(description);
    // Makes a float a C++ literal. A text with a point or exponent gets an f suffix (0.5 becomes
    // 0.5f), while a whole number such as 20 stays an integer literal.
    auto literal = [](float value) {
        const std::string s = number(value);
        return s.find_first_of(".e") == std::string::npos ? s : s + "f";
    };
    std::string out;
    for (const QSDParameterTableRow& row : description.parameters) {
        std::string line = "{QSDValueConversion::";
        switch (row.coercion) {
            case QSDCoercion::kSwitch:
                line += "kBoolean, " + literal(row.minValue) + ", " + literal(row.maxValue);
                break;
            case QSDCoercion::kTruncate:
                line += "kWhole, " + literal(row.minValue) + ", " + literal(row.maxValue);
                break;
            // A kMapped row that isMappedRow rejects falls through to kNone with its raw bounds. A
            // mapped row gives its hertz range first and then its position bounds.
            case QSDCoercion::kMapped:
                if (isMappedRow(row)) {
                    line += "kLogFrequency, " + literal(row.physicalMin) + ", " + literal(row.physicalMax) + ", " +
                            literal(row.minValue) + ", " + literal(row.maxValue);
                    break;
                }
                [[fallthrough]];
            case QSDCoercion::kClamp:
                line += "kNone, " + literal(row.minValue) + ", " + literal(row.maxValue);
                break;
        }
        out += line + "},  // " + text(row.name) + "\n";
    }
    return out;
}

}  // namespace qsd::facts
