// Test-only effects on the shared skeleton: the test processor in the HQ build (QSDEngineTestHQ) and
// in the plain build (QSDEngineTestPlain), with a parameter table that exercises value strings,
// clumps, truncation and the HQ row.
#include <QSDEffect.h>

#include "../QSDTestProcessor.h"

namespace {
const CFStringRef kCharacterStrings[] = {CFSTR("Clean"), CFSTR("Warm"), CFSTR("Hot")};
const CFStringRef kOffOn[] = {CFSTR("Off"), CFSTR("On")};
const CFStringRef kClumps[] = {CFSTR("Level"), CFSTR("Quality")};
const AUChannelInfo kChannels[] = {{1, 1}, {1, 2}, {2, 2}};

const QSDParameterTableRow kRows[] = {
    {CFSTR("Master On/Off"), kAudioUnitParameterUnit_Boolean, 0, 1, 1, 0},
    {CFSTR("Output Gain"), kAudioUnitParameterUnit_Decibels, -60, 12, 0, 1},
    {CFSTR("HQ Mode"), kAudioUnitParameterUnit_Boolean, 0, 1, 0, 2, kOffOn, 2},
    {CFSTR("Lo-Fi Character"), kAudioUnitParameterUnit_Indexed, 0, 2, 0, 2, kCharacterStrings, 3},
};

#ifdef QSD_TEST_PLAIN
#define QSD_TEST_CLASS QSDEngineTestPlain
constexpr int kHQ = -1;
constexpr const char* kIdentifier = "org.qsd.effects.qsd-EngineTestPlain";
#else
#define QSD_TEST_CLASS QSDEngineTestHQ
constexpr int kHQ = int(QSDTestProcessor::kHQ);
constexpr const char* kIdentifier = "org.qsd.effects.qsd-EngineTestHQ";
#endif
}  // namespace

extern const QSDPluginDescription kTestDescription;
const QSDPluginDescription kTestDescription = {
    "EngineTest", QSDTestProcessor::kParameterCount, kRows, 3, kClumps, 2, kHQ, 96000,
    kChannels, 3, true, false, kIdentifier, "QSDEngineTest_CocoaViewFactory", &QSDTestProcessor::make,
};

class QSD_TEST_CLASS : public QSDEffect<kTestDescription> {
public:
    using QSDEffect::QSDEffect;
};

QSD_EFFECT_EXPORTS(QSD_TEST_CLASS)
