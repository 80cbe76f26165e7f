// What one plug-in brings to the shared effect class: its parameter table (one row per parameter with
// its coercion), value strings, clump names, and the switches that tell the six effects apart. Every
// part of the effect reads its parameters from this one table: the Audio Unit class (parameter info,
// value text, saved state), the processor's coercion and the engine configuration.
#pragma once
#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <span>
#include <string>
#include <vector>

#include "QSDProperties.h"

class QSDAbstractDSP;
struct QSDEngineConfig;

// How a host value becomes the value the processor works with. Value text and saved state use the
// same form without the clamp.
enum class QSDCoercion : UInt8 {
    kClamp,     // clamped to [minValue, maxValue]; a NaN becomes minValue
    kSwitch,    // 1 when non-zero (a NaN counts as non-zero), else 0 (Boolean rows)
    kTruncate,  // truncated toward zero, then clamped (Indexed rows and whole-number rows)
    kMapped,    // toPhysical (slider position to physical value), then clamped to [physicalMin, physicalMax]
};

struct QSDParameterTableRow {
    UInt32 id;             // the row's index in the table
    CFStringRef codename;  // key in saved state and the editor's configuration: the name without " ", "/", "-"
    CFStringRef name;      // display name
    AudioUnitParameterUnit unit;
    CFStringRef unitName = nullptr;  // kAudioUnitParameterUnit_CustomUnit rows only ("dB/Oct")
    float minValue;
    float maxValue;
    float defaultValue;                   // host value
    UInt32 clumpID = 0;                   // counts from 1; row 0 (the master switch) takes clumpNames.size() + 1
    AudioUnitParameterOptions flags = 0;  // added to the info: kAudioUnitParameterFlag_ValuesHaveStrings
    std::span<const CFStringRef> valueStrings = {};  // named values, index 0 first (Boolean and Indexed rows)
    QSDCoercion coercion = QSDCoercion::kClamp;
    // kMapped rows: display, save and parse in physical units.
    float (*toPhysical)(float position) = nullptr;
    float (*fromPhysical)(float physical) = nullptr;
    float physicalMin = 0;
    float physicalMax = 0;
    // Rows with value texts of their own ("Off" at one end): the value text of the coerced value,
    // and the reading of such a text back (false: not one of the row's texts, read as a number).
    void (*formatValue)(float value, char* buffer, size_t size) = nullptr;
    bool (*parseValue)(CFStringRef text, float* value) = nullptr;
};

struct QSDPluginDescription {
    const char* codeName;          // "PX9"
    const char* bundleIdentifier;  // "org.qsd.effects.qsd-Pexmoor"
    const char* viewFactoryClass;  // "QSDPX9_CocoaViewFactory", a resource of the bundle
    QSDAbstractDSP* (*makeProcessor)();
    std::span<const QSDParameterTableRow> parameters;  // row i has id i; row 0 is "Master On/Off"
    std::span<const CFStringRef> clumpNames;           // clump ids 1 .. size
    std::span<const AUChannelInfo> channels;           // accepted (input, output) pairs
    int hqParameter = -1;             // the HQ Mode row, forwarded to the engine at once; -1: plain engine
    double hqFactorFourUpTo = 96000;  // HQ factor 4 up to this host rate, 2 above
    bool metered = false;             // publishes kQSDProperty_MeteringResult
    bool transportQuery = false;      // asks the host's transport state before every render

    UInt32 parameterCount() const { return UInt32(parameters.size()); }
    UInt32 masterClumpID() const { return UInt32(clumpNames.size()) + 1; }
};

namespace qsd {
inline bool isMappedRow(const QSDParameterTableRow& row) {
    return row.coercion == QSDCoercion::kMapped && row.toPhysical && row.fromPhysical;
}
// The host value in the form shown and saved: the row's coercion without the clamp.
float displayForm(const QSDParameterTableRow& row, float value);
// Inverse of displayForm for mapped rows; the others pass unchanged.
float storedForm(const QSDParameterTableRow& row, float value);
// The row's coercion with its clamp: what the processor stores and the value text shows.
float coerce(const QSDParameterTableRow& row, float value);
// coerce for row `id` of a table; 0 for an id past its end. Processors answer
// coerceParameterValue with this.
float coerceParameter(std::span<const QSDParameterTableRow> rows, UInt32 id, float value);
// The value strings of every Off/On row.
extern const CFStringRef kOffOnStrings[2];
// The channel pairs of an effect that takes mono and stereo: 1 in 1 out, 1 in 2 out, 2 in 2 out.
inline constexpr AUChannelInfo kMonoAndStereoChannels[] = {{1, 1}, {1, 2}, {2, 2}};
// Row 0 of every table: "Master On/Off", a Boolean switch, on by default (the effect class gives it
// the clump after the last).
QSDParameterTableRow masterOnOffRow();
// An Off/On choice: an Indexed row over 0..1 named "Off" and "On", truncated.
QSDParameterTableRow offOnRow(UInt32 id, CFStringRef codename, CFStringRef name, float defaultValue, UInt32 clumpID);
// "HQ Mode": an Off/On row, off by default.
QSDParameterTableRow hqModeRow(UInt32 id, UInt32 clumpID);
// Every row's default host value, in id order (a render at the table's defaults).
inline std::vector<float> defaultValues(std::span<const QSDParameterTableRow> rows) {
    std::vector<float> values;
    values.reserve(rows.size());
    for (const QSDParameterTableRow& row : rows) values.push_back(row.defaultValue);
    return values;
}
// Text of a value with significant decimals: p = max(4 - floor(log10|v|), 0) decimals.
void formatParameterValue(float value, char* buffer, size_t size);
// The codename of a display name: every space, "/" and "-" removed.
CFStringRef copyCodename(CFStringRef displayName);
// The first fault of a description ("" when sound): row ids out of order, a codename that is not
// the name's, row 0 not the master switch, a Boolean row not switched or an Indexed row not
// truncated, a default outside the range, value strings not covering the range (a switch may carry
// one, its own name), an unknown clump, a mapped row without its conversions, an HQ row that does
// not exist, no channel pair.
std::string descriptionFault(const QSDPluginDescription& description);
// The engine configuration of a plug-in (HQ build, HQ row, factor rule, processor); the caller adds
// its latency callback.
QSDEngineConfig engineConfig(const QSDPluginDescription& description);
}  // namespace qsd
