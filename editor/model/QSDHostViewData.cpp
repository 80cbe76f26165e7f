/*
 * Converts one parameter's value between the effect's form and the editor's form. The conversion
 * kind and the clamp range come from the entry at that id in parameters. An id outside the table
 * passes the value through unchanged in either direction.
 */
#include "model/QSDHostViewData.h"

#include <cmath>
#include <cstring>

float QSDHostViewData::editorValue(int id, float v) const {
    if (id < 0 || id >= parameterCount()) return v;
    const QSDHostViewParameter& p = parameters[(size_t)id];
    float e = v;
    switch (p.kind) {
        case QSDValueConversion::kBoolean:
            e = (v != 0) ? 1.0f : 0.0f;
            break;
        case QSDValueConversion::kWhole:
            e = std::trunc(v);
            break;
        case QSDValueConversion::kLogFrequency:
            // Maps the linear position v in [lo, hi] to hertz on a logarithmic scale. With lo 20
            // and hi 20000, the midpoint v = 10010 gives exp(ln 20 + ln 1000 · 0.5) ≈ 632.5 Hz.
            e = std::exp(std::log(p.lo) + std::log(p.hi / p.lo) * (v - p.lo) / (p.hi - p.lo));
            break;
        case QSDValueConversion::kNone:
            break;
    }
    // Raised first, then lowered: a NaN ends at the minimum.
    if (!(e >= p.min)) e = p.min;
    if (e > p.max) e = p.max;
    return e;
}

float QSDHostViewData::effectValue(int id, float e) const {
    if (id < 0 || id >= parameterCount()) return e;
    const QSDHostViewParameter& p = parameters[(size_t)id];
    if (p.kind != QSDValueConversion::kLogFrequency) return e;
    // This is the inverse of the logarithmic mapping above. With lo 20 and hi 20000, 632.5 Hz
    // returns about 10010.
    return std::log(e / p.lo) / std::log(p.hi / p.lo) * (p.hi - p.lo) + p.lo;
}
