/*
 * Holds the rules every parameter table and plugin description must satisfy, and the value
 * handling built on them. coerce brings a host value into a row's legal form: displayForm applies
 * the row's coercion, then the value is clamped to the stored or physical range. descriptionFault
 * checks a whole description row by row through rowFault and answers the first broken rule as
 * text, or an empty string. The factory rows at the end produce the shared Master, off/on and HQ
 * rows that pass those checks.
 */
#include "QSDPluginDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QSDPublicDSP.h"

namespace qsd {

float displayForm(const QSDParameterTableRow& row, float value) {
    switch (row.coercion) {
        case QSDCoercion::kSwitch:
            // Any nonzero input, NaN included, becomes 1.
            return value != 0 ? 1.0f : 0.0f;
        case QSDCoercion::kTruncate:
            // Truncates toward zero: 2.9 gives 2, -1.7 gives -1.
            return std::trunc(value);
        case QSDCoercion::kMapped:
            return isMappedRow(row) ? row.toPhysical(value) : value;
        case QSDCoercion::kClamp:
            break;
    }
    return value;
}

float storedForm(const QSDParameterTableRow& row, float value) {
    return isMappedRow(row) ? row.fromPhysical(value) : value;
}

float coerce(const QSDParameterTableRow& row, float value) {
    // Mapped rows are clamped in physical units, since displayForm has already converted the value
    // to them.
    const float lo = isMappedRow(row) ? row.physicalMin : row.minValue;
    const float hi = isMappedRow(row) ? row.physicalMax : row.maxValue;
    value = displayForm(row, value);
    // NaN can only reach here from clamp-coerced or unmapped rows, and becomes the low bound.
    // Example: an indexed row from 0 to 3 given 5.8 truncates to 5, then clamps to 3.
    return std::isnan(value) ? lo : std::clamp(value, lo, hi);
}

float coerceParameter(std::span<const QSDParameterTableRow> rows, UInt32 id, float value) {
    // Rows are indexed by id, which rowFault requires to equal the row's position. An unknown id
    // answers 0.
    return id < rows.size() ? coerce(rows[id], value) : 0.0f;
}

void formatParameterValue(float value, char* buffer, size_t size) {
    const double magnitude = std::fabs(double(value));
    int decimals = 0;
    // From the magnitude, so that negative values keep their decimals (-0.4 shows -0.40000).
    if (magnitude > 0 && std::isfinite(magnitude)) decimals = std::max(4 - int(std::floor(std::log10(magnitude))), 0);
    // -0.0 compares equal to 0, and the assignment replaces it with +0.0.
    if (value == 0) value = 0;  // no "-0"
    std::snprintf(buffer, size, "%.*f", decimals, double(value));
}

CFStringRef copyCodename(CFStringRef displayName) {
    char name[256] = {0};
    // Names needing more than 255 UTF-8 bytes do not fit the buffer, and fail, answering null.
    if (!displayName || !CFStringGetCString(displayName, name, sizeof name, kCFStringEncodingUTF8)) return nullptr;
    std::string codename;
    for (const char* p = name; *p; ++p)
        if (*p != ' ' && *p != '/' && *p != '-') codename += *p;
    return CFStringCreateWithCString(kCFAllocatorDefault, codename.c_str(), kCFStringEncodingUTF8);
}

namespace {
bool sameText(CFStringRef a, CFStringRef b) { return a && b && CFStringCompare(a, b, 0) == kCFCompareEqualTo; }

std::string rowFault(const QSDParameterTableRow& row, UInt32 index, size_t clumps) {
    // Checks run in order and the first broken rule is answered; an empty string means the row
    // passes.
    if (row.id != index) return "its id is " + std::to_string(row.id);
    if (!row.name || !row.codename) return "it has no name or codename";
    CFStringRef derived = copyCodename(row.name);
    const bool codenameMatches = sameText(derived, row.codename);
    if (derived) CFRelease(derived);
    if (!codenameMatches) return "its codename is not its name without spaces, \"/\" and \"-\"";
    if (!(row.minValue < row.maxValue)) return "its range is empty";
    if (!(row.defaultValue >= row.minValue && row.defaultValue <= row.maxValue))
        return "its default is outside its range";
    if ((row.unit == kAudioUnitParameterUnit_Boolean) != (row.coercion == QSDCoercion::kSwitch))
        return "Boolean rows, and only they, are switched";
    if (row.unit == kAudioUnitParameterUnit_Indexed && row.coercion != QSDCoercion::kTruncate)
        return "an Indexed row is truncated";
    if (row.coercion == QSDCoercion::kMapped && !isMappedRow(row)) return "a mapped row needs both conversions";
    // A switch may instead carry one string, its own name (a toggle's label).
    const bool namedSwitch = row.coercion == QSDCoercion::kSwitch && row.valueStrings.size() == 1;
    // A listed row needs one string per whole value: a 0 to 1 row needs 2, a 0 to 4 row needs 5.
    if (!row.valueStrings.empty() && !namedSwitch && float(row.valueStrings.size()) != row.maxValue - row.minValue + 1)
        return "its value strings do not name every whole value of its range";
    if ((row.unit == kAudioUnitParameterUnit_CustomUnit) != (row.unitName != nullptr))
        return "a custom unit needs its name, and only a custom unit has one";
    if (index == 0) {
        CFStringRef master = CFStringCreateWithCString(kCFAllocatorDefault, "Master On/Off", kCFStringEncodingUTF8);
        const bool isMaster = sameText(master, row.name);
        CFRelease(master);
        if (!isMaster || row.unit != kAudioUnitParameterUnit_Boolean || row.defaultValue != 1 || row.clumpID != 0)
            return "row 0 is \"Master On/Off\", Boolean, default 1, clump 0 (it takes the clump after the named ones)";
    } else if (row.clumpID < 1 || row.clumpID > clumps) {
        return "its clump has no name";
    }
    return {};
}
}  // namespace

std::string descriptionFault(const QSDPluginDescription& d) {
    const std::string code = d.codeName ? d.codeName : "?";
    if (!d.codeName || !d.bundleIdentifier || !d.viewFactoryClass || !d.makeProcessor)
        return code + ": code name, bundle identifier, view factory class and processor are required";
    if (d.parameters.empty()) return code + ": no parameters";
    for (UInt32 i = 0; i < d.parameterCount(); ++i) {
        const std::string fault = rowFault(d.parameters[i], i, d.clumpNames.size());
        if (!fault.empty()) return code + " row " + std::to_string(i) + ": " + fault;
    }
    // -1 means the description has no HQ row; anything below that, or past the last row, is
    // rejected.
    if (d.hqParameter >= int(d.parameterCount()) || d.hqParameter < -1) return code + ": the HQ row does not exist";
    if (d.channels.empty()) return code + ": no channel pair";
    return {};
}

QSDEngineConfig engineConfig(const QSDPluginDescription& d) {
    QSDEngineConfig config;
    config.hq = d.hqParameter >= 0;
    // With no HQ row, the parameter index is 0 and is only meaningful together with hq.
    config.hqParameter = d.hqParameter >= 0 ? UInt32(d.hqParameter) : 0;
    config.hqFactorFourUpTo = d.hqFactorFourUpTo;
    config.makeProcessor = d.makeProcessor;
    return config;
}

}  // namespace qsd

namespace qsd {
// Two strings for a 0 to 1 range, naming both whole values as rowFault requires.
const CFStringRef kOffOnStrings[2] = {CFSTR("Off"), CFSTR("On")};

QSDParameterTableRow masterOnOffRow() {
    return {.id = 0,
            .codename = CFSTR("MasterOnOff"),
            .name = CFSTR("Master On/Off"),
            .unit = kAudioUnitParameterUnit_Boolean,
            .minValue = 0,
            .maxValue = 1,
            .defaultValue = 1,
            .valueStrings = kOffOnStrings,
            .coercion = QSDCoercion::kSwitch};
}

// Indexed with truncation, as rowFault requires of an Indexed row; Boolean is kept for switched
// rows only.
QSDParameterTableRow offOnRow(UInt32 id, CFStringRef codename, CFStringRef name, float defaultValue, UInt32 clumpID) {
    return {.id = id,
            .codename = codename,
            .name = name,
            .unit = kAudioUnitParameterUnit_Indexed,
            .minValue = 0,
            .maxValue = 1,
            .defaultValue = defaultValue,
            .clumpID = clumpID,
            .valueStrings = kOffOnStrings,
            .coercion = QSDCoercion::kTruncate};
}

QSDParameterTableRow hqModeRow(UInt32 id, UInt32 clumpID) {
    return offOnRow(id, CFSTR("HQMode"), CFSTR("HQ Mode"), 0, clumpID);
}
}  // namespace qsd
