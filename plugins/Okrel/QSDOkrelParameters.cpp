/*
 * Fills in Okrel's parameter table and effect description, which the header declares. Each row
 * gives one parameter's id, names, unit, range and default, plus value strings, clump and coercion
 * where it has them. The description points at the rows, the clump names, the channel pairs and
 * the DSP's factory. Every row sits at the index of its own id, 0 through 12. The sketch's
 * kMasterOnOff = 0 and kThreshold = 1 and the editor's generated rows rely on that order.
 */
#include "QSDOkrelParameters.h"

#include "QSDOkrelDSP.h"

namespace {
using P = QSDOkrelParameters;
using enum QSDCoercion;
// Indexed by value: 0 gives Off and 1 gives On. The master switch, Constant Gain and HQ Mode all
// share it.
const CFStringRef kOffOn[] = {CFSTR("Off"), CFSTR("On")};
// Ratio indices 0 to 3 pick these labels, so the default of 3 shows 20:1.
const CFStringRef kRatios[] = {CFSTR("2:1"), CFSTR("4:1"), CFSTR("8:1"), CFSTR("20:1")};
// Link Mode's default of 0 picks Left/Right.
const CFStringRef kLinkModes[] = {CFSTR("Left/Right"), CFSTR("Mid/Side")};
const CFStringRef kClumps[] = {CFSTR("Main"), CFSTR("Advanced")};
// Each pair is input channels, then output channels: mono to mono, mono to stereo, and stereo to
// stereo.
const AUChannelInfo kChannels[] = {{1, 1}, {1, 2}, {2, 2}};
// The ids of the Main and Advanced clumps, which the rows below use. kClumps gives their names in
// the same order.
constexpr UInt32 kMain = 1, kAdvanced = 2;
// No row carries kAudioUnitParameterFlag_ValuesHaveStrings: hosts show the numbers through the
// value-text property.
}  // namespace

// The Threshold reaches 36 dB down, and the editor's meter takes its range from it. Warmth is
// centred on 0. Color's default of 100 sits in the middle of its 0 to 200 range.
const QSDParameterTableRow QSDOkrelParameters::kRows[kParameterCount] = {
    {.id = P::kMasterOnOff, .codename = CFSTR("MasterOnOff"), .name = CFSTR("Master On/Off"),
     .unit = kAudioUnitParameterUnit_Boolean, .minValue = 0, .maxValue = 1, .defaultValue = 1,
     .valueStrings = kOffOn, .coercion = kSwitch},
    {.id = P::kThreshold, .codename = CFSTR("Threshold"), .name = CFSTR("Threshold"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -36, .maxValue = 0, .defaultValue = 0, .clumpID = kMain},
    {.id = P::kRatio, .codename = CFSTR("Ratio"), .name = CFSTR("Ratio"), .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0, .maxValue = 3, .defaultValue = 3, .clumpID = kMain, .valueStrings = kRatios, .coercion = kTruncate},
    {.id = P::kColor, .codename = CFSTR("Color"), .name = CFSTR("Color"), .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0, .maxValue = 200, .defaultValue = 100, .clumpID = kMain},
    {.id = P::kWarmth, .codename = CFSTR("Warmth"), .name = CFSTR("Warmth"), .unit = kAudioUnitParameterUnit_Percent,
     .minValue = -100, .maxValue = 100, .defaultValue = 0, .clumpID = kMain},
    {.id = P::kAttackTimeConstant, .codename = CFSTR("AttackTimeConstant"), .name = CFSTR("Attack Time Constant"),
     .unit = kAudioUnitParameterUnit_Generic, .minValue = 0.125f, .maxValue = 8, .defaultValue = 1, .clumpID = kMain},
    {.id = P::kReleaseTimeConstant, .codename = CFSTR("ReleaseTimeConstant"), .name = CFSTR("Release Time Constant"),
     .unit = kAudioUnitParameterUnit_Generic, .minValue = 0.125f, .maxValue = 8, .defaultValue = 1, .clumpID = kMain},
    {.id = P::kOutputGain, .codename = CFSTR("OutputGain"), .name = CFSTR("Output Gain"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -24, .maxValue = 12, .defaultValue = 0, .clumpID = kMain},
    {.id = P::kLinkMode, .codename = CFSTR("LinkMode"), .name = CFSTR("Link Mode"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 1, .defaultValue = 0, .clumpID = kAdvanced,
     .valueStrings = kLinkModes, .coercion = kTruncate},
    {.id = P::kLinkSideGain, .codename = CFSTR("LinkSideGain"), .name = CFSTR("Link Side Gain"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -18, .maxValue = 18, .defaultValue = 0, .clumpID = kAdvanced},
    {.id = P::kLinkAmount, .codename = CFSTR("LinkAmount"), .name = CFSTR("Link Amount"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 100, .defaultValue = 50, .clumpID = kAdvanced},
    {.id = P::kConstantGain, .codename = CFSTR("ConstantGain"), .name = CFSTR("Constant Gain"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 1, .defaultValue = 0, .clumpID = kAdvanced,
     .valueStrings = kOffOn, .coercion = kTruncate},
    {.id = P::kHQMode, .codename = CFSTR("HQMode"), .name = CFSTR("HQ Mode"), .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0, .maxValue = 1, .defaultValue = 0, .clumpID = kAdvanced, .valueStrings = kOffOn,
     .coercion = kTruncate},
};

// hqParameter names the HQ Mode row, so the shared effect class finds that switch by its id.
// makeProcessor is the factory it calls to build Okrel's processor.
const QSDPluginDescription QSDOkrelParameters::kDescription = {
    .codeName = "Okrel",
    .bundleIdentifier = "org.qsd.effects.qsd-Orvathel",
    .viewFactoryClass = "QSDOkrel_CocoaViewFactory",
    .makeProcessor = &QSDOkrelDSP::make,
    .parameters = kRows,
    .clumpNames = kClumps,
    .channels = kChannels,
    .hqParameter = P::kHQMode,
    .hqFactorFourUpTo = 48000,
    .metered = true,
    .transportQuery = false,
};
