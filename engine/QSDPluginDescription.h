// What one plug-in brings to the shared effect skeleton: its parameter table with value strings and
// per-row conversions, clump names, and the switches that tell the six effects apart.
#pragma once
#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>

#include "QSDProperties.h"

class QSDAbstractDSP;

struct QSDParameterTableRow {
    CFStringRef name;  // display name; the codename is this with every space, "/" and "-" removed
    AudioUnitParameterUnit unit;
    float minValue;
    float maxValue;
    float defaultValue;
    UInt32 clumpID;  // counts from 1; row 0 (the master switch) uses the description's masterClumpID
    const CFStringRef* valueStrings = nullptr;  // named values, index 0 first (Boolean and Indexed rows)
    UInt32 valueStringCount = 0;
    bool truncated = false;  // shown and saved truncated toward zero (besides every Indexed row)
    // Rows whose slider position maps to a physical value: display, save and parse in physical units.
    float (*toPhysical)(float position) = nullptr;
    float (*fromPhysical)(float physical) = nullptr;
    float physicalMin = 0;
    float physicalMax = 0;
};

struct QSDPluginDescription {
    const char* codeName;       // "PX9"
    UInt32 parameterCount;      // N
    const QSDParameterTableRow* rows;
    UInt32 masterClumpID;       // clump id of row 0: the number of named clumps plus one
    const CFStringRef* clumpNames;  // clump ids 1 .. clumpCount
    UInt32 clumpCount;
    int hqParameter;            // -1: the plain engine build
    double hqFactorFourUpTo;    // HQ factor 4 up to this host rate, 2 above
    const AUChannelInfo* channels;
    UInt32 channelCount;
    bool metered;               // publishes kQSDProperty_MeteringResult
    bool transportQuery;        // asks the host's transport state before every render
    const char* bundleIdentifier;
    const char* viewFactoryClass;
    QSDAbstractDSP* (*makeProcessor)();
    // Rows with value strings also carry kAudioUnitParameterFlag_ValuesHaveStrings (PX9's do not:
    // hosts show its numbers through the value-text property instead).
    bool flagValueStrings = true;
};

// Per-row forms shared by value text, saved state and coercion.
namespace qsd {
inline bool isMappedRow(const QSDParameterTableRow& row) { return row.toPhysical && row.fromPhysical; }
// The stored (slider) value in the form shown and saved: Boolean rows 0 or 1, Indexed and truncated
// rows truncated toward zero, mapped rows as their physical value.
float displayForm(const QSDParameterTableRow& row, float value);
// Inverse of displayForm for mapped rows; the others pass unchanged.
float storedForm(const QSDParameterTableRow& row, float value);
// Text of a value with significant decimals: p = max(4 - floor(log10|v|), 0) decimals.
void formatParameterValue(float value, char* buffer, size_t size);
// The codename of a display name: every space, "/" and "-" removed.
CFStringRef copyCodename(CFStringRef displayName);
}  // namespace qsd
