// The shared effect class loaded as a bundle through the host library: channel pairs, parameter
// table, value text, custom properties, saved state and rendering with latency.
#include <gtest/gtest.h>

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>
#include <QSDPluginDescription.h>
#include <QSDRealtimeChecker.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "QSDTestProcessor.h"
#include "QSDTestUnit.h"

namespace {

using namespace qsd::test;

// The two test bundles of the shared skeleton, HQ and plain engine builds.
struct EngineTestUnit : Unit {
    // Opens one of the two skeleton test bundles from QSD_TEST_COMPONENTS by subtype, "etHQ" or
    // "etPL".
    explicit EngineTestUnit(const char* subtype) : Unit(QSD_TEST_COMPONENTS, subtype, "QSDt") {}
};

// Each test gets a fresh TempHome; its settingsFile() is where the interface flag is checked for
// below.
class EffectSkeleton : public ::testing::Test {
protected:
    TempHome home;
};

TEST_F(EffectSkeleton, ChannelPairsFromTheTableOnly) {
    // Only 1→1, 1→2 and 2→2 are accepted; 2→1 must fail with kAudioUnitErr_FormatNotSupported.
    // Each flavour and case opens a new unit, eight in all, so no earlier Initialize affects the
    // next.
    struct Case {
        UInt32 in, out;
        OSStatus expected;
    } cases[] = {{1, 1, noErr}, {1, 2, noErr}, {2, 2, noErr}, {2, 1, kAudioUnitErr_FormatNotSupported}};
    for (const char* flavour : {"etHQ", "etPL"})
        for (const Case& c : cases) {
            EngineTestUnit u(flavour);
            ASSERT_NE(u.au, nullptr) << "bundle not found in " QSD_TEST_COMPONENTS;
            EXPECT_EQ(u.initialize(c.in, c.out), c.expected) << flavour << " " << c.in << "->" << c.out;
        }
}

// Before Initialize the unit reports no latency and Reset succeeds; a parameter set now is kept
// and reads back.
TEST_F(EffectSkeleton, BeforeInitializeLatencyIsZeroAndResetDoesNothing) {
    EngineTestUnit u("etHQ");
    EXPECT_EQ(u.latencySamples(), 0u);
    EXPECT_EQ(AudioUnitReset(u.au, kAudioUnitScope_Global, 0), noErr);
    u.set(QSDTestProcessor::kHQ, 1);  // only stored: no engine yet
    EXPECT_EQ(u.get(QSDTestProcessor::kHQ), 1.0f);
}

TEST_F(EffectSkeleton, ParameterTableClumpsAndValueStrings) {
    EngineTestUnit u("etHQ");
    OSStatus status = noErr;
    const AudioUnitParameterInfo info = u.parameterInfo(0, &status);
    ASSERT_EQ(status, noErr);
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Boolean);
    EXPECT_EQ(info.defaultValue, 1.0f);
    // Parameter 0 reports clump 3 while the HasClump flag stays clear, and clump 3 has no name, as
    // checked below.
    EXPECT_EQ(info.clumpID, 3u);
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_HasClump, 0u);
    EXPECT_EQ(std::string(info.name), "Master On/Off");
    // kParameterCount is one past the last id, so it must be rejected as an invalid parameter.
    u.parameterInfo(QSDTestProcessor::kParameterCount, &status);
    EXPECT_EQ(status, kAudioUnitErr_InvalidParameter);

    // Gain has no value strings, so asking for them fails; the indexed character parameter lists
    // its three names.
    u.valueStrings(QSDTestProcessor::kGain, &status);
    EXPECT_EQ(status, kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(u.valueStrings(QSDTestProcessor::kCharacter, &status),
              (std::vector<std::string>{"Clean", "Warm", "Hot"}));
    EXPECT_EQ(status, noErr);

    EXPECT_EQ(u.clumpName(1, &status), "Level");
    EXPECT_EQ(status, noErr);
    u.clumpName(3, &status);  // the master switch's clump has no name
    EXPECT_EQ(status, kAudioUnitErr_InvalidProperty);
}

TEST_F(EffectSkeleton, ValueTextKeepsSignificantDecimals) {
    EngineTestUnit u("etHQ");
    struct Case {
        AudioUnitParameterID id;
        float value;
        const char* text;
    } cases[] = {
        {QSDTestProcessor::kGain, 7.5f, "7.5000"},      {QSDTestProcessor::kGain, 0.25f, "0.25000"},
        {QSDTestProcessor::kGain, -6.0f, "-6.0000"},    {QSDTestProcessor::kGain, -0.4f, "-0.40000"},
        {QSDTestProcessor::kGain, 0.0f, "0"},           {QSDTestProcessor::kGain, 40.0f, "12.000"},  // clamped
        {QSDTestProcessor::kGain, -59.5f, "-59.500"},   {QSDTestProcessor::kMasterOnOff, 0.3f, "1.0000"},
        {QSDTestProcessor::kMasterOnOff, 0.0f, "0"},    {QSDTestProcessor::kCharacter, 1.7f, "1.0000"},
        {QSDTestProcessor::kParameterCount, 5.0f, "0"},
    };
    // Text keeps five significant digits: 7.5 gives "7.5000", 0.25 gives "0.25000", -59.5 gives
    // "-59.500". Zero prints as "0", gain 40 is clamped to 12 first, the switch shows 0.3 as 1,
    // the indexed 1.7 shows as 1, and an unknown id gives "0".
    for (const Case& c : cases) EXPECT_EQ(u.valueText(c.id, &c.value), c.text) << c.id << " " << c.value;
    OSStatus status = noErr;
    // A null value pointer is refused with kAudio_ParamError.
    u.valueText(QSDTestProcessor::kGain, nullptr, &status);
    EXPECT_EQ(status, kAudio_ParamError);
}

TEST_F(EffectSkeleton, TextToValueParsesNumbersOnly) {
    EngineTestUnit u("etHQ");
    struct Case {
        AudioUnitParameterID id;
        CFStringRef text;
        float value;
    } cases[] = {{QSDTestProcessor::kGain, CFSTR("-12.5"), -12.5f},
                 {QSDTestProcessor::kGain, CFSTR("loud"), 0.0f},
                 {QSDTestProcessor::kGain, CFSTR("99"), 99.0f},  // not clamped here
                 {QSDTestProcessor::kParameterCount, CFSTR("3"), 0.0f}};
    // Text that is not a number gives 0, a number past gain's range is kept as 99, and an unknown
    // id also gives 0 while the call still succeeds.
    for (const Case& c : cases) {
        // outValue starts at -1, so each expected 0 shows the effect wrote a result rather than
        // leaving the field as it was.
        AudioUnitParameterValueFromString p{c.id, c.text, -1};
        UInt32 size = sizeof p;
        ASSERT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &p,
                                       &size),
                  noErr);
        EXPECT_EQ(p.outValue, c.value) << text(c.text);
    }
    // A null string is refused with kAudio_ParamError.
    AudioUnitParameterValueFromString missing{QSDTestProcessor::kGain, nullptr, 0};
    UInt32 size = sizeof missing;
    EXPECT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0,
                                   &missing, &size),
              kAudio_ParamError);
}

TEST_F(EffectSkeleton, PresetNameChannelCountsAndInterfaceFlag) {
    EngineTestUnit u("etHQ");
    QSDLastPreset preset{nullptr};
    UInt32 size = sizeof preset;
    // The last preset name starts as "Default".
    ASSERT_EQ(AudioUnitGetProperty(u.au, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &preset, &size), noErr);
    EXPECT_EQ(text(preset.mPresetName), "Default");
    CFStringRef name = CFStringCreateWithCString(nullptr, "Tape Crush", kCFStringEncodingUTF8);
    preset.mPresetName = name;
    ASSERT_EQ(AudioUnitSetProperty(u.au, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &preset, sizeof preset),
              noErr);
    CFRelease(name);  // the effect keeps its own reference
    preset.mPresetName = nullptr;
    // A null name is refused, and the read below shows "Tape Crush" kept.
    EXPECT_EQ(AudioUnitSetProperty(u.au, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &preset, sizeof preset),
              kAudio_ParamError);
    ASSERT_EQ(AudioUnitGetProperty(u.au, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &preset, &size), noErr);
    EXPECT_EQ(text(preset.mPresetName), "Tape Crush");

    // The dark flag set before Initialize changes nothing and writes nothing.
    QSDUserInterfaceSettings dark{1};
    // The settings property is one byte long, so its size is passed as 1.
    EXPECT_EQ(AudioUnitSetProperty(u.au, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0, &dark, 1),
              noErr);
    // Before Initialize the flag is not written to the settings file.
    EXPECT_FALSE(std::filesystem::exists(home.settingsFile()));
    ASSERT_EQ(u.initialize(1, 2), noErr);
    ASSERT_EQ(AudioUnitSetProperty(u.au, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0, &dark, 1),
              noErr);
    // After Initialize the same set writes the file.
    EXPECT_TRUE(std::filesystem::exists(home.settingsFile()));
    UInt32 channels = 0;
    size = sizeof channels;
    // The channel properties report the 1→2 layout given to Initialize; size still holds sizeof
    // channels for both reads.
    ASSERT_EQ(AudioUnitGetProperty(u.au, kQSDProperty_ChannelsIn, kAudioUnitScope_Global, 0, &channels, &size), noErr);
    EXPECT_EQ(channels, 1u);
    ASSERT_EQ(AudioUnitGetProperty(u.au, kQSDProperty_ChannelsOut, kAudioUnitScope_Global, 0, &channels, &size), noErr);
    EXPECT_EQ(channels, 2u);

    // A second unit reads the stored flag at its Initialize.
    EngineTestUnit other("etPL");
    ASSERT_EQ(other.initialize(), noErr);
    QSDUserInterfaceSettings read{0};
    size = 1;
    ASSERT_EQ(
        AudioUnitGetProperty(other.au, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0, &read, &size),
        noErr);
    // The second unit, of the other flavour, reads the flag the first one wrote to the settings
    // file under this test's home.
    EXPECT_EQ(read.mDark, 1);
}

TEST_F(EffectSkeleton, CocoaViewNamesTheViewBundleResource) {
    EngineTestUnit u("etHQ");
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    // The view info names the factory class and the bundle URL; both are released at the end of
    // the test.
    ASSERT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size), noErr);
    EXPECT_EQ(text(info.mCocoaAUViewClass[0]), "QSDEngineTest_CocoaViewFactory");
    char path[4096] = {};
    // The URL becomes a file-system path in a 4096-byte buffer, and only its tail inside the HQ
    // component is checked.
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true, reinterpret_cast<UInt8*>(path),
                                                 sizeof path));
    EXPECT_NE(
        std::string(path).find("QSDEngineTestHQ.component/Contents/Resources/QSDEngineTest_CocoaViewFactory.bundle"),
        std::string::npos);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
}

TEST_F(EffectSkeleton, SavedStateRoundTripsByCodename) {
    EngineTestUnit u("etHQ");
    u.set(QSDTestProcessor::kGain, -7.25f);
    u.set(QSDTestProcessor::kCharacter, 2);
    u.set(QSDTestProcessor::kMasterOnOff, 0);
    CFPropertyListRef state = u.saveState();
    ASSERT_NE(state, nullptr);
    auto named = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("QSDSavedNamedParameters")));
    ASSERT_NE(named, nullptr);
    // Every parameter is saved by codename, HQMode included though it was never set.
    for (const char* key : {"MasterOnOff", "OutputGain", "HQMode", "LoFiCharacter"}) {
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        EXPECT_TRUE(CFDictionaryContainsKey(named, k)) << key;
        CFRelease(k);
    }
    EXPECT_EQ(text(static_cast<CFStringRef>(
                  CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("QSDSavedLastPreset")))),
              "Default");

    // Through an .aupreset file in XML, as a host stores it.
    CFDataRef xml = CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(state);
    ASSERT_NE(xml, nullptr);
    CFPropertyListRef back = CFPropertyListCreateWithData(nullptr, xml, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(xml);

    EngineTestUnit fresh("etHQ");
    // Restoring into a new unit shows the values come from the state, not from the unit that saved
    // them.
    ASSERT_EQ(fresh.restoreState(back), noErr);
    CFRelease(back);
    EXPECT_FLOAT_EQ(fresh.get(QSDTestProcessor::kGain), -7.25f);
    EXPECT_EQ(fresh.get(QSDTestProcessor::kCharacter), 2.0f);
    EXPECT_EQ(fresh.get(QSDTestProcessor::kMasterOnOff), 0.0f);
}

TEST_F(EffectSkeleton, RestoreIgnoresWhatDoesNotFit) {
    EngineTestUnit u("etHQ");
    CFPropertyListRef state = u.saveState();
    CFMutableDictionaryRef dict = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(state));
    CFRelease(state);
    // The named rows are replaced by a valid gain, an unknown codename and a string where the
    // character's number belongs; the preset name is then given a number and an extra top-level
    // key is added.
    CFMutableDictionaryRef named =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    float gain = -3, bogus = 5;
    CFNumberRef gainNumber = CFNumberCreate(nullptr, kCFNumberFloat32Type, &gain);
    CFNumberRef bogusNumber = CFNumberCreate(nullptr, kCFNumberFloat32Type, &bogus);
    CFDictionarySetValue(named, CFSTR("OutputGain"), gainNumber);
    CFDictionarySetValue(named, CFSTR("NoSuchParameter"), bogusNumber);  // unknown codename
    CFDictionarySetValue(named, CFSTR("LoFiCharacter"), CFSTR("Hot"));   // wrong type
    CFDictionarySetValue(dict, CFSTR("QSDSavedNamedParameters"), named);
    CFDictionarySetValue(dict, CFSTR("QSDSavedLastPreset"), gainNumber);  // wrong type: name kept
    CFDictionarySetValue(dict, CFSTR("SomethingElse"), CFSTR("extra"));   // extra key
    // Character is moved off its default first, so reading 0 afterwards shows the mistyped row was
    // treated as missing and reset.
    u.set(QSDTestProcessor::kCharacter, 1);
    ASSERT_EQ(u.restoreState(dict), noErr);
    EXPECT_EQ(u.get(QSDTestProcessor::kGain), -3.0f);
    EXPECT_EQ(u.get(QSDTestProcessor::kCharacter), 0.0f) << "a missing row returns to its default";
    QSDLastPreset preset{nullptr};
    UInt32 size = sizeof preset;
    ASSERT_EQ(AudioUnitGetProperty(u.au, kQSDProperty_LastPreset, kAudioUnitScope_Global, 0, &preset, &size), noErr);
    // The mistyped preset name leaves "Default" in place.
    EXPECT_EQ(text(preset.mPresetName), "Default");
    CFRelease(gainNumber);
    CFRelease(bogusNumber);
    CFRelease(named);
    CFRelease(dict);

    // Not a dictionary at all: an error, nothing changed.
    EXPECT_NE(u.restoreState(CFSTR("not a state")), noErr);
    // The failed restore leaves gain at the -3 from the restore above.
    EXPECT_EQ(u.get(QSDTestProcessor::kGain), -3.0f);
}

// The unit's saved state with OutputGain at `gain` and LoFiCharacter at 2, through a property-list
// file of `format` and back.
CFPropertyListRef stateWithGain(Unit& u, double gain, CFPropertyListFormat format, const char* xmlSpelling = nullptr) {
    // Starts from the unit's real state so every other key is present, then overwrites only the
    // named rows.
    CFPropertyListRef saved = u.saveState();
    CFMutableDictionaryRef dict = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(saved));
    CFRelease(saved);
    CFMutableDictionaryRef named =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const double character = 2;
    CFNumberRef gainNumber = CFNumberCreate(nullptr, kCFNumberFloat64Type, &gain);
    CFNumberRef characterNumber = CFNumberCreate(nullptr, kCFNumberFloat64Type, &character);
    CFDictionarySetValue(named, CFSTR("OutputGain"), gainNumber);
    CFDictionarySetValue(named, CFSTR("LoFiCharacter"), characterNumber);
    CFDictionarySetValue(dict, CFSTR("QSDSavedNamedParameters"), named);
    CFRelease(gainNumber);
    CFRelease(characterNumber);
    CFRelease(named);
    CFDataRef file = CFPropertyListCreateData(nullptr, dict, format, 0, nullptr);
    CFRelease(dict);
    // If the writer cannot produce the format, no data comes back and the helper returns nullptr.
    if (!file) return nullptr;
    std::string bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(file)), size_t(CFDataGetLength(file)));
    CFRelease(file);
    if (xmlSpelling) {  // the marker value written by the writer, respelt as a hand-edited or foreign file has it
        // The marker must be 1.5, which is why every XML case passes gain 1.5; 16 is the length of
        // "<real>1.5</real>" (6 + 3 + 7).
        const size_t at = bytes.find("<real>1.5</real>");
        if (at == std::string::npos) return nullptr;
        bytes.replace(at, 16, std::string("<real>") + xmlSpelling + "</real>");
    }
    CFDataRef edited = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    // The caller owns the returned list and releases it; it is nullptr if the edited bytes don't
    // parse.
    CFPropertyListRef back = CFPropertyListCreateWithData(nullptr, edited, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(edited);
    return back;
}

TEST_F(EffectSkeleton, RestoreIgnoresNonFiniteNumbersLikeWrongTypes) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double gain;
        CFPropertyListFormat format;
        const char* spelling;
        float expected;
    } cases[] = {
        {"xml nan", 1.5, kCFPropertyListXMLFormat_v1_0, "nan", 0},
        {"xml +infinity", 1.5, kCFPropertyListXMLFormat_v1_0, "+infinity", 0},
        {"xml -infinity", 1.5, kCFPropertyListXMLFormat_v1_0, "-infinity", 0},
        {"xml past float range", 1.5, kCFPropertyListXMLFormat_v1_0, "1e300", 0},
        {"binary NaN", nan, kCFPropertyListBinaryFormat_v1_0, nullptr, 0},
        {"binary -inf", -inf, kCFPropertyListBinaryFormat_v1_0, nullptr, 0},
        // A finite value out of range is stored as it stands; the engine clamps it when it renders.
        {"xml out of range", 1.5, kCFPropertyListXMLFormat_v1_0, "40", 40},
        {"binary finite", 1.5, kCFPropertyListBinaryFormat_v1_0, nullptr, 1.5},
    };
    // Each case starts with gain at -7 and expects 0, what a missing row gives, for every
    // non-finite value; 1e300 counts too because it lies beyond float range. The finite 40 and 1.5
    // are stored as given.
    for (const Case& c : cases) {
        EngineTestUnit u("etHQ");
        u.set(QSDTestProcessor::kGain, -7);
        CFPropertyListRef state = stateWithGain(u, c.gain, c.format, c.spelling);
        ASSERT_NE(state, nullptr) << c.what;
        ASSERT_EQ(u.restoreState(state), noErr) << c.what;
        CFRelease(state);
        EXPECT_EQ(u.get(QSDTestProcessor::kGain), c.expected) << c.what << ": like a missing or mistyped row";
        EXPECT_EQ(u.get(QSDTestProcessor::kCharacter), 2.0f) << c.what << ": the rest of the state is restored";
    }
}

TEST_F(EffectSkeleton, RestoreSkipsNonFiniteRecordsOfTheDataBlob) {
    EngineTestUnit u("etHQ");
    ASSERT_EQ(u.initialize(), noErr);
    u.set(QSDTestProcessor::kGain, -7);
    u.set(QSDTestProcessor::kHQ, 1);
    // Latency with HQ on is recorded so the infinite HQ record can be shown to change nothing.
    const UInt32 latency = u.latencySamples();
    CFPropertyListRef saved = u.saveState();
    CFMutableDictionaryRef dict = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(saved));
    CFRelease(saved);
    CFDictionaryRemoveValue(dict, CFSTR("QSDSavedNamedParameters"));  // the records alone decide
    // Records of big-endian id and value bits: gain NaN, HQ +inf, character 2.
    const std::pair<UInt32, float> records[] = {{QSDTestProcessor::kGain, std::numeric_limits<float>::quiet_NaN()},
                                                {QSDTestProcessor::kHQ, std::numeric_limits<float>::infinity()},
                                                {QSDTestProcessor::kCharacter, 2.0f}};
    // Each record is eight bytes, the id and then the value's float bits, each most significant
    // byte first; three records make 24 bytes.
    std::vector<UInt8> blob;
    for (auto [id, value] : records) {
        UInt32 bits = 0;
        // memcpy copies the float's bit pattern into an integer without converting the value, so
        // NaN and infinity keep their bits.
        std::memcpy(&bits, &value, sizeof bits);
        for (UInt32 word : {id, bits})
            for (int shift = 24; shift >= 0; shift -= 8) blob.push_back(UInt8(word >> shift));
    }
    CFDataRef data = CFDataCreate(nullptr, blob.data(), CFIndex(blob.size()));
    CFDictionarySetValue(dict, CFSTR("data"), data);
    CFRelease(data);
    ASSERT_EQ(u.restoreState(dict), noErr);
    CFRelease(dict);
    EXPECT_EQ(u.get(QSDTestProcessor::kGain), -7.0f) << "a NaN record leaves the parameter as it was";
    EXPECT_EQ(u.get(QSDTestProcessor::kHQ), 1.0f);
    EXPECT_EQ(u.latencySamples(), latency) << "HQ was handed a non-finite value";
    EXPECT_EQ(u.get(QSDTestProcessor::kCharacter), 2.0f);
}

// Property listener that counts latency notifications in the std::atomic<int> passed as its user
// data.
void countLatencyReports(void* ref, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++*static_cast<std::atomic<int>*>(ref);
}

TEST_F(EffectSkeleton, RestoringHQOnWhileHQIsOnDoesNotToggle) {
    EngineTestUnit u("etHQ");
    ASSERT_EQ(u.initialize(), noErr);
    std::atomic<int> reports{0};
    ASSERT_EQ(AudioUnitAddPropertyListener(u.au, kAudioUnitProperty_Latency, &countLatencyReports, &reports), noErr);
    u.set(QSDTestProcessor::kHQ, 1);  // idle swap: one report
    ASSERT_EQ(reports.load(), 1);
    CFPropertyListRef state = u.saveState();
    // Restoring a state that already has HQ on must not switch HQ off and on again, which would
    // add latency reports.
    ASSERT_EQ(u.restoreState(state), noErr);
    CFRelease(state);
    EXPECT_EQ(reports.load(), 1) << "HQ went off and on again";
    // With HQ on, latency is the base latency plus 76 samples.
    EXPECT_EQ(u.latencySamples(), QSDTestProcessor::kBaseLatency + 76u);
    // The listener is removed while reports, its user data, is still alive.
    AudioUnitRemovePropertyListenerWithUserData(u.au, kAudioUnitProperty_Latency, &countLatencyReports, &reports);
}

TEST_F(EffectSkeleton, RendersWithTheReportedLatencyAndPublishesTheMeter) {
    for (bool hq : {false, true}) {
        EngineTestUnit u("etHQ");
        QSDMeteringResult meter{};
        UInt32 size = sizeof meter;
        // Metering is unavailable before Initialize.
        EXPECT_NE(AudioUnitGetProperty(u.au, kQSDProperty_MeteringResult, kAudioUnitScope_Global, 0, &meter, &size),
                  noErr)
            << "no meter before Initialize";
        ASSERT_EQ(u.initialize(), noErr);
        // HQ is switched on before the latency is read, so the expected peak uses the HQ latency.
        if (hq) u.set(QSDTestProcessor::kHQ, 1);
        u.source.channels.assign(2, std::vector<float>(8192, 0.0f));
        // A single unit impulse at sample 1000 on both channels.
        u.source.channels[0][1000] = u.source.channels[1][1000] = 1.0f;
        const UInt32 latency = u.latencySamples();
        auto out = u.render(8192);
        ASSERT_EQ(u.lastRenderStatus, noErr);
        size_t peak = 0;
        // The peak is the first sample of largest magnitude; with latency L it must sit at 1000 +
        // L.
        for (size_t i = 0; i < out[0].size(); ++i)
            if (std::fabs(out[0][i]) > std::fabs(out[0][peak])) peak = i;
        EXPECT_EQ(peak, 1000 + latency) << (hq ? "HQ" : "host rate");
        ASSERT_EQ(AudioUnitGetProperty(u.au, kQSDProperty_MeteringResult, kAudioUnitScope_Global, 0, &meter, &size),
                  noErr);
        // After rendering, the meter gives a value pointer with valid left at 0.
        EXPECT_NE(meter.value, nullptr);
        EXPECT_EQ(meter.valid, 0);
    }
    EngineTestUnit plain("etPL");
    QSDMeteringResult meter{};
    UInt32 size = sizeof meter;
    ASSERT_EQ(plain.initialize(), noErr);
    EXPECT_EQ(AudioUnitGetProperty(plain.au, kQSDProperty_MeteringResult, kAudioUnitScope_Global, 0, &meter, &size),
              noErr)
        << "the test bundles are metered in both builds";
}

TEST_F(EffectSkeleton, RenderThroughTheBundleIsRealtimeSafe) {
    // The checker can't run under sanitizers, so the test is skipped there.
    if (!qsd::test::realtimeCheckerAvailable()) GTEST_SKIP() << "render-thread checker unavailable under sanitizers";
    for (const char* flavour : {"etHQ", "etPL"}) {
        EngineTestUnit u(flavour);
        ASSERT_EQ(u.initialize(), noErr);
        // Constant 0.1 input, enough for the first render and the in-place blocks after it.
        u.source.channels.assign(2, std::vector<float>(65536, 0.1f));
        u.render(1024);  // first blocks take up every parameter
        qsd::test::RealtimeScope renderScope;
        // Only the twenty in-place blocks run inside the scope, which must record nothing unsafe
        // once stopped.
        ASSERT_TRUE(u.renderBlocksInPlace(20));
        renderScope.stop();
        EXPECT_TRUE(renderScope.clean()) << flavour << ": " << renderScope.describe();
    }
}

}  // namespace
