/*
 * Builds a QSDParameter from one parameter dictionary and defines the table of unit names. The
 * constructor reads every field through the shared configuration readers. The unit alone uses its
 * own lookup, so that unrecognised text falls back to Percent. The colour is read twice: once as a
 * value, and once to record whether the record names one, which takeColorIfNoneGiven checks later.
 * The back-link to the clump is left unset here.
 */
#include "model/QSDParameter.h"

#include "model/QSDClump.h"

// The order must match QSDParameterUnit, because readUnit casts a position in this list straight
// to that enum.
const std::initializer_list<const char*> kQSDParameterUnitNames = {
    "Indexed", "Percent", "Boolean",      "Degrees", "Decibels", "Hertz",
    "BPM",     "Pan",     "Milliseconds", "Generic", "Note",     "DecibelsPerOctave"};

namespace {
QSDParameterUnit readUnit(const NSDictionary* dictionary) {
    // Unlike the other enumerations, an unknown unit falls back to "Percent", not to member 0.
    const auto text = dictionary ? dynamic_cast<const NSString*>(dictionary->objectForKey("unit")) : nullptr;
    // An absent or non-string unit also gives Percent. For example, "Hertz" gives 5, while "hertz"
    // gives Percent.
    if (!text) return QSDParameterUnitPercent;
    int32_t index = 0;
    for (const char* member : kQSDParameterUnitNames) {
        // Casting the position is valid only while this list and the enum agree in order and
        // count.
        if (text->string() == member) return (QSDParameterUnit)index;
        ++index;
    }
    return QSDParameterUnitPercent;
}
}  // namespace

// Each enumerated cast relies on its member list matching its enum's order; for example,
// controlType "Cycle" sits at position 2 and becomes QSDControlTypeCycle. Unknown text gives
// member 0: Slider, Default, self, below or below. _hasOwnColor is true whenever "color" is a
// non-empty string, even one with no hexadecimal digits, which parses to black.
QSDParameter::QSDParameter(const NSDictionary* d)
    : _dictionary(const_cast<NSDictionary*>(d)),
      _pid(QSDReadInteger(d, "pid")),
      _indexInClump(QSDReadInteger(d, "indexInClump")),
      _name(QSDFetchString(d, "name")),
      _codesafeName(QSDFetchString(d, "codesafeName")),
      _label(QSDFetchString(d, "label")),
      _minimalName(QSDFetchString(d, "minimalName")),
      _unit(readUnit(d)),
      _unitSymbol(QSDFetchString(d, "unitSymbol")),
      _logarithmic(QSDReadFlag(d, "logarithmic")),
      _minValue(QSDReadReal(d, "minValue")),
      _maxValue(QSDReadReal(d, "maxValue")),
      _initialValue(QSDReadReal(d, "initialValue")),
      _presetWildcard(QSDReadFlag(d, "presetWildcard")),
      _granularity(QSDReadReal(d, "granularity")),
      _fineGranularity(QSDReadReal(d, "fineGranularity")),
      _coarseGranularity(QSDReadReal(d, "coarseGranularity")),
      _coarseGranularityOptions(QSDFetchNumbers(d, "coarseGranularityOptions")),
      _controlType((QSDControlType)QSDReadEnumerated(
          d, "controlType", {"Slider", "Boolean", "Cycle", "Number", "Toggle", "NoteSlider", "Preset"})),
      _controlScale(QSDReadReal(d, "controlScale")),
      _controlStyle((QSDControlStyle)QSDReadEnumerated(d, "controlStyle", {"Default", "Pilled", "Filled", "Shadowed"})),
      _scope((QSDParameterScope)QSDReadEnumerated(d, "scope", {"self", "global", "clump"})),
      _labelDisplay(
          (QSDLabelDisplay)QSDReadEnumerated(d, "labelDisplay", {"below", "above", "left", "right", "hidden"})),
      _displacedFrame(QSDFetchNumbers(d, "displacedFrame")),
      _computedLayout(QSDFetchDictionary(d, "computedLayout")),
      _border(QSDFetchNumbers(d, "border")),
      _stringValues(QSDFetchStrings(d, "stringValues")),
      _formatString(QSDFetchString(d, "formatString")),
      _tickmarks(QSDFetchNumbers(d, "tickmarks")),
      _minorTickmarks(QSDFetchNumbers(d, "minorTickmarks")),
      _cueSymbols(QSDFetchStrings(d, "cueSymbols")),
      _cueSymbolPositions(QSDFetchArray(d, "cueSymbolPositions")),
      _cueSymbolDisplay(
          (QSDCueSymbolDisplay)QSDReadEnumerated(d, "cueSymbolDisplay", {"below", "above", "hidden", "inline"})),
      _horizontal(QSDReadFlag(d, "horizontal")),
      _showsNegativeInfinity(QSDReadFlag(d, "showsNegativeInfinity")),
      _substituteOffForMinimum(QSDReadFlag(d, "substituteOffForMinimum")),
      _color(QSDFetchColour(d, "color")),
      _hasOwnColor(QSDFetchString(d, "color").has_value()),
      _channelLayoutRules(QSDFetchArray(d, "channelLayoutRules")),
      _highlights(QSDFetchArray(d, "highlights")),
      _dims(QSDFetchArray(d, "dims")),
      _disables(QSDFetchArray(d, "disables")),
      _hides(QSDFetchArray(d, "hides")) {}
