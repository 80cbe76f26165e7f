/*
 * Builds Ambrin's parameter table, the value strings and clump names its rows point at, the bass
 * and treble slider-to-Hz conversions, and the effect description that gathers them. The fifteen
 * rows are listed in id order, so row i describes parameter i. The switches use kSwitch coercion
 * with one name each, Realism is an index from 0 to 2 with kTruncate, and Bass Freq and Treble
 * Freq are kMapped rows whose stored position runs over the same numbers as their Hz range, turned
 * into Hz by the functions defined here.
 */
#include "QSDAmbrinParameters.h"

#include <cmath>

#include "QSDAmbrinDSP.h"

namespace {
using P = QSDAmbrinParameters;
using enum QSDCoercion;
// Each monitoring switch is named by one string, its own name.
const CFStringRef kMonoName[] = {CFSTR("Mono")};
const CFStringRef kFlipName[] = {CFSTR("Flip L/R")};
const CFStringRef kPolarityName[] = {CFSTR("Polarity")};
const CFStringRef kDimName[] = {CFSTR("Dim")};
// One name per Realism index: 0 is Most Realistic, 2 is Standard.
const CFStringRef kRealism[] = {CFSTR("Most Realistic"), CFSTR("More Realistic"), CFSTR("Standard")};
// Listed in the same order as the clump ids 1 to 4 below, so Ambrin goes with kMain.
const CFStringRef kClumps[] = {CFSTR("Ambrin"), CFSTR("Equalization"), CFSTR("Monitoring"), CFSTR("Advanced")};
// One configuration: 2 inputs and 2 outputs.
const AUChannelInfo kChannels[] = {{2, 2}};
constexpr UInt32 kMain = 1, kEqualization = 2, kMonitoring = 3, kAdvanced = 4;

// Functions rather than constants: usable during any other file's static initialisation.
inline float ln50() { return std::log(50.0f); }
// ln 50 and ln 20 are the logs of the ranges' end ratios, 1000 / 20 and 20000 / 1000, so a
// position's fraction of its range becomes the same fraction of the log-frequency span.
inline float ln20() { return std::log(20.0f); }
}  // namespace

// Position 20 gives 20 Hz and 1000 gives 20 * 50 = 1000 Hz; the midpoint 510 gives 20 * sqrt(50),
// about 141.4 Hz.
float QSDAmbrinParameters::bassHz(float position) { return 20.0f * std::exp((position - 20.0f) / 980.0f * ln50()); }
// The inverse of bassHz: 250 Hz gives 20 + 980 * 2.5257 / 3.9120, about 652.72, the row's default.
float QSDAmbrinParameters::bassPosition(float hz) { return 20.0f + 980.0f * std::log(hz / 20.0f) / ln50(); }
// Position 1000 gives 1000 Hz and 20000 gives 20000 Hz; the midpoint 10500 gives 1000 * sqrt(20),
// about 4472 Hz.
float QSDAmbrinParameters::trebleHz(float position) {
    return 1000.0f * std::exp((position - 1000.0f) / 19000.0f * ln20());
}
// The inverse of trebleHz: 2000 Hz gives 1000 + 19000 * 0.69315 / 2.99573, about 5396.19, the
// row's default.
float QSDAmbrinParameters::treblePosition(float hz) { return 1000.0f + 19000.0f * std::log(hz / 1000.0f) / ln20(); }

// The frequency defaults are the positions of 250 Hz and 2000 Hz, 20 + 980 ln 12.5 / ln 50 and
// 1000 + 19000 ln 2 / ln 20 in single precision, written out as the exact floats.
const QSDParameterTableRow QSDAmbrinParameters::kRows[kParameterCount] = {
    qsd::masterOnOffRow(),
    {.id = P::kAmount,
     .codename = CFSTR("Amount"),
     .name = CFSTR("Amount"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 150,
     .defaultValue = 100,
     .clumpID = kMain},
    {.id = P::kAngle,
     .codename = CFSTR("Angle"),
     .name = CFSTR("Angle"),
     .unit = kAudioUnitParameterUnit_Degrees,
     .minValue = 0,
     .maxValue = 75,
     .defaultValue = 60,
     .clumpID = kMain},
    {.id = P::kBassGain,
     .codename = CFSTR("BassGain"),
     .name = CFSTR("Bass Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -9,
     .maxValue = 9,
     .defaultValue = 0,
     .clumpID = kEqualization},
    {.id = P::kTrebleGain,
     .codename = CFSTR("TrebleGain"),
     .name = CFSTR("Treble Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -9,
     .maxValue = 9,
     .defaultValue = 0,
     .clumpID = kEqualization},
    {.id = P::kMono,
     .codename = CFSTR("Mono"),
     .name = CFSTR("Mono"),
     .unit = kAudioUnitParameterUnit_Boolean,
     .minValue = 0,
     .maxValue = 1,
     .defaultValue = 0,
     .clumpID = kMonitoring,
     .valueStrings = kMonoName,
     .coercion = kSwitch},
    {.id = P::kFlipLR,
     .codename = CFSTR("FlipLR"),
     .name = CFSTR("Flip L/R"),
     .unit = kAudioUnitParameterUnit_Boolean,
     .minValue = 0,
     .maxValue = 1,
     .defaultValue = 0,
     .clumpID = kMonitoring,
     .valueStrings = kFlipName,
     .coercion = kSwitch},
    {.id = P::kPolarity,
     .codename = CFSTR("Polarity"),
     .name = CFSTR("Polarity"),
     .unit = kAudioUnitParameterUnit_Boolean,
     .minValue = 0,
     .maxValue = 1,
     .defaultValue = 0,
     .clumpID = kMonitoring,
     .valueStrings = kPolarityName,
     .coercion = kSwitch},
    {.id = P::kDim,
     .codename = CFSTR("Dim"),
     .name = CFSTR("Dim"),
     .unit = kAudioUnitParameterUnit_Boolean,
     .minValue = 0,
     .maxValue = 1,
     .defaultValue = 0,
     .clumpID = kMonitoring,
     .valueStrings = kDimName,
     .coercion = kSwitch},
    {.id = P::kLRBalance,
     .codename = CFSTR("LRBalance"),
     .name = CFSTR("L/R Balance"),
     .unit = kAudioUnitParameterUnit_Pan,
     .minValue = -100,
     .maxValue = 100,
     .defaultValue = 0,
     .clumpID = kMonitoring},
    {.id = P::kOutputGain,
     .codename = CFSTR("OutputGain"),
     .name = CFSTR("Output Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -24,
     .maxValue = 12,
     .defaultValue = 0,
     .clumpID = kMonitoring},
    {.id = P::kAmbrinRealism,
     .codename = CFSTR("AmbrinRealism"),
     .name = CFSTR("Ambrin Realism"),
     .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0,
     .maxValue = 2,
     .defaultValue = 0,
     .clumpID = kAdvanced,
     .valueStrings = kRealism,
     .coercion = kTruncate},
    {.id = P::kBassFreq,
     .codename = CFSTR("BassFreq"),
     .name = CFSTR("Bass Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 20,
     .maxValue = 1000,
     .defaultValue = 0x1.465c2p+9f /* 652.7197 */,
     .clumpID = kAdvanced,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .coercion = kMapped,
     .toPhysical = &P::bassHz,
     .fromPhysical = &P::bassPosition,
     .physicalMin = 20,
     .physicalMax = 1000},
    {.id = P::kTrebleFreq,
     .codename = CFSTR("TrebleFreq"),
     .name = CFSTR("Treble Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 1000,
     .maxValue = 20000,
     .defaultValue = 0x1.5142fap+12f /* 5396.186 */,
     .clumpID = kAdvanced,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .coercion = kMapped,
     .toPhysical = &P::trebleHz,
     .fromPhysical = &P::treblePosition,
     .physicalMin = 1000,
     .physicalMax = 20000},
    {.id = P::kSoftStartTime,
     .codename = CFSTR("SoftStartTime"),
     .name = CFSTR("Soft Start Time"),
     .unit = kAudioUnitParameterUnit_Milliseconds,
     .minValue = 0,
     .maxValue = 1000,
     .defaultValue = 250,
     .clumpID = kAdvanced},
};

// Points at the static row, clump and channel tables above, builds its processor through
// QSDAmbrinDSP::make and names the editor's view factory class, which the editor bundle must
// define under the same name.
const QSDPluginDescription QSDAmbrinParameters::kDescription = {
    .codeName = "Ambrin",
    .bundleIdentifier = QSD_EFFECT_BUNDLE_IDENTIFIER,
    .viewFactoryClass = "QSDAmbrin_CocoaViewFactory",
    .makeProcessor = &QSDAmbrinDSP::make,
    .parameters = kRows,
    .clumpNames = kClumps,
    .channels = kChannels,  // stereo only: 1 in, 2 out is refused too
    .hqParameter = -1,
    .metered = false,
    .transportQuery = true,
};
