// QSDParameter: the editor's description of one plug-in parameter (identity, range, default, step
// sizes, unit, texts, control, placement, side-effect rules), read from one element of a clump's
// "parameters". Keys that no operation uses stay reachable through dictionary().
//
// The value semantics shared by every value control (value text, steps and snapping, control
// position, cycling) are the Normalization operations at the end; they are pure functions of the
// record and their arguments, in single precision.
//
// Threads: main thread; immutable once loaded.
#pragma once
#include <Foundation/NSGeometry.h>

#include "model/QSDClump.h"
#include "model/QSDConfigReading.h"
#include "model/QSDValueFormat.h"
#include "drawing/QSDPluginLayout.h"

class QSDClump;

enum QSDParameterUnit : int32_t {
    QSDParameterUnitIndexed,
    QSDParameterUnitPercent,
    QSDParameterUnitBoolean,
    QSDParameterUnitDegrees,
    QSDParameterUnitDecibels,
    QSDParameterUnitHertz,
    QSDParameterUnitBPM,
    QSDParameterUnitPan,
    QSDParameterUnitMilliseconds,
    QSDParameterUnitGeneric,
    QSDParameterUnitNote,
    QSDParameterUnitDecibelsPerOctave,
};
enum QSDControlType : int32_t {
    QSDControlTypeSlider,
    QSDControlTypeBoolean,
    QSDControlTypeCycle,
    QSDControlTypeNumber,
    QSDControlTypeToggle,
    QSDControlTypeNoteSlider,
    QSDControlTypePreset,
};
enum QSDControlStyle : int32_t {
    QSDControlStyleDefault,
    QSDControlStylePilled,
    QSDControlStyleFilled,
    QSDControlStyleShadowed
};
enum QSDParameterScope : int32_t { QSDParameterScopeSelf, QSDParameterScopeGlobal, QSDParameterScopeClump };
enum QSDLabelDisplay : int32_t {
    QSDLabelDisplayBelow,
    QSDLabelDisplayAbove,
    QSDLabelDisplayLeft,
    QSDLabelDisplayRight,
    QSDLabelDisplayHidden
};
enum QSDCueSymbolDisplay : int32_t {
    QSDCueSymbolDisplayBelow,
    QSDCueSymbolDisplayAbove,
    QSDCueSymbolDisplayHidden,
    QSDCueSymbolDisplayInline
};
// 0 normal, 1 fine (Command), 2 coarse (Shift).
enum QSDGranularity : int32_t { QSDGranularityNormal = 0, QSDGranularityFine = 1, QSDGranularityCoarse = 2 };

// The member names of QSDParameterUnit in order ("Percent" is the fallback).
extern const std::initializer_list<const char*> kQSDParameterUnitNames;

class QSDParameter : public NSObject {
public:
    // An absent dictionary gives a record whose every field is absent.
    explicit QSDParameter(const NSDictionary* dictionary);

    int64_t pid() const { return _pid; }
    int64_t indexInClump() const { return _indexInClump; }
    const std::optional<std::string>& name() const { return _name; }
    const std::optional<std::string>& codesafeName() const { return _codesafeName; }
    const std::optional<std::string>& label() const { return _label; }
    const std::optional<std::string>& minimalName() const { return _minimalName; }
    QSDParameterUnit unit() const { return _unit; }
    const std::optional<std::string>& unitSymbol() const { return _unitSymbol; }
    bool logarithmic() const { return _logarithmic; }
    float minValue() const { return _minValue; }
    float maxValue() const { return _maxValue; }
    float initialValue() const { return _initialValue; }
    bool presetWildcard() const { return _presetWildcard; }
    float granularity() const { return _granularity; }
    float fineGranularity() const { return _fineGranularity; }
    float coarseGranularity() const { return _coarseGranularity; }
    const std::optional<std::vector<float>>& coarseGranularityOptions() const { return _coarseGranularityOptions; }
    QSDControlType controlType() const { return _controlType; }
    float controlScale() const { return _controlScale; }
    QSDControlStyle controlStyle() const { return _controlStyle; }
    QSDParameterScope scope() const { return _scope; }
    QSDLabelDisplay labelDisplay() const { return _labelDisplay; }
    const std::optional<std::vector<float>>& displacedFrame() const { return _displacedFrame; }
    NSDictionary* computedLayout() const { return _computedLayout.get(); }
    const std::optional<std::vector<float>>& border() const { return _border; }
    const std::optional<std::vector<std::string>>& stringValues() const { return _stringValues; }
    const std::optional<std::string>& formatString() const { return _formatString; }
    const std::optional<std::vector<float>>& tickmarks() const { return _tickmarks; }
    const std::optional<std::vector<float>>& minorTickmarks() const { return _minorTickmarks; }
    const std::optional<std::vector<std::string>>& cueSymbols() const { return _cueSymbols; }
    NSArray* cueSymbolPositions() const { return _cueSymbolPositions.get(); }
    QSDCueSymbolDisplay cueSymbolDisplay() const { return _cueSymbolDisplay; }
    bool horizontal() const { return _horizontal; }
    bool showsNegativeInfinity() const { return _showsNegativeInfinity; }
    bool substituteOffForMinimum() const { return _substituteOffForMinimum; }
    // The record's own "color", else the plug-in's colour that the loader gives it.
    QSDConfigColour color() const { return _color; }
    bool hasOwnColor() const { return _hasOwnColor; }
    NSArray* channelLayoutRules() const { return _channelLayoutRules.get(); }
    NSArray* highlights() const { return _highlights.get(); }
    NSArray* dims() const { return _dims.get(); }
    NSArray* disables() const { return _disables.get(); }
    NSArray* hides() const { return _hides.get(); }
    const NSDictionary* dictionary() const { return _dictionary.get(); }

    // Weak back-link to the owning clump; only the loader sets it.
    QSDClump* clump() const { return _clump.get(); }
    void setClump(QSDClump* clump) { _clump = clump; }
    // Only the loader: the colour of a record that names none.
    void takeColorIfNoneGiven(QSDConfigColour color) {
        if (!_hasOwnColor) _color = color;
    }

    // Normalization.
    // The value's text and, when asked for, its unit suffix.
    void valueString(std::string* text, std::string* suffix, float value) const;
    std::string unitSuffixFromUnit(QSDParameterUnit unit) const;
    float granularityValueForType(QSDGranularity granularity, float value) const;
    float closestCoarseGranularityOptionToValue(float value, size_t* index) const;
    // A step that is not above zero leaves the value as it is (instead of dividing by zero).
    float roundFloatValue(float value, QSDGranularity granularity) const;
    float normalizeFloatValue(float value, QSDGranularity granularity) const;
    float percentageFromFloatValue(float value) const;
    float normalizedFloatValueFromPercent(float percent, QSDGranularity granularity) const;
    float floatValueAfter(float value, bool cyclingForward) const;
    float valueRange() const { return _maxValue - _minValue; }
    NSRect displacedRect() const;
    Ref<QSDPluginLayout> layoutForFrame(NSRect frame) const;
    NSRectEdge labelEdge() const;

private:
    Ref<NSDictionary> _dictionary;
    int64_t _pid, _indexInClump;
    std::optional<std::string> _name, _codesafeName, _label, _minimalName;
    QSDParameterUnit _unit;
    std::optional<std::string> _unitSymbol;
    bool _logarithmic;
    float _minValue, _maxValue, _initialValue;
    bool _presetWildcard;
    float _granularity, _fineGranularity, _coarseGranularity;
    std::optional<std::vector<float>> _coarseGranularityOptions;
    QSDControlType _controlType;
    float _controlScale;
    QSDControlStyle _controlStyle;
    QSDParameterScope _scope;
    QSDLabelDisplay _labelDisplay;
    std::optional<std::vector<float>> _displacedFrame;
    Ref<NSDictionary> _computedLayout;
    std::optional<std::vector<float>> _border;
    std::optional<std::vector<std::string>> _stringValues;
    std::optional<std::string> _formatString;
    std::optional<std::vector<float>> _tickmarks, _minorTickmarks;
    std::optional<std::vector<std::string>> _cueSymbols;
    Ref<NSArray> _cueSymbolPositions;
    QSDCueSymbolDisplay _cueSymbolDisplay;
    bool _horizontal, _showsNegativeInfinity, _substituteOffForMinimum;
    QSDConfigColour _color;
    bool _hasOwnColor;
    Ref<NSArray> _channelLayoutRules, _highlights, _dims, _disables, _hides;
    Weak<QSDClump> _clump;
};
