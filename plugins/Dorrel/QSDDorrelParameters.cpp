#include "QSDDorrelParameters.h"

#include <cmath>

#include "QSDDorrelDSP.h"

namespace {
using P = QSDDorrelParameters;
using enum QSDCoercion;
const CFStringRef kOffOn[] = {CFSTR("Off"), CFSTR("On")};
const CFStringRef kFilterTypes[] = {CFSTR("LO"), CFSTR("HI"), CFSTR("BP"), CFSTR("Off")};
const CFStringRef kClumps[] = {CFSTR("Filter"), CFSTR("Okrel"), CFSTR("Output"), CFSTR("Advanced")};
const AUChannelInfo kChannels[] = {{1, 1}, {1, 2}, {2, 2}};
constexpr UInt32 kFilter = 1, kOkrel = 2, kOutput = 3, kAdvanced = 4;
const float kLn20 = std::log(20.0f), kLn1000 = std::log(1000.0f);
// The slider position of 2 kHz, computed in single precision: exactly 13340.
const float kDefaultFreq = std::log(100.0f) / kLn1000 * 19980.0f + 20.0f;
}  // namespace

float QSDDorrelParameters::sliderToHz(float position) {
    return std::exp(kLn20 + kLn1000 * (position - 20.0f) / 19980.0f);
}

float QSDDorrelParameters::hzToSlider(float hz) { return std::log(hz / 20.0f) / kLn1000 * 19980.0f + 20.0f; }

const QSDParameterTableRow QSDDorrelParameters::kRows[kParameterCount] = {
    {.id = P::kMasterOnOff, .codename = CFSTR("MasterOnOff"), .name = CFSTR("Master On/Off"),
     .unit = kAudioUnitParameterUnit_Boolean, .minValue = 0, .maxValue = 1, .defaultValue = 1,
     .valueStrings = kOffOn, .coercion = kSwitch},
    {.id = P::kFilterType, .codename = CFSTR("FilterType"), .name = CFSTR("Filter Type"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 3, .defaultValue = 0, .clumpID = kFilter,
     .valueStrings = kFilterTypes, .coercion = kTruncate},
    {.id = P::kFilterFreq, .codename = CFSTR("FilterFreq"), .name = CFSTR("Filter Freq"),
     .unit = kAudioUnitParameterUnit_Hertz, .minValue = 20, .maxValue = 20000, .defaultValue = kDefaultFreq,
     .clumpID = kFilter, .flags = kAudioUnitParameterFlag_ValuesHaveStrings, .coercion = kMapped,
     .toPhysical = &P::sliderToHz, .fromPhysical = &P::hzToSlider, .physicalMin = 20, .physicalMax = 20000},
    {.id = P::kFilterSlope, .codename = CFSTR("FilterSlope"), .name = CFSTR("Filter Slope"),
     .unit = kAudioUnitParameterUnit_CustomUnit, .unitName = CFSTR("dB/Oct"), .minValue = 6, .maxValue = 96,
     .defaultValue = 24, .clumpID = kFilter},
    {.id = P::kFilterResonance, .codename = CFSTR("FilterResonance"), .name = CFSTR("Filter Resonance"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = 0, .maxValue = 18, .defaultValue = 6, .clumpID = kFilter},
    {.id = P::kFilterMix, .codename = CFSTR("FilterMix"), .name = CFSTR("Filter Mix"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 100, .defaultValue = 100, .clumpID = kFilter},
    {.id = P::kOkrelOnOff, .codename = CFSTR("OkrelOnOff"), .name = CFSTR("Okrel On/Off"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 1, .defaultValue = 1, .clumpID = kOkrel,
     .valueStrings = kOffOn, .coercion = kTruncate},
    {.id = P::kOkrelThreshold, .codename = CFSTR("OkrelThreshold"), .name = CFSTR("Okrel Threshold"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -24, .maxValue = 0, .defaultValue = 0, .clumpID = kOkrel},
    {.id = P::kOkrelColor, .codename = CFSTR("OkrelColor"), .name = CFSTR("Okrel Color"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 200, .defaultValue = 100, .clumpID = kOkrel},
    {.id = P::kOutputGain, .codename = CFSTR("OutputGain"), .name = CFSTR("Output Gain"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -24, .maxValue = 12, .defaultValue = 0, .clumpID = kOutput},
    {.id = P::kOkrelConstantGain, .codename = CFSTR("OkrelConstantGain"), .name = CFSTR("Okrel Constant Gain"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 1, .defaultValue = 0, .clumpID = kAdvanced,
     .valueStrings = kOffOn, .coercion = kTruncate},
    {.id = P::kOkrelStereoLink, .codename = CFSTR("OkrelStereoLink"), .name = CFSTR("Okrel Stereo Link"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 1, .defaultValue = 0, .clumpID = kAdvanced,
     .valueStrings = kOffOn, .coercion = kTruncate},
    {.id = P::kHQMode, .codename = CFSTR("HQMode"), .name = CFSTR("HQ Mode"), .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0, .maxValue = 1, .defaultValue = 0, .clumpID = kAdvanced, .valueStrings = kOffOn,
     .coercion = kTruncate},
};

const QSDPluginDescription QSDDorrelParameters::kDescription = {
    .codeName = "Dorrel",
    .bundleIdentifier = "org.qsd.effects.qsd-Darvo",
    .viewFactoryClass = "QSDDorrel_CocoaViewFactory",
    .makeProcessor = &QSDDorrelDSP::make,
    .parameters = kRows,
    .clumpNames = kClumps,
    .channels = kChannels,
    .hqParameter = P::kHQMode,
    .hqFactorFourUpTo = 48000,
    .metered = false,
    .transportQuery = false,
};
