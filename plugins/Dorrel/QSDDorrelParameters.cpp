/*
 * Fills Dorrel's parameter table and plugin description, and maps Filter Freq between host slider
 * positions and hertz on a logarithmic scale. The rows follow the ID order, one per id, and Filter
 * Freq uses sliderToHz and hzToSlider as its mapped conversions. The description hands the table,
 * clump names and HQ row to the plugin layer, with QSDDorrelDSP::make as the processor factory.
 */
#include "QSDDorrelParameters.h"

#include <cmath>

#include "QSDDorrelDSP.h"

namespace {
using P = QSDDorrelParameters;
using enum QSDCoercion;
// Value strings in Filter Type order: index 0 is LO (kLowPass), through index 3, Off (kNoFilter).
// The row truncates incoming values to these indices.
const CFStringRef kFilterTypes[] = {CFSTR("LO"), CFSTR("HI"), CFSTR("BP"), CFSTR("Off")};
const CFStringRef kClumps[] = {CFSTR("Filter"), CFSTR("Okrel"), CFSTR("Output"), CFSTR("Advanced")};
// Clump IDs, counted from 1 in the same order as the names in kClumps.
constexpr UInt32 kFilter = 1, kOkrel = 2, kOutput = 3, kAdvanced = 4;
// Namespace-scope values are built at start-up in definition order. That order lets kDefaultFreq
// below, and kRows, which reads it, find them already computed.
const float kLn20 = std::log(20.0f), kLn1000 = std::log(1000.0f);
// The slider position of 2 kHz, computed in single precision: exactly 13340.
const float kDefaultFreq = std::log(100.0f) / kLn1000 * 19980.0f + 20.0f;
}  // namespace

// Exponential mapping: position 20 gives 20 Hz and 20000 gives 20 · 1000 = 20 kHz. Every 6660
// positions multiply the frequency by 10, so 6680 gives (6680 − 20) / 19980 = 1/3 of the decades,
// which is 200 Hz.
float QSDDorrelParameters::sliderToHz(float position) {
    return std::exp(kLn20 + kLn1000 * (position - 20.0f) / 19980.0f);
}

// Inverse of sliderToHz: 2000 Hz gives log(100) / log(1000) = 2/3 of 19980, plus 20, which is the
// 13340 of the default.
float QSDDorrelParameters::hzToSlider(float hz) { return std::log(hz / 20.0f) / kLn1000 * 19980.0f + 20.0f; }

// Rows run in ID order from kMasterOnOff to kHQMode. Filter Freq's minimum, maximum and default
// are slider positions, and the mapping leaves its two ends (20 and 20000) unchanged as
// frequencies.
const QSDParameterTableRow QSDDorrelParameters::kRows[kParameterCount] = {
    qsd::masterOnOffRow(),
    {.id = P::kFilterType,
     .codename = CFSTR("FilterType"),
     .name = CFSTR("Filter Type"),
     .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0,
     .maxValue = 3,
     .defaultValue = 0,
     .clumpID = kFilter,
     .valueStrings = kFilterTypes,
     .coercion = kTruncate},
    {.id = P::kFilterFreq,
     .codename = CFSTR("FilterFreq"),
     .name = CFSTR("Filter Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 20,
     .maxValue = 20000,
     .defaultValue = kDefaultFreq,
     .clumpID = kFilter,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .coercion = kMapped,
     .toPhysical = &P::sliderToHz,
     .fromPhysical = &P::hzToSlider,
     .physicalMin = 20,
     .physicalMax = 20000},
    {.id = P::kFilterSlope,
     .codename = CFSTR("FilterSlope"),
     .name = CFSTR("Filter Slope"),
     .unit = kAudioUnitParameterUnit_CustomUnit,
     .unitName = CFSTR("dB/Oct"),
     .minValue = 6,
     .maxValue = 96,
     .defaultValue = 24,
     .clumpID = kFilter},
    {.id = P::kFilterResonance,
     .codename = CFSTR("FilterResonance"),
     .name = CFSTR("Filter Resonance"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = 0,
     .maxValue = 18,
     .defaultValue = 6,
     .clumpID = kFilter},
    {.id = P::kFilterMix,
     .codename = CFSTR("FilterMix"),
     .name = CFSTR("Filter Mix"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 100,
     .defaultValue = 100,
     .clumpID = kFilter},
    qsd::offOnRow(P::kOkrelOnOff, CFSTR("OkrelOnOff"), CFSTR("Okrel On/Off"), 1, kOkrel),
    {.id = P::kOkrelThreshold,
     .codename = CFSTR("OkrelThreshold"),
     .name = CFSTR("Okrel Threshold"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -24,
     .maxValue = 0,
     .defaultValue = 0,
     .clumpID = kOkrel},
    {.id = P::kOkrelColor,
     .codename = CFSTR("OkrelColor"),
     .name = CFSTR("Okrel Color"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 200,
     .defaultValue = 100,
     .clumpID = kOkrel},
    {.id = P::kOutputGain,
     .codename = CFSTR("OutputGain"),
     .name = CFSTR("Output Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -24,
     .maxValue = 12,
     .defaultValue = 0,
     .clumpID = kOutput},
    qsd::offOnRow(P::kOkrelConstantGain, CFSTR("OkrelConstantGain"), CFSTR("Okrel Constant Gain"), 0, kAdvanced),
    qsd::offOnRow(P::kOkrelStereoLink, CFSTR("OkrelStereoLink"), CFSTR("Okrel Stereo Link"), 0, kAdvanced),
    qsd::hqModeRow(P::kHQMode, kAdvanced),
};

// Offers mono and stereo channel pairs, with HQ switched by kHQMode. Metering and transport
// queries are off.
const QSDPluginDescription QSDDorrelParameters::kDescription = {
    .codeName = "Dorrel",
    .bundleIdentifier = QSD_EFFECT_BUNDLE_IDENTIFIER,
    .viewFactoryClass = "QSDDorrel_CocoaViewFactory",
    .makeProcessor = &QSDDorrelDSP::make,
    .parameters = kRows,
    .clumpNames = kClumps,
    .channels = qsd::kMonoAndStereoChannels,
    .hqParameter = P::kHQMode,
    .hqFactorFourUpTo = 48000,
    .metered = false,
    .transportQuery = false,
};
