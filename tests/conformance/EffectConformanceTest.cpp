// The conformance run: every effect bundle of the build, loaded through the host library and
// checked as a strict host validator would: channel pairs, sample rates, host block sizes, latency
// against the measured delay, silence and non-finite or very loud input, every parameter at its
// extremes, saved state round trips and malformed saved states. One test per bundle and check,
// registered at start-up from the bundles found, so each new effect joins by itself.
#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QSDTestSignals.h"
#include "QSDTestUnit.h"

namespace {

using namespace qsd::test;

// One effect bundle as the component registry lists it; subtype and manufacturer are the
// four-character codes as text, which open() passes back to find the bundle.
struct Effect {
    std::string name;
    std::string subtype, manufacturer;
};

// Spells a four-character code high byte first, so bytes 'a','b','c','d' give "abcd"; the fifth
// element ends the string.
std::string codeText(OSType code) {
    const char c[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return c;
}

std::vector<Effect> effectsOfTheBuild() {
    // The search path is set before the first lookup so that only the build's bundles are found.
    QSDAudioComponentSetSearchPath(QSD_COMPONENTS_DIR);
    std::vector<Effect> effects;
    // Zero subtype, manufacturer and flags act as wildcards, so every component of the effect type
    // matches.
    AudioComponentDescription wanted{kAudioUnitType_Effect, 0, 0, 0, 0};
    // AudioComponentFindNext continues after c, so the loop visits each match once.
    for (AudioComponent c = AudioComponentFindNext(nullptr, &wanted); c; c = AudioComponentFindNext(c, &wanted)) {
        AudioComponentDescription d{};
        AudioComponentGetDescription(c, &d);
        CFStringRef name = nullptr;
        AudioComponentCopyName(c, &name);
        effects.push_back({text(name), codeText(d.componentSubType), codeText(d.componentManufacturer)});
        // Released only when the copy produced a name.
        if (name) CFRelease(name);
    }
    return effects;
}

// The largest block size initialised() gives a unit by default.
constexpr UInt32 kMaxFrames = 4096;
// Every effect is tried with these channel pairs; a pair the unit does not publish must be refused
// at Initialize.
const std::pair<UInt32, UInt32> kPairs[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};

struct Row {
    AudioUnitParameterID id;
    AudioUnitParameterInfo info;
};

// Base of every check: it holds one effect and opens fresh units of it, and each subclass
// overrides TestBody and is registered per effect in main.
class Conformance : public ::testing::Test {
public:
    explicit Conformance(Effect effect) : mEffect(std::move(effect)) {}

protected:
    // Uses EXPECT rather than ASSERT, so each caller checks u->au itself before use.
    std::unique_ptr<Unit> open() {
        auto u = std::make_unique<Unit>(QSD_COMPONENTS_DIR, mEffect.subtype.c_str(), mEffect.manufacturer.c_str());
        EXPECT_NE(u->au, nullptr) << mEffect.name;
        return u;
    }

    // A global array property of the unit (empty when the unit does not answer it).
    template <typename T>
    static std::vector<T> arrayProperty(Unit& u, AudioUnitPropertyID id) {
        UInt32 size = 0;
        Boolean writable = false;
        if (AudioUnitGetPropertyInfo(u.au, id, kAudioUnitScope_Global, 0, &size, &writable) != noErr) return {};
        // The element count is the byte size divided by sizeof(T); a failure in either call gives
        // an empty list.
        std::vector<T> items(size / sizeof(T));
        if (AudioUnitGetProperty(u.au, id, kAudioUnitScope_Global, 0, items.data(), &size) != noErr) return {};
        return items;
    }

    std::vector<std::pair<UInt32, UInt32>> acceptedPairs(Unit& u) {
        std::vector<std::pair<UInt32, UInt32>> pairs;
        for (const AUChannelInfo& c : arrayProperty<AUChannelInfo>(u, kAudioUnitProperty_SupportedNumChannels))
            pairs.push_back({UInt32(c.inChannels), UInt32(c.outChannels)});
        return pairs;
    }

    // A unit initialised with its widest accepted pair (stereo where it can).
    std::unique_ptr<Unit> initialised(double rate = 48000, UInt32 maxFrames = kMaxFrames) {
        auto u = open();
        if (!u->au) return u;
        auto pairs = acceptedPairs(*u);
        // std::pair compares first then second, so {1,1},{1,2},{2,2} picks {2,2} and {1,2} against
        // {2,1} picks {2,1}; a unit that publishes nothing is tried as stereo.
        const auto best =
            pairs.empty() ? std::pair<UInt32, UInt32>{2, 2} : *std::max_element(pairs.begin(), pairs.end());
        // A failed Initialize is recorded, but the unit is still returned.
        EXPECT_EQ(u->initialize(best.first, best.second, rate, maxFrames), noErr);
        return u;
    }

    std::vector<Row> parameters(Unit& u) {
        const auto ids = arrayProperty<AudioUnitParameterID>(u, kAudioUnitProperty_ParameterList);
        std::vector<Row> rows;
        for (AudioUnitParameterID id : ids) {
            Row row{id, {}};
            UInt32 infoSize = sizeof row.info;
            // The element is the parameter id; a failed fetch keeps the zeroed info and is
            // recorded as a failure.
            EXPECT_EQ(AudioUnitGetProperty(u.au, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id,
                                           &row.info, &infoSize),
                      noErr);
            rows.push_back(row);
        }
        return rows;
    }

    static void feed(Unit& u, std::vector<float> signal) {
        // Every input channel gets the same signal, and playback restarts from its first sample.
        u.source.channels.assign(u.inChannels, std::move(signal));
        u.source.position = 0;
    }

    // Returns the index of the first non-finite sample in channel order, which need not be the
    // smallest index across channels; SIZE_MAX means every sample from 'from' on is finite.
    static size_t firstNonFinite(const std::vector<std::vector<float>>& out, size_t from = 0) {
        for (const auto& channel : out)
            for (size_t i = from; i < channel.size(); ++i)
                if (!std::isfinite(channel[i])) return i;
        return SIZE_MAX;
    }

    // Largest absolute sample difference; b must have at least a's channels and lengths.
    static double maxDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
        double worst = 0;
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t i = 0; i < a[c].size(); ++i) worst = std::max(worst, double(std::fabs(a[c][i] - b[c][i])));
        return worst;
    }

    // Whether two fresh instances render the same noise identically at their defaults.
    bool deterministic() {
        std::vector<std::vector<float>> outs[2];
        for (auto& out : outs) {
            auto u = initialised();
            if (!u->au) return false;
            // Both instances get the same noise seed, and only an exact match counts as
            // deterministic.
            feed(*u, noise(12000, 11));
            out = u->render(12000);
        }
        return maxDifference(outs[0], outs[1]) == 0;
    }

    // A value inside each row's range away from its default; whole for Boolean and Indexed rows.
    static float probeValue(const AudioUnitParameterInfo& info) {
        // Moves 37% of the way through the range, so a gain of -60..12 gives -60 + 0.37 * 72 =
        // -33.36.
        float v = info.minValue + 0.37f * (info.maxValue - info.minValue);
        if (info.unit == kAudioUnitParameterUnit_Boolean || info.unit == kAudioUnitParameterUnit_Indexed)
            v = info.defaultValue == info.minValue ? info.maxValue : info.minValue;
        return v;
    }

    Effect mEffect;
    TempHome mHome;
};

class ChannelPairs : public Conformance {
    using Conformance::Conformance;
    void TestBody() override {
        // This first unit only reads the published pairs; each pair then gets a fresh unit of its
        // own.
        auto probe = open();
        ASSERT_NE(probe->au, nullptr);
        const auto accepted = acceptedPairs(*probe);
        ASSERT_FALSE(accepted.empty()) << "no channel pairs published";
        for (const auto& pair : kPairs) {
            SCOPED_TRACE(::testing::Message() << pair.first << " in, " << pair.second << " out");
            const bool ok = std::find(accepted.begin(), accepted.end(), pair) != accepted.end();
            auto u = open();
            const OSStatus status = u->initialize(pair.first, pair.second, 48000, 512);
            if (!ok) {
                EXPECT_EQ(status, kAudioUnitErr_FormatNotSupported) << "a refused pair fails Initialize clearly";
                continue;
            }
            ASSERT_EQ(status, noErr);
            feed(*u, noise(4800, 1));
            const auto out = u->render(4800);
            // Both the render status and every sample are checked after 0.1 s of noise at 48 kHz.
            EXPECT_EQ(u->lastRenderStatus, noErr);
            EXPECT_EQ(firstNonFinite(out), SIZE_MAX);
        }
    }
};

// At every rate the reported latency is the measured delay of an impulse with the master switch
// off, and silence renders finite.
class SampleRatesAndLatency : public Conformance {
    using Conformance::Conformance;
    void TestBody() override {
        for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz");
            auto u = initialised(rate, 512);
            ASSERT_NE(u->au, nullptr);
            const UInt32 latency = u->latencySamples(rate);
            // rate / 10 samples is 100 ms, which is 4800 samples at 48 kHz.
            EXPECT_LT(latency, UInt32(rate / 10)) << "latency under 100 ms";
            // Renders 125 ms of silence before anything is changed.
            feed(*u, std::vector<float>(size_t(rate / 8), 0.0f));
            EXPECT_EQ(firstNonFinite(u->render(size_t(rate / 8))), SIZE_MAX) << "silence";
            u->set(0, 0);  // master off: the latency-matched dry path; it glides for 50 ms
            // The impulse sits 100 ms in, after the switch's glide has settled, and 1000 spare
            // frames follow its delayed copy.
            const size_t at = size_t(rate / 10);
            const size_t frames = at + latency + 1000;
            std::vector<float> impulse(frames, 0.0f);
            impulse[at] = 0.5f;
            feed(*u, impulse);
            const auto out = u->render(frames);
            for (const auto& channel : out) {
                // At the test effect's default latency of 0 and 48 kHz, the peak must be at sample
                // 4800 in every output channel.
                EXPECT_EQ(peakIndex(channel), at + latency);
                EXPECT_NEAR(channel[at + latency], 0.5f, 1e-6f);
            }
        }
    }
};

class BlockSizes : public Conformance {
    using Conformance::Conformance;
    void TestBody() override {
        // Comparing block sizes needs identical output from identical input, so effects with
        // randomness are skipped, not failed.
        if (!deterministic())
            GTEST_SKIP() << mEffect.name
                         << " renders differently in two fresh instances (randomness): block sizes not compared";
        std::vector<std::vector<float>> reference;
        // 512 comes first and becomes the reference; 1, 17 and 4096 must match it within 1e-6, and
        // 17 does not divide 12000.
        for (UInt32 block : {512u, 1u, 17u, 4096u}) {
            auto u = initialised();
            ASSERT_NE(u->au, nullptr);
            feed(*u, noise(12000, 2));
            const auto out = u->render(12000, block);
            if (reference.empty()) {
                reference = out;
                continue;
            }
            EXPECT_LE(maxDifference(out, reference), 1e-6) << block << "-frame blocks";
        }
    }
};

// NaN, infinities and +40 dBFS bursts: the output is finite again within a second.
class NonFiniteAndLoudInput : public Conformance {
    using Conformance::Conformance;
    void TestBody() override {
        auto u = initialised();
        ASSERT_NE(u->au, nullptr);
        // Layout: 12000 noise samples, 480 bad ones, one second (48000 at 48 kHz) to recover, then
        // 12000 that are checked.
        const size_t burst = 12000, length = burst + 480 + 48000 + 12000;
        std::vector<float> x = noise(length, 3);
        for (size_t i = 0; i < 480; ++i)
            x[burst + i] = i % 3 == 0 ? NAN : i % 3 == 1 ? INFINITY : (i % 2 ? 100.0f : -100.0f);
        x[burst + 100] = -INFINITY;
        feed(*u, x);
        const auto out = u->render(length, 512);
        // Checking starts at 60480, the first sample after the recovery second.
        EXPECT_EQ(firstNonFinite(out, burst + 480 + 48000), SIZE_MAX);
    }
};

class ParameterExtremes : public Conformance {
    using Conformance::Conformance;
    void TestBody() override {
        auto u = initialised(48000, 512);
        ASSERT_NE(u->au, nullptr);
        const auto rows = parameters(*u);
        ASSERT_FALSE(rows.empty());
        const std::vector<float> x = noise(4096, 4);
        auto renderFinite = [&](const std::string& what) {
            feed(*u, x);
            EXPECT_EQ(firstNonFinite(u->render(x.size())), SIZE_MAX) << what;
        };
        for (const Row& row : rows) {
            // Default comes last, so each row is back at its default before the next row moves.
            for (float value : {row.info.minValue, row.info.maxValue, row.info.defaultValue}) {
                u->set(row.id, value);
                renderFinite(std::string(row.info.name) + " = " + std::to_string(value));
            }
        }
        for (bool top : {false, true}) {
            for (const Row& row : rows)
                if (row.id != 0) u->set(row.id, top ? row.info.maxValue : row.info.minValue);
            renderFinite(top ? "every parameter at its maximum" : "every parameter at its minimum");
        }
    }
};

class StateRoundTrip : public Conformance {
    using Conformance::Conformance;
    void TestBody() override {
        // Determinism is tested on separate instances before the units under test are made.
        const bool compareAudio = deterministic();
        auto a = initialised();
        ASSERT_NE(a->au, nullptr);
        const auto rows = parameters(*a);
        // Parameter 0 keeps its default; the others move away from theirs, so a restore that
        // ignored them would show.
        for (const Row& row : rows)
            if (row.id != 0) a->set(row.id, probeValue(row.info));
        CFPropertyListRef state = a->saveState();
        ASSERT_NE(state, nullptr);
        auto b = initialised();
        ASSERT_EQ(b->restoreState(state), noErr);
        CFRelease(state);
        for (const Row& row : rows)
            EXPECT_NEAR(b->get(row.id), a->get(row.id), 1e-4 * (row.info.maxValue - row.info.minValue))
                << row.info.name;
        if (!compareAudio) {
            RecordProperty("audio", "not compared: the effect has randomness");
            std::printf("%s: restored parameters compared; audio not compared (randomness)\n", mEffect.name.c_str());
            return;
        }
        feed(*a, noise(12000, 5));
        feed(*b, noise(12000, 5));
        // Both units get the same noise seed, so any difference comes from the restored state.
        EXPECT_LE(maxDifference(a->render(12000), b->render(12000)), 1e-6);
    }
};

// Broken states are refused before anything changes; entries of the wrong type or with unknown
// keys are ignored; a truncated state file does not even read.
class MalformedStates : public Conformance {
    using Conformance::Conformance;
    void TestBody() override {
        auto u = initialised();
        ASSERT_NE(u->au, nullptr);
        const auto rows = parameters(*u);
        // The good state is taken at the defaults, before the probe values are set, so restoring
        // it visibly changes values.
        CFPropertyListRef good = u->saveState();
        ASSERT_NE(good, nullptr);
        for (const Row& row : rows)
            if (row.id != 0) u->set(row.id, probeValue(row.info));
        std::vector<float> before;
        // before holds the probe values, which a refused state must leave untouched.
        for (const Row& row : rows) before.push_back(u->get(row.id));
        auto unchanged = [&](const char* what) {
            for (size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ(u->get(rows[i].id), before[i]) << what << ": " << rows[i].info.name;
        };
        // Each broken dictionary is a mutable copy of the good state with one change, and the
        // caller releases it.
        auto mutated = [&](auto change) {
            CFMutableDictionaryRef d =
                CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(good));
            change(d);
            return d;
        };
        CFNumberRef number = [] {
            int v = 7;
            return CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &v);
        }();
        struct Broken {
            const char* what;
            CFPropertyListRef state;
        } broken[] = {
            {"a string", CFSTR("not a state")},
            {"a number", number},
            {"no version", mutated([](CFMutableDictionaryRef d) { CFDictionaryRemoveValue(d, CFSTR("version")); })},
            {"data of the wrong type",
             mutated([](CFMutableDictionaryRef d) { CFDictionarySetValue(d, CFSTR("data"), CFSTR("x")); })},
            {"another unit's subtype", mutated([](CFMutableDictionaryRef d) {
                 int v = 1234;
                 CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &v);
                 CFDictionarySetValue(d, CFSTR("subtype"), n);
                 CFRelease(n);
             })},
        };
        // Each broken state must fail with a status other than noErr and leave every parameter at
        // its probe value.
        for (const Broken& b : broken) {
            EXPECT_NE(u->restoreState(b.state), noErr) << b.what;
            unchanged(b.what);
        }
        // Starts at index 2 because entry 0 is a constant string and entry 1 is number, which is
        // released next.
        for (size_t i = 2; i < std::size(broken); ++i) CFRelease(broken[i].state);
        CFRelease(number);

        // Unknown keys and wrongly typed entries among the named values are ignored; the rest of
        // the state is taken up and the effect renders finite audio.
        CFPropertyListRef odd = mutated([](CFMutableDictionaryRef d) {
            CFMutableDictionaryRef named = CFDictionaryCreateMutable(
                kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
            // Both named entries hold strings rather than numbers, and one key matches no
            // parameter, so an effect must skip them.
            CFDictionarySetValue(named, CFSTR("NoSuchParameter"), CFSTR("1"));
            CFDictionarySetValue(named, CFSTR("MasterOnOff"), CFSTR("On"));
            CFDictionarySetValue(d, CFSTR("QSDSavedNamedParameters"), named);
            CFRelease(named);
            // An extra top-level key that the restore must also tolerate.
            CFDictionarySetValue(d, CFSTR("QSDSavedLastPreset"), kCFBooleanTrue);
        });
        EXPECT_EQ(u->restoreState(odd), noErr);
        CFRelease(odd);
        // The odd state derives from the good one, so every parameter must come back at its
        // default.
        for (const Row& row : rows)
            EXPECT_EQ(u->get(row.id), row.info.defaultValue) << "the good state's value of " << row.info.name;
        feed(*u, noise(4096, 6));
        EXPECT_EQ(firstNonFinite(u->render(4096)), SIZE_MAX);

        // A state file cut short either does not read, or restores whole, or is refused without a
        // change (a lenient reader may accept a file missing only its closing tags).
        CFDataRef xml = CFPropertyListCreateData(kCFAllocatorDefault, good, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        ASSERT_NE(xml, nullptr);
        // Cuts the file at 10 bytes, a third, a half, and 10 bytes short of the end.
        for (CFIndex cut :
             {CFIndex(10), CFDataGetLength(xml) / 3, CFDataGetLength(xml) / 2, CFDataGetLength(xml) - 10}) {
            CFDataRef part = CFDataCreate(kCFAllocatorDefault, CFDataGetBytePtr(xml), cut);
            CFPropertyListRef parsed = CFPropertyListCreateWithData(kCFAllocatorDefault, part, 0, nullptr, nullptr);
            CFRelease(part);
            // A cut the parser rejects is not a state and is skipped.
            if (!parsed) continue;
            for (const Row& row : rows)
                if (row.id != 0) u->set(row.id, probeValue(row.info));
            const bool restored = u->restoreState(parsed) == noErr;
            CFRelease(parsed);
            for (size_t i = 0; i < rows.size(); ++i)
                EXPECT_NEAR(u->get(rows[i].id), restored ? rows[i].info.defaultValue : before[i],
                            1e-5 * (rows[i].info.maxValue - rows[i].info.minValue))
                    << "cut at " << cut << (restored ? ", restored: " : ", refused: ") << rows[i].info.name;
        }
        CFRelease(xml);
        CFRelease(good);
    }
};

template <typename Check>
void add(const Effect& effect, const char* check) {
    std::string name;
    // Drops everything up to the first colon, then keeps letters and digits, so "QSD: Test Effect"
    // becomes "TestEffect".
    for (char c : effect.name.substr(effect.name.find(':') == std::string::npos ? 0 : effect.name.find(':') + 1))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    // For example Conformance/TestEffect, with one test per check name.
    const std::string suite = "Conformance/" + name;
    ::testing::RegisterTest(suite.c_str(), check, nullptr, nullptr, __FILE__, __LINE__,
                            [effect]() -> Conformance* { return new Check(effect); });
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Bundles are found before RUN_ALL_TESTS so that their tests can be registered.
    const std::vector<Effect> effects = effectsOfTheBuild();
    // With no bundles the run exits with 1 instead of passing with no tests.
    if (effects.empty()) {
        std::fprintf(stderr, "no effect bundles in %s\n", QSD_COMPONENTS_DIR);
        return 1;
    }
    for (const Effect& e : effects) {
        // Seven checks per bundle, each registered as its own test.
        add<ChannelPairs>(e, "ChannelPairs");
        add<SampleRatesAndLatency>(e, "SampleRatesAndLatency");
        add<BlockSizes>(e, "BlockSizes");
        add<NonFiniteAndLoudInput>(e, "NonFiniteAndLoudInput");
        add<ParameterExtremes>(e, "ParameterExtremes");
        add<StateRoundTrip>(e, "StateRoundTrip");
        add<MalformedStates>(e, "MalformedStates");
    }
    return RUN_ALL_TESTS();
}
