// The description of the test effects around QSDTestProcessor: a parameter table that exercises
// value strings, clumps, a switched HQ row and a truncated row, in the HQ and the plain engine build.
// The engine's tests and the parameter-facts tests share it.
#pragma once
#include <QSDPluginDescription.h>

#include "QSDTestProcessor.h"

namespace qsd::test {
inline const CFStringRef kCharacterStrings[] = {CFSTR("Clean"), CFSTR("Warm"), CFSTR("Hot")};
inline const CFStringRef kOffOnStrings[] = {CFSTR("Off"), CFSTR("On")};
inline const CFStringRef kTestClumps[] = {CFSTR("Level"), CFSTR("Quality")};

inline const QSDParameterTableRow kTestRows[QSDTestProcessor::kParameterCount] = {
    qsd::masterOnOffRow(),
    {.id = QSDTestProcessor::kGain,
     .codename = CFSTR("OutputGain"),
     .name = CFSTR("Output Gain"),
     .unit = kAudioUnitParameterUnit_Decibels,
     .minValue = -60,
     .maxValue = 12,
     .defaultValue = 0,
     .clumpID = 1},
    {.id = QSDTestProcessor::kHQ,
     .codename = CFSTR("HQMode"),
     .name = CFSTR("HQ Mode"),
     .unit = kAudioUnitParameterUnit_Boolean,
     .minValue = 0,
     .maxValue = 1,
     .defaultValue = 0,
     .clumpID = 2,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .valueStrings = kOffOnStrings,
     .coercion = QSDCoercion::kSwitch},
    {.id = QSDTestProcessor::kCharacter,
     .codename = CFSTR("LoFiCharacter"),
     .name = CFSTR("Lo-Fi Character"),
     .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0,
     .maxValue = 2,
     .defaultValue = 0,
     .clumpID = 2,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .valueStrings = kCharacterStrings,
     .coercion = QSDCoercion::kTruncate},
};

// The HQ build; testDescription(false) is the plain build of the same table.
inline const QSDPluginDescription kTestHQDescription = {
    .codeName = "EngineTest",
    .bundleIdentifier = "org.qsd.effects.qsd-EngineTestHQ",
    .viewFactoryClass = "QSDEngineTest_CocoaViewFactory",
    .makeProcessor = &QSDTestProcessor::make,
    .parameters = kTestRows,
    .clumpNames = kTestClumps,
    .channels = qsd::kMonoAndStereoChannels,
    .hqParameter = int(QSDTestProcessor::kHQ),
    .hqFactorFourUpTo = 96000,
    .metered = true,
};

inline const QSDPluginDescription kTestPlainDescription = [] {
    QSDPluginDescription d = kTestHQDescription;
    d.bundleIdentifier = "org.qsd.effects.qsd-EngineTestPlain";
    d.hqParameter = -1;
    return d;
}();

inline const QSDPluginDescription& testDescription(bool hq) { return hq ? kTestHQDescription : kTestPlainDescription; }
}  // namespace qsd::test
