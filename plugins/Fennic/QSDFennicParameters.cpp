/*
 * Fennic's parameter rows and effect description: each row gives a range, default, unit and clump;
 * the indexed rows carry their value strings, the two cut-offs carry the exponential mapping, and
 * Gate Threshold and Auto Gain carry the format and parse functions that show and accept "Off".
 * The rows stand in id order, matching the ID enum, and the description hands them, with the clump
 * names and the processor's factory, to the shared effect class.
 */
#include "QSDFennicParameters.h"

#include <QSDFrequencyMapping.h>

#include <cmath>
#include <cstdio>

#include "QSDFennicDSP.h"

namespace {
using P = QSDFennicParameters;
using enum QSDCoercion;
// Indexed by Stereo Mode's value, in the StereoMode enum's order; the processor treats 0 as plain
// left/right and mutes the side at 2.
const CFStringRef kStereoModes[] = {CFSTR("Stereo"), CFSTR("Joint Stereo"), CFSTR("Mono")};
// At Weighting 0 the processor ranks bins by magnitude times its perceptual curve, at 1 by the
// bare magnitude, so this order must match the Weighting enum.
const CFStringRef kWeightings[] = {CFSTR("Perceptual"), CFSTR("Flat")};
const CFStringRef kClumps[] = {CFSTR("Main"), CFSTR("Advanced")};
// The clump ids the rows carry: Loss Amount through Master Mix are Main, the rest Advanced.
constexpr UInt32 kMain = 1, kAdvanced = 2;
constexpr auto kHasStrings = kAudioUnitParameterFlag_ValuesHaveStrings;

// The cut-offs' exponential scale over 20..20000 Hz.
using CutOffMapping = QSDFrequencyMapping<20, 20000>;

// "Off" at the row's off value; the text reads back as that value.
template <int OffValue>
bool offText(float value, char* buffer, size_t size) {
    // Exact match only, so a gate at -95.9 dB prints its number; false leaves the formatting to
    // the caller.
    if (value != float(OffValue)) return false;
    std::snprintf(buffer, size, "Off");
    return true;
}
template <int OffValue>
bool parseOff(CFStringRef text, float* value) {
    // Any other text returns false and leaves *value untouched; case is ignored, so "off" and
    // "OFF" also give the off value.
    if (CFStringCompare(text, CFSTR("Off"), kCFCompareCaseInsensitive) != kCFCompareEqualTo) return false;
    *value = float(OffValue);
    return true;
}
// -96 reads "Off", in step with the processor, which runs the gate only above -96 dB; any other
// value shows one decimal, e.g. -40 reads "-40.0".
void gateText(float value, char* buffer, size_t size) {
    if (!offText<-96>(value, buffer, size)) std::snprintf(buffer, size, "%0.1f", double(value));
}
// 0 reads "Off", where the processor skips the auto-gain exponent; any other value is a whole
// percent, e.g. 37.6 reads "38".
void autoGainText(float value, char* buffer, size_t size) {
    if (!offText<0>(value, buffer, size)) std::snprintf(buffer, size, "%1.0f", double(value));
}
}  // namespace

// The host default of High Cut Freq is the reverse warp of 16000 Hz.
const QSDParameterTableRow QSDFennicParameters::kRows[kParameterCount] = {
    qsd::masterOnOffRow(),
    {.id = P::kLossAmount,
     .codename = CFSTR("LossAmount"),
     .name = CFSTR("Loss Amount"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 100,
     .defaultValue = 0,
     .clumpID = kMain},
    {.id = P::kLossSpeed,
     .codename = CFSTR("LossSpeed"),
     .name = CFSTR("Loss Speed"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 100,
     .defaultValue = 100,
     .clumpID = kMain},
    {.id = P::kLossGain,
     .codename = CFSTR("LossGain"),
     .name = CFSTR("Loss Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -24,
     .maxValue = 24,
     .defaultValue = 0,
     .clumpID = kMain},
    {.id = P::kLowCutFreq,
     .codename = CFSTR("LowCutFreq"),
     .name = CFSTR("Low Cut Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 20,
     .maxValue = 20000,
     .defaultValue = 20,
     .clumpID = kMain,
     .flags = kHasStrings,
     .coercion = kMapped,
     .toPhysical = &CutOffMapping::toHertz,
     .fromPhysical = &CutOffMapping::toPosition,
     .physicalMin = 20,
     .physicalMax = 20000},
    {.id = P::kHighCutFreq,
     .codename = CFSTR("HighCutFreq"),
     .name = CFSTR("High Cut Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 20,
     .maxValue = 20000,
     .defaultValue = 19354.5801f,
     .clumpID = kMain,
     .flags = kHasStrings,
     .coercion = kMapped,
     .toPhysical = &CutOffMapping::toHertz,
     .fromPhysical = &CutOffMapping::toPosition,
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
     .clumpID = kMain},
    {.id = P::kMasterMix,
     .codename = CFSTR("MasterMix"),
     .name = CFSTR("Master Mix"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 100,
     .defaultValue = 100,
     .clumpID = kMain},
    {.id = P::kStereoMode,
     .codename = CFSTR("StereoMode"),
     .name = CFSTR("Stereo Mode"),
     .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0,
     .maxValue = 2,
     .defaultValue = 0,
     .clumpID = kAdvanced,
     .valueStrings = kStereoModes,
     .coercion = kTruncate},
    {.id = P::kGateThreshold,
     .codename = CFSTR("GateThreshold"),
     .name = CFSTR("Gate Threshold"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -96,
     .maxValue = 0,
     .defaultValue = -96,
     .clumpID = kAdvanced,
     .flags = kHasStrings,
     .formatValue = &gateText,
     .parseValue = &parseOff<-96>},
    {.id = P::kWeighting,
     .codename = CFSTR("Weighting"),
     .name = CFSTR("Weighting"),
     .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0,
     .maxValue = 1,
     .defaultValue = 0,
     .clumpID = kAdvanced,
     .valueStrings = kWeightings,
     .coercion = kTruncate},
    {.id = P::kAutoGain,
     .codename = CFSTR("AutoGain"),
     .name = CFSTR("Auto Gain"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 100,
     .defaultValue = 0,
     .clumpID = kAdvanced,
     .flags = kHasStrings,
     .formatValue = &autoGainText,
     .parseValue = &parseOff<0>},
};

// The channels allow mono or stereo; the processor's mid/side stage runs only with two input
// channels.
const QSDPluginDescription QSDFennicParameters::kDescription = {
    .codeName = "Fennic",
    .bundleIdentifier = QSD_EFFECT_BUNDLE_IDENTIFIER,
    .viewFactoryClass = "QSDFennic_CocoaViewFactory",
    .makeProcessor = &QSDFennicDSP::make,
    .parameters = kRows,
    .clumpNames = kClumps,
    .channels = qsd::kMonoAndStereoChannels,
};
