// The value semantics of QSDParameter: value text, steps, snapping, control position, cycling.
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>

#include "model/QSDParameter.h"
#include "drawing/QSDPluginLayout.h"

namespace {
// printf of one double, with "." as the decimal point whatever locale the host process has set (this
// thread formats in the C locale for the call).
std::string formatInCLocale(const char* format, double value) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    const locale_t previous = cLocale ? uselocale(cLocale) : (locale_t)0;
    char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof buffer, format, value);
#pragma GCC diagnostic pop
    if (previous) uselocale(previous);
    return buffer;
}

std::string formatValue(const std::optional<std::string>& format, float value) {
    // A format that is absent or not a single floating conversion falls back to %g (see QSDIsSafeValueFormat).
    const std::string& chosen = (format && QSDIsSafeValueFormat(*format)) ? *format : std::string("%g");
    return formatInCLocale(chosen.c_str(), (double)value);
}
}  // namespace

std::string QSDParameter::unitSuffixFromUnit(QSDParameterUnit unit) const {
    if (_unitSymbol) return *_unitSymbol;
    switch (unit) {
        case QSDParameterUnitPercent:
        case QSDParameterUnitPan:
            return "%";
        case QSDParameterUnitDegrees:
            return "dg";
        case QSDParameterUnitDecibels:
            return "dB";
        case QSDParameterUnitHertz:
            return "Hz";
        case QSDParameterUnitBPM:
            return "BPM";
        default:
            return "";
    }
}

void QSDParameter::valueString(std::string* text, std::string* suffix, float v) const {
    if (v == 0) v = +0.0f;  // never "-0.0"
    std::string t, s;
    if (_stringValues && !_stringValues->empty()) {
        const size_t n = _stringValues->size();
        float index = std::trunc(v) - _minValue;
        if (index >= (float)(n - 1)) index = (float)(n - 1);
        // Below the range (or NaN) shows the first name rather than reading before the list.
        const size_t i = (index >= 0) ? (size_t)index : 0;
        t = (*_stringValues)[i];
        if (_cueSymbols && _cueSymbols->size() == n) t = (*_cueSymbols)[i];
    } else if (_unit == QSDParameterUnitHertz && v >= 1000 && _logarithmic) {
        t = formatInCLocale(v < 10000 ? "%0.2f" : "%0.1f", (double)(v / 1000));
        s = "kHz";
    } else {
        t = formatValue(_formatString, v);
        s = unitSuffixFromUnit(_unit);
    }
    if (v <= _minValue) {
        if (_showsNegativeInfinity) {
            t = "-\u221E";
        } else if (_substituteOffForMinimum) {
            t = "Off";
            s.clear();
        }
    }
    if (text) *text = std::move(t);
    if (suffix) *suffix = std::move(s);
}

float QSDParameter::granularityValueForType(QSDGranularity g, float v) const {
    float step = g == QSDGranularityFine     ? _fineGranularity
                 : g == QSDGranularityCoarse ? _coarseGranularity
                                             : _granularity;
    if (_unit == QSDParameterUnitHertz && _logarithmic && v >= 1000) step = std::max(step, v < 10000 ? 10.0f : 100.0f);
    return step;
}

float QSDParameter::closestCoarseGranularityOptionToValue(float v, size_t* index) const {
    float best = 0, bestDistance = std::numeric_limits<float>::max();
    size_t bestIndex = 0;
    if (_coarseGranularityOptions)
        for (size_t i = 0; i < _coarseGranularityOptions->size(); ++i) {
            const float option = (*_coarseGranularityOptions)[i];
            if (std::fabs(option - v) < bestDistance) {
                bestDistance = std::fabs(option - v);
                best = option;
                bestIndex = i;
            }
        }
    if (index) *index = bestIndex;
    return best;
}

float QSDParameter::roundFloatValue(float v, QSDGranularity g) const {
    const float step = granularityValueForType(g, v);
    if (!(step > 0) || !std::isfinite(step)) return v;
    return std::round(v / step) * step;
}

float QSDParameter::normalizeFloatValue(float v, QSDGranularity g) const {
    // No control may hand the effect, the undo stack or a preset a value that is not a number:
    // infinities go to their end of the range, NaN to the minimum, and a range without width has
    // only its one value.
    if (std::isnan(v)) return _minValue;
    if (!(_maxValue > _minValue)) return _minValue;
    if (g == QSDGranularityCoarse && _coarseGranularityOptions) v = closestCoarseGranularityOptionToValue(v, nullptr);
    v = roundFloatValue(v, g);
    if (!(v >= _minValue)) v = _minValue;
    if (v > _maxValue) v = _maxValue;
    return v;
}

float QSDParameter::percentageFromFloatValue(float v) const {
    // Always a finite fraction: 0 for NaN, a range without width or a value at or below zero on a
    // logarithmic scale; infinities at their end.
    if (std::isnan(v) || !(_maxValue > _minValue)) return 0;
    if (std::isinf(v)) return v > 0 ? 1 : 0;
    if (_logarithmic && _minValue > 0) {
        if (!(v > 0)) return 0;
        return (std::log(v) - std::log(_minValue)) / (std::log(_maxValue) - std::log(_minValue));
    }
    return (v - _minValue) / (_maxValue - _minValue);
}

float QSDParameter::normalizedFloatValueFromPercent(float p, QSDGranularity g) const {
    const float v = (_logarithmic && _minValue > 0)
                        ? std::exp((std::log(_maxValue) - std::log(_minValue)) * p + std::log(_minValue))
                        : (_maxValue - _minValue) * p + _minValue;
    return normalizeFloatValue(v, g);
}

float QSDParameter::floatValueAfter(float v, bool forward) const {
    switch (_unit) {
        case QSDParameterUnitBoolean:
            return std::trunc(v) == 0 ? 1.0f : 0.0f;
        case QSDParameterUnitIndexed:
        case QSDParameterUnitPercent:
            if (forward) return v + _granularity > _maxValue ? _minValue : v + _granularity;
            return v - _granularity < _minValue ? _maxValue : v - _granularity;
        default:
            return v;
    }
}

NSRect QSDParameter::displacedRect() const {
    if (!_displacedFrame || _displacedFrame->size() < 4) return NSZeroRect;
    const auto& f = *_displacedFrame;
    return NSMakeRect(f[0], f[1], f[2], f[3]);
}

Ref<QSDPluginLayout> QSDParameter::layoutForFrame(NSRect frame) const {
    if (!_computedLayout) return nullptr;
    return QSDPluginLayout::layoutForLayoutBoundsCountConstraints(_computedLayout.get(), frame, 1, nullptr);
}

NSRectEdge QSDParameter::labelEdge() const {
    switch (_labelDisplay) {
        case QSDLabelDisplayBelow:
            return NSMinYEdge;
        case QSDLabelDisplayAbove:
            return NSMaxYEdge;
        case QSDLabelDisplayRight:
            return NSMaxXEdge;
        default:
            return NSMinXEdge;
    }
}
