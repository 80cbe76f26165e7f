/*
 * Defines NW4's sixteen parameter rows, its five clump names and the plugin description, plus the
 * two functions that turn a host value into a display value and back. Each row sits at the index
 * equal to its id, which the two lookups at the end rely on when they index kRows directly. The
 * four frequency rows use a mapped coercion, with the exponential warp as toPhysical, its inverse
 * as fromPhysical, and a physical range equal to the row's own bounds. The other rows are plain
 * ranges or come from the shared on/off builders. Both conversions hand the looked-up row to
 * shared helpers, so an edit to a row changes both directions together.
 */
#include "QSDNW4Parameters.h"

#include <QSDFrequencyMapping.h>

#include "QSDNW4DSP.h"

namespace {
using P = QSDNW4Parameters;
using enum QSDCoercion;
// Group names listed in the order of the clump ids below, which start at 1; each row picks its
// group through clumpID.
const CFStringRef kClumps[] = {CFSTR("Low Cut"), CFSTR("Bass"), CFSTR("Treble"), CFSTR("High Cut"), CFSTR("Master")};
// These are clump ids, not parameter ids; every parameter id in the table is spelled with the P::
// prefix, which keeps the two sets apart.
constexpr UInt32 kLowCut = 1, kBass = 2, kTreble = 3, kHighCut = 4, kMaster = 5;

// The frequency rows' exponential scales.
using LowCutWarp = QSDFrequencyMapping<10, 20000>;
using BassWarp = QSDFrequencyMapping<20, 1000>;
using TrebleWarp = QSDFrequencyMapping<1000, 20000>;
using HighCutWarp = QSDFrequencyMapping<10, 24000>;
}  // namespace

// Host defaults of the frequency rows: the reverse warp of 20, 200, 5000 and 20000 Hz.
const QSDParameterTableRow QSDNW4Parameters::kRows[kParameterCount] = {
    qsd::masterOnOffRow(),
    qsd::offOnRow(P::kLowCutOnOff, CFSTR("LowCutOnOff"), CFSTR("Low Cut On/Off"), 0, kLowCut),
    {.id = P::kLowCutFreq,
     .codename = CFSTR("LowCutFreq"),
     .name = CFSTR("Low Cut Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 10,
     .maxValue = 20000,
     .defaultValue = 1832.94299f,
     .clumpID = kLowCut,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .coercion = kMapped,
     .toPhysical = &LowCutWarp::toHertz,
     .fromPhysical = &LowCutWarp::toPosition,
     .physicalMin = 10,
     .physicalMax = 20000},
    {.id = P::kLowCutSlope,
     .codename = CFSTR("LowCutSlope"),
     .name = CFSTR("Low Cut Slope"),
     .unit = kAudioUnitParameterUnit_CustomUnit,
     .unitName = CFSTR("dB/Oct"),
     .minValue = 6,
     .maxValue = 48,
     .defaultValue = 24,
     .clumpID = kLowCut},
    {.id = P::kBassFreq,
     .codename = CFSTR("BassFreq"),
     .name = CFSTR("Bass Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 20,
     .maxValue = 1000,
     .defaultValue = 596.820068f,
     .clumpID = kBass,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .coercion = kMapped,
     .toPhysical = &BassWarp::toHertz,
     .fromPhysical = &BassWarp::toPosition,
     .physicalMin = 20,
     .physicalMax = 1000},
    {.id = P::kBassGain,
     .codename = CFSTR("BassGain"),
     .name = CFSTR("Bass Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -15,
     .maxValue = 15,
     .defaultValue = 0,
     .clumpID = kBass},
    {.id = P::kBassSlope,
     .codename = CFSTR("BassSlope"),
     .name = CFSTR("Bass Slope"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 100,
     .defaultValue = 50,
     .clumpID = kBass},
    {.id = P::kTrebleFreq,
     .codename = CFSTR("TrebleFreq"),
     .name = CFSTR("Treble Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 1000,
     .maxValue = 20000,
     .defaultValue = 11207.6279f,
     .clumpID = kTreble,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .coercion = kMapped,
     .toPhysical = &TrebleWarp::toHertz,
     .fromPhysical = &TrebleWarp::toPosition,
     .physicalMin = 1000,
     .physicalMax = 20000},
    {.id = P::kTrebleGain,
     .codename = CFSTR("TrebleGain"),
     .name = CFSTR("Treble Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -15,
     .maxValue = 15,
     .defaultValue = 0,
     .clumpID = kTreble},
    {.id = P::kTrebleSlope,
     .codename = CFSTR("TrebleSlope"),
     .name = CFSTR("Treble Slope"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 100,
     .defaultValue = 50,
     .clumpID = kTreble},
    qsd::offOnRow(P::kHighCutOnOff, CFSTR("HighCutOnOff"), CFSTR("High Cut On/Off"), 0, kHighCut),
    {.id = P::kHighCutFreq,
     .codename = CFSTR("HighCutFreq"),
     .name = CFSTR("High Cut Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 10,
     .maxValue = 24000,
     .defaultValue = 23438.0371f,
     .clumpID = kHighCut,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .coercion = kMapped,
     .toPhysical = &HighCutWarp::toHertz,
     .fromPhysical = &HighCutWarp::toPosition,
     .physicalMin = 10,
     .physicalMax = 24000},
    {.id = P::kHighCutSlope,
     .codename = CFSTR("HighCutSlope"),
     .name = CFSTR("High Cut Slope"),
     .unit = kAudioUnitParameterUnit_CustomUnit,
     .unitName = CFSTR("dB/Oct"),
     .minValue = 6,
     .maxValue = 48,
     .defaultValue = 24,
     .clumpID = kHighCut},
    {.id = P::kMasterAir,
     .codename = CFSTR("MasterAir"),
     .name = CFSTR("Master Air"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = -100,
     .maxValue = 100,
     .defaultValue = 0,
     .clumpID = kMaster},
    {.id = P::kMasterMix,
     .codename = CFSTR("MasterMix"),
     .name = CFSTR("Master Mix"),
     .unit = kAudioUnitParameterUnit_Percent,
     .minValue = 0,
     .maxValue = 200,
     .defaultValue = 100,
     .clumpID = kMaster},
    {.id = P::kMasterGain,
     .codename = CFSTR("MasterGain"),
     .name = CFSTR("Master Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -15,
     .maxValue = 15,
     .defaultValue = 0,
     .clumpID = kMaster},
};

// Binds the table to the rest of the plugin: makeProcessor builds QSDNW4DSP, parameters and
// clumpNames publish the arrays above, and viewFactoryClass must match the factory class the
// editor bundle defines for NW4.
const QSDPluginDescription QSDNW4Parameters::kDescription = {
    .codeName = "NW4",
    .bundleIdentifier = QSD_EFFECT_BUNDLE_IDENTIFIER,
    .viewFactoryClass = "QSDNW4_CocoaViewFactory",
    .makeProcessor = &QSDNW4DSP::make,
    .parameters = kRows,
    .clumpNames = kClumps,
    .channels = qsd::kMonoAndStereoChannels,
};

// For a frequency row the warp turns the linear slider position into Hertz; for example the low
// cut's host value 10005, the middle of 10 to 20000, displays as about 447 Hz, the geometric mean
// of the ends.
float QSDNW4CastParameterValue(int index, float value) {
    // Any index outside 0 to 15, including a negative one, returns 0 instead of reading past
    // kRows; the comparison is done in int, so a negative index cannot wrap around.
    if (index < 0 || index >= int(P::kParameterCount)) return 0;
    const QSDParameterTableRow& row = P::kRows[index];
    return qsd::displayForm(row, value);
}

// The inverse of the cast above: it takes a display value, such as a frequency in Hertz, back to
// the host's linear position for the same row.
float QSDNW4ReverseCastParameterValue(int index, float value) {
    if (index < 0 || index >= int(P::kParameterCount)) return 0;
    return qsd::storedForm(P::kRows[index], value);
}
