// The shared effect class built straight from a description, without a bundle: which descriptions it
// refuses, a slider row mapped to physical units through value text, coercion and saved state, the
// channel pairs, the HQ forwarding of the HQ and plain builds and the HQ mode they start in.
#include <gtest/gtest.h>

#include <CAStreamBasicDescription.h>
#include <QSDEffect.h>
#include <QSDFrequencyMapping.h>

#include <cmath>
#include <functional>
#include <string>

#include "QSDTestDescription.h"
#include "QSDTestUnit.h"

namespace {

using namespace qsd::test;

// The frequency scale of every frequency slider, over the ranges the effects use: the ends read
// their own frequencies (to single-precision rounding; the row's physical range clamps the top),
// the middle of the range the geometric mean, positions come back from hertz, and a higher
// position never reads a lower frequency.
template <int Lo, int Hi>
void checkFrequencyMapping() {
    using M = QSDFrequencyMapping<Lo, Hi>;
    const float lo = Lo, hi = Hi;
    EXPECT_NEAR(M::toHertz(lo), lo, lo * 1e-6);
    EXPECT_NEAR(M::toHertz(hi), hi, hi * 1e-6);
    EXPECT_NEAR(M::toHertz((lo + hi) / 2), std::sqrt(lo * hi), std::sqrt(lo * hi) * 1e-6);
    float previous = 0;
    for (int i = 0; i <= 1000; ++i) {
        const float position = lo + (hi - lo) * float(i) / 1000, hz = M::toHertz(position);
        ASSERT_GE(hz, previous) << position;
        ASSERT_NEAR(M::toPosition(hz), position, (hi - lo) * 1e-6) << position;
        previous = hz;
    }
}

TEST(QSDFrequencyMapping, EndsMiddleRoundTripAndOrder) {
    checkFrequencyMapping<10, 20000>();
    checkFrequencyMapping<10, 24000>();
    checkFrequencyMapping<20, 1000>();
    checkFrequencyMapping<20, 20000>();
    checkFrequencyMapping<1000, 20000>();
}

// A slider position 20..20000 shown, saved and processed as 20 Hz .. 20 kHz on a logarithmic scale.
using FreqMapping = QSDFrequencyMapping<20, 20000>;

enum : UInt32 { kFilterFreq = 1, kFilterSlope = 2, kFilterType = 3 };
const CFStringRef kTypes[] = {CFSTR("LO"), CFSTR("HI"), CFSTR("BP"), CFSTR("Off")};
const CFStringRef kClumps[] = {CFSTR("Filter")};
const AUChannelInfo kStereoOnly[] = {{2, 2}};

const QSDParameterTableRow kMappedRows[] = {
    qsd::masterOnOffRow(),
    {.id = kFilterFreq,
     .codename = CFSTR("FilterFreq"),
     .name = CFSTR("Filter Freq"),
     .unit = kAudioUnitParameterUnit_Hertz,
     .minValue = 20,
     .maxValue = 20000,
     .defaultValue = 13340,
     .clumpID = 1,
     .flags = kAudioUnitParameterFlag_ValuesHaveStrings,
     .coercion = QSDCoercion::kMapped,
     .toPhysical = &FreqMapping::toHertz,
     .fromPhysical = &FreqMapping::toPosition,
     .physicalMin = 20,
     .physicalMax = 20000},
    {.id = kFilterSlope,
     .codename = CFSTR("FilterSlope"),
     .name = CFSTR("Filter Slope"),
     .unit = kAudioUnitParameterUnit_CustomUnit,
     .unitName = CFSTR("dB/Oct"),
     .minValue = 6,
     .maxValue = 96,
     .defaultValue = 24,
     .clumpID = 1},
    {.id = kFilterType,
     .codename = CFSTR("FilterType"),
     .name = CFSTR("Filter Type"),
     .unit = kAudioUnitParameterUnit_Indexed,
     .minValue = 0,
     .maxValue = 3,
     .defaultValue = 0,
     .clumpID = 1,
     .valueStrings = kTypes,
     .coercion = QSDCoercion::kTruncate},
};

const QSDPluginDescription kMapped = {
    .codeName = "Mapped",
    .bundleIdentifier = "org.qsd.effects.qsd-Mapped",
    .viewFactoryClass = "QSDMapped_CocoaViewFactory",
    .makeProcessor = &QSDTestProcessor::make,
    .parameters = kMappedRows,
    .clumpNames = kClumps,
    .channels = kStereoOnly,
};

// An effect object as the factory makes one, driven through its own methods.
struct Effect {
    explicit Effect(const QSDPluginDescription& d) : unit(reinterpret_cast<AudioComponentInstance>(&token), d) {}
    ~Effect() { unit.DoCleanup(); }
    std::string text(UInt32 id, float value) {
        AudioUnitParameterStringFromValue p{id, &value, nullptr};
        EXPECT_EQ(unit.GetProperty(kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &p), noErr);
        const std::string s = qsd::test::text(p.outString);
        CFRelease(p.outString);
        return s;
    }
    float parse(UInt32 id, const char* s) {
        CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, s, kCFStringEncodingUTF8);
        AudioUnitParameterValueFromString p{id, string, 0};
        EXPECT_EQ(unit.GetProperty(kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &p), noErr);
        CFRelease(string);
        return p.outValue;
    }
    int token = 0;
    QSDEffect unit;
};

TEST(QSDEffectDescription, FaultsAreNamedAndSoundTablesPass) {
    EXPECT_EQ(qsd::descriptionFault(kMapped), "");
    EXPECT_EQ(qsd::descriptionFault(kTestHQDescription), "");
    EXPECT_EQ(qsd::descriptionFault(kTestPlainDescription), "");

    struct Case {
        const char* what;
        std::function<void(QSDParameterTableRow*, QSDPluginDescription&)> breakIt;
        const char* fault;
    } cases[] = {
        {"ids out of order", [](auto* r, auto&) { r[2].id = 3; }, "row 2: its id is 3"},
        {"codename not the name's", [](auto* r, auto&) { r[1].codename = CFSTR("Filter_Freq"); },
         "row 1: its codename"},
        {"default outside the range", [](auto* r, auto&) { r[2].defaultValue = 120; }, "row 2: its default"},
        {"Indexed row clamped only", [](auto* r, auto&) { r[3].coercion = QSDCoercion::kClamp; },
         "row 3: an Indexed row"},
        {"Boolean row not switched", [](auto* r, auto&) { r[0].coercion = QSDCoercion::kClamp; },
         "row 0: Boolean rows"},
        {"mapped row without conversions", [](auto* r, auto&) { r[1].fromPhysical = nullptr; }, "row 1: a mapped row"},
        {"value strings short of the range", [](auto* r, auto&) { r[3].maxValue = 4; }, "row 3: its value strings"},
        {"custom unit without its name", [](auto* r, auto&) { r[2].unitName = nullptr; }, "row 2: a custom unit"},
        {"clump without a name", [](auto* r, auto&) { r[2].clumpID = 2; }, "row 2: its clump"},
        {"row 0 not the master switch", [](auto* r, auto&) { r[0].defaultValue = 0; }, "row 0: row 0 is"},
        {"HQ row past the table", [](auto*, auto& d) { d.hqParameter = 4; }, "the HQ row does not exist"},
        {"no channel pair", [](auto*, auto& d) { d.channels = {}; }, "no channel pair"},
    };
    for (const Case& c : cases) {
        QSDParameterTableRow rows[4] = {kMappedRows[0], kMappedRows[1], kMappedRows[2], kMappedRows[3]};
        QSDPluginDescription d = kMapped;
        d.parameters = rows;
        c.breakIt(rows, d);
        const std::string fault = qsd::descriptionFault(d);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }
}

TEST(QSDEffectDescriptionDeathTest, AFaultyDescriptionStopsConstruction) {
    QSDParameterTableRow rows[4] = {kMappedRows[0], kMappedRows[1], kMappedRows[2], kMappedRows[3]};
    rows[3].coercion = QSDCoercion::kClamp;
    QSDPluginDescription d = kMapped;
    d.parameters = rows;
    EXPECT_DEATH(Effect{d}, "Mapped row 3: an Indexed row is truncated");
}

TEST(QSDEffect, MappedRowShowsSavesAndCoercesInPhysicalUnits) {
    TempHome home;
    Effect e(kMapped);
    AudioUnitParameterInfo info{};
    ASSERT_EQ(e.unit.GetParameterInfo(kAudioUnitScope_Global, kFilterSlope, info), noErr);
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_CustomUnit);
    EXPECT_EQ(text(info.unitName), "dB/Oct");
    ASSERT_EQ(e.unit.GetParameterInfo(kAudioUnitScope_Global, kFilterFreq, info), noErr);
    EXPECT_NE(info.flags & kAudioUnitParameterFlag_ValuesHaveStrings, 0u);
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_HasClump, kAudioUnitParameterFlag_HasClump);
    EXPECT_EQ(info.defaultValue, 13340.0f);

    // The slider's middle shows the geometric mean; text reads back as a slider position, unclamped.
    EXPECT_EQ(e.text(kFilterFreq, 13340), "2000.0");
    EXPECT_EQ(e.text(kFilterFreq, 30000), "20000");  // clamped to the physical range
    EXPECT_NEAR(e.parse(kFilterFreq, "2000"), 13340, 0.05);
    EXPECT_GT(e.parse(kFilterFreq, "40000"), 20000);

    // The processor works in hertz, clamped to the physical range.
    struct Case {
        float in, hz;
    } cases[] = {{13340, 2000}, {20, 20}, {20000, 20000}, {30000, 20000}, {NAN, 20}};
    for (const Case& c : cases)
        EXPECT_NEAR(qsd::coerceParameter(kMapped.parameters, kFilterFreq, c.in), c.hz, c.hz * 1e-5) << c.in;

    // Saved in hertz, restored as the slider position; Indexed rows saved truncated.
    e.unit.SetParameter(kFilterType, 2.7f);
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(e.unit.SaveState(&state), noErr);
    EXPECT_NEAR(savedNumber(state, "FilterFreq"), 2000, 0.02);
    EXPECT_EQ(savedNumber(state, "FilterType"), 2.0f);
    Effect restored(kMapped);
    restored.unit.SetParameter(kFilterFreq, 20);
    ASSERT_EQ(restored.unit.RestoreState(state), noErr);
    EXPECT_NEAR(restored.unit.GetParameter(kFilterFreq), 13340, 0.05);
    CFRelease(state);
}

TEST(QSDEffect, InitializeAcceptsTheDescribedChannelPairsOnly) {
    TempHome home;
    struct Case {
        const QSDPluginDescription* d;
        UInt32 in, out;
        OSStatus expected;
    } cases[] = {
        {&kMapped, 2, 2, noErr},
        {&kMapped, 1, 2, kAudioUnitErr_FormatNotSupported},
        {&kTestPlainDescription, 1, 2, noErr},
        {&kTestPlainDescription, 2, 1, kAudioUnitErr_FormatNotSupported},
    };
    for (const Case& c : cases) {
        Effect e(*c.d);
        for (auto [scope, channels] :
             {std::pair{kAudioUnitScope_Input, c.in}, std::pair{kAudioUnitScope_Output, c.out}}) {
            const CAStreamBasicDescription format(48000, channels);
            ASSERT_EQ(e.unit.DispatchSetProperty(kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                                 sizeof(AudioStreamBasicDescription)),
                      noErr);
        }
        EXPECT_EQ(e.unit.DoInitialize(), c.expected) << c.d->codeName << " " << c.in << "->" << c.out;
        EXPECT_EQ(e.unit.engine() != nullptr, c.expected == noErr);
    }
}

TEST(QSDEffect, OnlyTheHQBuildForwardsItsHQRowToTheEngine) {
    TempHome home;
    for (bool hq : {true, false}) {
        Effect e(testDescription(hq));
        ASSERT_EQ(e.unit.DoInitialize(), noErr);
        e.unit.SetParameter(QSDTestProcessor::kHQ, 1);
        e.unit.engine()->waitForQueuedBlocks();
        EXPECT_EQ(e.unit.engine()->hqActive(), hq);
        EXPECT_EQ(e.unit.GetParameter(QSDTestProcessor::kHQ), 1.0f);
    }
}

// A state restored before Initialize holds HQ on: the engine starts in HQ, with no switch (no fade,
// no build, no latency change) on the first render.
TEST(QSDEffect, AnHQValueStoredBeforeInitializeStartsTheEngineInThatMode) {
    TempHome home;
    for (bool hq : {true, false}) {
        Effect e(testDescription(hq));
        e.unit.SetParameter(QSDTestProcessor::kHQ, 1);  // not initialised: nothing is forwarded
        ASSERT_EQ(e.unit.DoInitialize(), noErr);
        EXPECT_EQ(e.unit.engine()->hqActive(), hq);
        EXPECT_FALSE(e.unit.engine()->switchPending());
    }
}

}  // namespace
