// What differs between the six editors' host views: the fixed frame, the parameter count, the
// sketch and meter, and per parameter id the conversion between the effect's value and the
// editor's value together with the editor's clamp range.
//
// Some effects publish a frequency as a linear slider position between the row's bounds; the
// editor shows and edits it in hertz on a logarithmic scale (kind L). Switches reach the editor as
// 0 or 1 (B), indexed choices as whole numbers (U).
//
// Threads: any (constant tables and pure functions).
#pragma once
#include <cstdint>
#include <span>

enum class QSDValueConversion : uint8_t {
    kNone,          // unchanged both ways
    kBoolean,       // 1 when the effect value is not 0 (NaN included), else 0
    kWhole,         // truncated toward zero
    kLogFrequency,  // linear position between lo and hi <-> hertz between lo and hi
};

struct QSDHostViewParameter {
    QSDValueConversion kind;
    float min, max;        // the editor's clamp range
    float lo = 0, hi = 0;  // the frequency interval of kLogFrequency
};

struct QSDHostViewData {
    const char* code;         // the effect's code name
    const char* viewClass;    // "QSD<code>_CocoaView"
    float width, height;      // the fixed frame in points, whatever the host asks for
    const char* sketchClass;  // null for none
    bool hasMeteringHook;
    std::span<const QSDHostViewParameter> parameters;

    int parameterCount() const { return (int)parameters.size(); }
    // The effect's value as the editor shows it: converted, then clamped to the id's range.
    float editorValue(int id, float effectValue) const;
    // The editor's value as the effect takes it: only frequencies change, nothing is clamped.
    float effectValue(int id, float editorValue) const;
};
