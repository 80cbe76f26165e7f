#include "QSDPX9Parameters.h"

#include "QSDPX9DSP.h"

namespace {
using P = QSDPX9Parameters;
using enum QSDCoercion;
const CFStringRef kOffOn[] = {CFSTR("Off"), CFSTR("On")};
const CFStringRef kSpeeds[] = {CFSTR("33.3\""), CFSTR("45\""), CFSTR("78\"")};  // revolutions per minute
const CFStringRef kLoFiTypes[] = {CFSTR("Analog"), CFSTR("1990's Digital"), CFSTR("1980's Digital")};
const CFStringRef kClumps[] = {CFSTR("Main"), CFSTR("Advanced")};
const AUChannelInfo kChannels[] = {{1, 1}, {1, 2}, {2, 2}};
constexpr UInt32 kMain = 1, kAdvanced = 2;
// No row carries kAudioUnitParameterFlag_ValuesHaveStrings: hosts show PX9's numbers through the
// value-text property.
}  // namespace

const QSDParameterTableRow QSDPX9Parameters::kRows[kParameterCount] = {
    {.id = P::kMasterOnOff, .codename = CFSTR("MasterOnOff"), .name = CFSTR("Master On/Off"),
     .unit = kAudioUnitParameterUnit_Boolean, .minValue = 0, .maxValue = 1, .defaultValue = 1,
     .valueStrings = kOffOn, .coercion = kSwitch},
    {.id = P::kInputGain, .codename = CFSTR("InputGain"), .name = CFSTR("Input Gain"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -24, .maxValue = 12, .defaultValue = 0, .clumpID = kMain},
    {.id = P::kCompressionAmount, .codename = CFSTR("CompressionAmount"), .name = CFSTR("Compression Amount"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 100, .defaultValue = 50, .clumpID = kMain},
    {.id = P::kWowFlutterAmount, .codename = CFSTR("WowFlutterAmount"), .name = CFSTR("Wow/Flutter Amount"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 100, .defaultValue = 15, .clumpID = kMain},
    {.id = P::kLoFiAmount, .codename = CFSTR("LoFiAmount"), .name = CFSTR("Lo-Fi Amount"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 100, .defaultValue = 50, .clumpID = kMain},
    {.id = P::kOutputGain, .codename = CFSTR("OutputGain"), .name = CFSTR("Output Gain"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -24, .maxValue = 12, .defaultValue = 0, .clumpID = kMain},
    {.id = P::kMasterMix, .codename = CFSTR("MasterMix"), .name = CFSTR("Master Mix"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 100, .defaultValue = 100, .clumpID = kMain},
    {.id = P::kCompAttackTimeConstant, .codename = CFSTR("CompAttackTimeConstant"),
     .name = CFSTR("Comp Attack Time Constant"), .unit = kAudioUnitParameterUnit_Generic, .minValue = 0.1f,
     .maxValue = 8, .defaultValue = 1, .clumpID = kAdvanced},
    {.id = P::kCompReleaseTimeConstant, .codename = CFSTR("CompReleaseTimeConstant"),
     .name = CFSTR("Comp Release Time Constant"), .unit = kAudioUnitParameterUnit_Generic, .minValue = 0.1f,
     .maxValue = 8, .defaultValue = 1, .clumpID = kAdvanced},
    {.id = P::kCompStereoLink, .codename = CFSTR("CompStereoLink"), .name = CFSTR("Comp Stereo Link"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 1, .defaultValue = 1, .clumpID = kAdvanced,
     .valueStrings = kOffOn, .coercion = kTruncate},
    {.id = P::kWowFlutterMix, .codename = CFSTR("WowFlutterMix"), .name = CFSTR("Wow/Flutter Mix"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 100, .defaultValue = 100, .clumpID = kAdvanced},
    {.id = P::kWowFlutterSpeed, .codename = CFSTR("WowFlutterSpeed"), .name = CFSTR("Wow/Flutter Speed"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 2, .defaultValue = 0, .clumpID = kAdvanced,
     .valueStrings = kSpeeds, .coercion = kTruncate},
    {.id = P::kWowFlutterPhase, .codename = CFSTR("WowFlutterPhase"), .name = CFSTR("Wow/Flutter Phase"),
     .unit = kAudioUnitParameterUnit_Degrees, .minValue = 0, .maxValue = 360, .defaultValue = 0, .clumpID = kAdvanced},
    {.id = P::kLoFiNoiseGain, .codename = CFSTR("LoFiNoiseGain"), .name = CFSTR("Lo-Fi Noise Gain"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -60, .maxValue = 12, .defaultValue = 0, .clumpID = kAdvanced},
    {.id = P::kLoFiType, .codename = CFSTR("LoFiType"), .name = CFSTR("Lo-Fi Type"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 2, .defaultValue = 0, .clumpID = kAdvanced,
     .valueStrings = kLoFiTypes, .coercion = kTruncate},
    {.id = P::kLoFiCrunch, .codename = CFSTR("LoFiCrunch"), .name = CFSTR("Lo-Fi Crunch"),
     .unit = kAudioUnitParameterUnit_Percent, .minValue = 0, .maxValue = 100, .defaultValue = 0, .clumpID = kAdvanced},
    {.id = P::kHQMode, .codename = CFSTR("HQMode"), .name = CFSTR("HQ Mode"),
     .unit = kAudioUnitParameterUnit_Indexed, .minValue = 0, .maxValue = 1, .defaultValue = 0, .clumpID = kAdvanced,
     .valueStrings = kOffOn, .coercion = kTruncate},
    {.id = P::kDigitalRefLevel, .codename = CFSTR("DigitalRefLevel"), .name = CFSTR("Digital Ref Level"),
     .unit = kAudioUnitParameterUnit_Decibels, .minValue = -36, .maxValue = 0, .defaultValue = -18, .clumpID = kAdvanced},
};

const QSDPluginDescription QSDPX9Parameters::kDescription = {
    .codeName = "PX9",
    .bundleIdentifier = "org.qsd.effects.qsd-Pexmoor",
    .viewFactoryClass = "QSDPX9_CocoaViewFactory",
    .makeProcessor = &QSDPX9DSP::make,
    .parameters = kRows,
    .clumpNames = kClumps,
    .channels = kChannels,
    .hqParameter = P::kHQMode,
    .hqFactorFourUpTo = 96000,
    .metered = true,
    .transportQuery = false,
};
