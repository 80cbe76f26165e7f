// The manuals' figures, measured: each test renders through an effect bundle of the build, as a
// host does, checks what the manual says, and checks that the manual still says it (its words are
// quoted here, so neither can drift from the other unnoticed). Tolerances leave room for float
// rounding in the effects' code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ExampleSignal.h"
#include "QSDProcess.h"
#include "QSDSignalMeasures.h"
#include "QSDTestSignals.h"
#include "QSDTestUnit.h"

namespace {

using Channels = std::vector<std::vector<float>>;
using qsd::test::levelDB;
using qsd::test::peakDB;

// One effect bundle of the build, opened through the host library.
class Effect : public qsd::test::Unit {
public:
    Effect(const char* subtype, double rate = 48000, UInt32 channels = 2)
        : Unit(QSD_COMPONENTS_DIR, subtype, "QSDe"), mRate(rate) {
        EXPECT_NE(au, nullptr) << subtype;
        EXPECT_EQ(initialize(channels, channels, rate), noErr);
    }
    // The parameter whose display name without spaces, "/" and "-" is codename.
    void set(const std::string& codename, float value) {
        if (const auto id = idOf(codename)) Unit::set(*id, value);
    }
    // Set as the effect reads the text: a frequency row published as a slider position reads hertz.
    void setText(const std::string& codename, const char* text) {
        if (const auto id = idOf(codename)) {
            OSStatus status = noErr;
            const float value = valueFromText(*id, text, &status);
            EXPECT_EQ(status, noErr) << codename << " " << text;
            Unit::set(*id, value);
        }
    }
    std::optional<AudioUnitParameterID> idOf(const std::string& codename) {
        std::optional<AudioUnitParameterID> found;
        forEachParameter([&](AudioUnitParameterID id, const std::string& name, const AudioUnitParameterInfo&) {
            if (name == codename) found = id;
        });
        EXPECT_TRUE(found.has_value()) << "no parameter " << codename;
        return found;
    }
    template <class F>
    void forEachParameter(F&& f) {
        UInt32 size = 0;
        Boolean writable = false;
        AudioUnitGetPropertyInfo(au, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable);
        std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
        AudioUnitGetProperty(au, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size);
        for (AudioUnitParameterID id : ids) {
            AudioUnitParameterInfo info{};
            UInt32 infoSize = sizeof info;
            AudioUnitGetProperty(au, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &infoSize);
            std::string name = qsd::test::text(info.cfNameString);
            if (info.flags & kAudioUnitParameterFlag_CFNameRelease) CFRelease(info.cfNameString);
            name.erase(
                std::remove_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '/' || c == '-'; }),
                name.end());
            f(id, name, info);
        }
    }
    UInt32 latency() { return latencySamples(mRate); }
    // The output lined up with the input (the reported latency dropped), of the input's length.
    Channels process(const Channels& input) {
        const UInt32 delay = latency();
        source.channels = input;
        source.position = 0;
        Channels out = render(input[0].size() + delay);
        for (auto& c : out) c.erase(c.begin(), c.begin() + delay);
        return out;
    }
    double rate() const { return mRate; }
    // The parameter's range and the names of its values, as the effect reports them.
    AudioUnitParameterInfo info(const std::string& codename) {
        AudioUnitParameterInfo result{};
        forEachParameter([&](AudioUnitParameterID, const std::string& name, const AudioUnitParameterInfo& i) {
            if (name == codename) result = i;
        });
        return result;
    }

private:
    double mRate;
};

Channels stereo(const std::vector<float>& x) { return {x, x}; }

Channels example(double rate, double seconds) { return qsd::render::makeExampleSignal(rate, seconds).channels; }

double peakOf(const Channels& x, size_t from = 0) {
    double p = -1000;
    for (const auto& c : x) p = std::max(p, peakDB(c, from, c.size()));
    return p;
}

// RMS level in dB of x[from, end), both channels.
double rmsDB(const Channels& x, size_t from = 0) {
    double sum = 0;
    size_t n = 0;
    for (const auto& c : x)
        for (size_t i = from; i < c.size(); ++i) sum += double(c[i]) * c[i], ++n;
    return 10 * std::log10(sum / double(n));
}

// RMS of x[from, from + n).
double rmsOf(const std::vector<float>& x, size_t from, size_t n) {
    double s = 0;
    for (size_t i = from; i < from + n; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(n));
}

// The manual of code, its whitespace folded to single spaces.
std::string manual(const std::string& code) {
    std::ifstream f(std::string(QSD_SOURCE_DIR) + "/plugins/" + code + "/manual/" + code + ".md");
    std::string text, folded;
    text.assign(std::istreambuf_iterator<char>(f), {});
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!folded.empty() && folded.back() != ' ') folded += ' ';
        } else {
            folded += c;
        }
    }
    return folded;
}

#define EXPECT_MANUAL_SAYS(code, words) \
    EXPECT_NE(manual(code).find(words), std::string::npos) << code << "'s manual no longer says: " << words

}  // namespace

// Subtypes of the six effects, by the code name of their manual.
const char* subtypeOf(const std::string& code) {
    return code == "PX9"      ? "Px9c"
           : code == "Okrel"  ? "Okrl"
           : code == "Dorrel" ? "Drrl"
           : code == "Fennic" ? "Fnnc"
           : code == "NW4"    ? "Nw4t"
                              : "Ambr";
}

// The delays the manuals state are the latencies the effects report.
TEST(ManualClaims, Latencies) {
    struct Case {
        const char* code;
        double rate;
        UInt32 latency;
        const char* words;
    } cases[] = {
        {"PX9", 44100, 16, "delays the audio by a few samples (16 at 44.1 kHz)"},
        {"Okrel", 44100, 512, "delays the audio by 512 samples at 44.1 and 48 kHz"},
        {"Okrel", 48000, 512, "delays the audio by 512 samples at 44.1 and 48 kHz"},
        {"Dorrel", 44100, 256, "delays the audio by 256 samples at 44.1 and 48 kHz"},
        {"Dorrel", 48000, 256, "delays the audio by 256 samples at 44.1 and 48 kHz"},
        {"Fennic", 48000, 768, "delays the audio by 768 samples at 48 kHz (3/4 of the frame length at any rate)"},
        {"NW4", 48000, 0, "it adds no latency"},
        {"NW4", 96000, 0, "it adds no latency"},
        {"Ambrin", 48000, 0, "adds no latency"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(c.rate));
        EXPECT_MANUAL_SAYS(c.code, c.words);
        EXPECT_MANUAL_SAYS(c.code, "Off passes the signal through unchanged");
        Effect e(subtypeOf(c.code), c.rate);
        EXPECT_EQ(e.latency(), c.latency);
        // Switched off, the effect passes the signal through unchanged, delayed by the latency it
        // reports, as every manual says.
        e.set("MasterOnOff", 0);
        std::vector<float> impulse(c.latency + 24000, 0.0f);
        impulse[20000] = 0.25f;
        e.source.channels = {impulse, impulse};
        e.source.position = 0;
        const auto out = e.render(impulse.size());
        EXPECT_EQ(qsd::test::peakIndex(out[0]), 20000 + c.latency);
        EXPECT_NEAR(out[0][20000 + c.latency], 0.25f, 1e-5f);
    }
}

// Ranges and steps the manuals state, as the effects report them.
TEST(ManualClaims, ParameterRanges) {
    struct Case {
        const char* code;
        const char* parameter;
        float min, max;
        const char* words;
    } cases[] = {
        {"Okrel", "Threshold", -36, 0, "from 0 to -36 dB"},
        {"Dorrel", "OkrelThreshold", -24, 0, "from 0 to -24 dB"},
        {"Dorrel", "FilterFreq", 20, 20000, "from 20 Hz to 20 kHz"},
        {"Dorrel", "FilterSlope", 6, 96, "from a gentle 6 dB/Oct to a brick-wall 96 dB/Oct"},
        {"Dorrel", "FilterResonance", 0, 18, "up to 18 dB"},
        {"Fennic", "LossGain", -24, 24, "from -24 to +24 dB"},
        {"Fennic", "FilterSlope", 6, 96, "from 6 to 96 dB/Oct"},
        {"NW4", "MasterGain", -15, 15, "from -15 to +15 dB"},
        {"NW4", "BassGain", -15, 15, "up to 15 dB either way"},
        {"NW4", "TrebleGain", -15, 15, "up to 15 dB either way"},
        {"NW4", "LowCutSlope", 6, 48, "from a gentle 6 dB/Oct to a steep 48 dB/Oct"},
        {"NW4", "HighCutSlope", 6, 48, "from 6 to 48 dB/Oct"},
        {"NW4", "BassFreq", 20, 1000, "from 20 Hz to 1 kHz"},
        {"NW4", "TrebleFreq", 1000, 20000, "from 1 kHz to 20 kHz"},
        {"NW4", "MasterMix", 0, 200, "up to 200% twice the curve"},
        {"Ambrin", "Angle", 0, 75, "from 0° to 75°"},
        {"Ambrin", "Amount", 0, 150, "up to 150%"},
        {"Ambrin", "BassGain", -9, 9, "up to 9 dB either way"},
        {"Ambrin", "TrebleGain", -9, 9, "up to 9 dB either way"},
        {"Ambrin", "BassFreq", 20, 1000, "from 20 Hz to 1 kHz"},
        {"Ambrin", "TrebleFreq", 1000, 20000, "from 1 kHz to 20 kHz"},
        {"Ambrin", "SoftStartTime", 0, 1000, "up to one second"},
        {"PX9", "LoFiNoiseGain", -60, 12, "towards +12 dB"},
        {"PX9", "WowFlutterPhase", 0, 360, "at 180°"},
        {"PX9", "DigitalRefLevel", -36, 0, "towards 0 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.parameter);
        EXPECT_MANUAL_SAYS(c.code, c.words);
        Effect e(subtypeOf(c.code));
        const AudioUnitParameterInfo info = e.info(c.parameter);
        EXPECT_EQ(info.minValue, c.min);
        EXPECT_EQ(info.maxValue, c.max);
    }
}

// Sines summed, each fading in over 150 ms (a raised cosine), so that filters and limiters settle
// without the transient of an abrupt onset.
struct Tone {
    double hz, amplitude;
};

// The level in dB, relative to an amplitude of `reference`, at each frequency of `at` in e's output
// for `tones`, over the second half of `seconds` (whole cycles of every even frequency). The input
// runs on for a tenth of a second past the measured span, so that its abrupt end, which a look-ahead
// limiter sees coming and a steep filter rings on, stays out of it.
std::vector<double> levelsAt(Effect& e, const std::vector<Tone>& tones, const std::vector<double>& at, double reference,
                             double seconds = 1) {
    const double rate = e.rate();
    const size_t n = size_t(rate * seconds), total = n + size_t(rate / 10), fade = size_t(rate * 0.15);
    std::vector<float> x(total, 0.0f);
    for (const Tone& t : tones)
        for (size_t i = 0; i < total; ++i) {
            const double rise = i < fade ? 0.5 - 0.5 * std::cos(M_PI * double(i) / double(fade)) : 1.0;
            x[i] += float(rise * t.amplitude * std::sin(2 * M_PI * t.hz * double(i) / rate));
        }
    std::vector<float> out = e.process(stereo(x))[0];
    out.resize(n);
    std::vector<double> levels;
    for (double hz : at) levels.push_back(levelDB(out, n / 2, hz, rate, reference));
    return levels;
}

// The gain in dB of e for a sine of hz.
double toneGain(Effect& e, double hz, double amplitude = 0.1) {
    return levelsAt(e, {{hz, amplitude}}, {hz}, amplitude)[0];
}

// The level after a second of a steady sine, in dBFS (the peak of the next quarter second).
double settledPeak(Effect& e, double hz, double amplitude) {
    const auto out = e.process(stereo(qsd::test::sine(hz, size_t(e.rate() * 1.25), e.rate(), amplitude)));
    return peakOf(out, size_t(e.rate()));
}

TEST(ManualClaims, OkrelHoldsSteadyTonesAndLetsTransientsPass) {
    EXPECT_MANUAL_SAYS("Okrel", "ceiling of -0.1 dBFS");
    EXPECT_MANUAL_SAYS("Okrel",
                       "It holds steady material at the ceiling and lets short transients through, so it is "
                       "not a true-peak limiter.");
    EXPECT_MANUAL_SAYS("Okrel", "steady tones are held within half a decibel of -0.1 dBFS");
    for (double hz : {100.0, 5000.0})
        for (double amplitude : {0.5, 1.0}) {
            SCOPED_TRACE(::testing::Message() << hz << " Hz at " << amplitude);
            Effect okrel("Okrl");
            okrel.set("Threshold", -6);
            EXPECT_NEAR(settledPeak(okrel, hz, amplitude), -0.1, 0.5);
        }
    // A mix of plucked chords and drum hits peaking at -3 dBFS, at -6 dB and with Loud Master
    // (-9 dB, Color 120%).
    EXPECT_MANUAL_SAYS("Okrel",
                       "the sharpest transients of a mix (drum hits, plucked notes) pass the ceiling by up to "
                       "about 2 dB");
    for (const auto& [threshold, color] : {std::pair{-6.0f, 100.0f}, std::pair{-9.0f, 120.0f}}) {
        SCOPED_TRACE(threshold);
        Effect okrel("Okrl");
        okrel.set("Threshold", threshold);
        okrel.set("Color", color);
        const double peak = peakOf(okrel.process(example(48000, 2)));
        EXPECT_GT(peak, 0.5) << "transients pass the ceiling";
        EXPECT_LT(peak, 2.6) << "by about 2 dB at most";
    }
}

TEST(ManualClaims, OkrelRatiosAndDrive) {
    // Constant Gain on gives the drive back whole: what is missing from the output is the reduction.
    // A sine at the ceiling, driven 6 dB over it.
    EXPECT_MANUAL_SAYS("Okrel", "With 2:1 a level 6 dB over the ceiling is reduced by 3 dB");
    EXPECT_MANUAL_SAYS("Okrel", "20:1 takes away 95% of the overshoot of a steady level");
    EXPECT_MANUAL_SAYS("Okrel", "(87.5%, 75% and 50% are taken away)");
    const double ceiling = std::pow(10.0, -0.1 / 20);
    const double taken[] = {0.5, 0.75, 0.875, 0.95};
    for (int ratio = 0; ratio < 4; ++ratio) {
        SCOPED_TRACE(ratio);
        Effect okrel("Okrl");
        okrel.set("Threshold", -6);
        okrel.set("Color", 0);
        okrel.set("ConstantGain", 1);
        okrel.set("Ratio", float(ratio));
        EXPECT_NEAR(-0.1 - settledPeak(okrel, 1000, ceiling), 6 * taken[ratio], 0.15);
    }
    // Quiet passages are below the ceiling: only the drive, less what the ratio gives back, applies.
    EXPECT_MANUAL_SAYS("Okrel", "At -6 dB the signal is raised by 6 dB");
    EXPECT_MANUAL_SAYS("Okrel", "With Constant Gain off, quiet passages come out 5.7 dB louder at 20:1");
    Effect okrel("Okrl");
    okrel.set("Threshold", -6);
    okrel.set("Color", 0);
    EXPECT_NEAR(settledPeak(okrel, 1000, 0.01) + 40, 5.7, 0.1);
}

TEST(ManualClaims, OkrelClipsTheBassLessUnlessDrivenHard) {
    EXPECT_MANUAL_SAYS("Okrel",
                       "a soft clip of the content above 125 Hz, mixed in by Color. The split is gentle, so the bass "
                       "is spared rather than left out");
    EXPECT_MANUAL_SAYS("Okrel",
                       "a 50 Hz note driven up to 6 dB over full scale leaves over 10 dB less intermodulation "
                       "on the highs than a note at 1 kHz, but driven 12 dB over it is clipped as much");
    EXPECT_MANUAL_SAYS("Okrel",
                       "The bass is clipped far less than the rest unless it is driven more than about 6 dB "
                       "over full scale");
    // The saturation weighs the bass, so the bass's own distortion does not show the split, but the
    // clip does show in how a note disturbs a quiet 10 kHz tone riding on it: the sidebands at 1 and
    // 2 times the note's distance, relative to the tone (the limiter's steady gain cancels). A note
    // at -12 dBFS, driven by Threshold -12, -18 and -24 dB, reaches the clip at 0, +6 and +12 dBFS;
    // Color at its default.
    const double high = 10000;
    auto intermodulation = [&](float threshold, float color, double note) {
        Effect okrel("Okrl");
        okrel.set("Threshold", threshold);
        okrel.set("Color", color);
        const auto l = levelsAt(okrel, {{note, 0.25}, {high, 0.01}},
                                {high, high - note, high + note, high - 2 * note, high + 2 * note}, 1.0);
        double power = 0;
        for (size_t k = 1; k < l.size(); ++k) power += std::pow(10, (l[k] - l[0]) / 10);
        return 10 * std::log10(power);
    };
    EXPECT_LT(intermodulation(-12, 0, 1000), -80) << "none without colour";
    struct Case {
        float threshold;
        double spared;  // how much less a 50 Hz note disturbs than a 1 kHz one, in dB
    } cases[] = {{-12, 10}, {-18, 10}, {-24, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        const double bass = intermodulation(c.threshold, 100, 50), mid = intermodulation(c.threshold, 100, 1000);
        EXPECT_GT(mid, -40) << "the 1 kHz note is clipped";
        if (c.spared > 0) {
            EXPECT_LT(bass, mid - c.spared);
        } else {
            EXPECT_NEAR(bass, mid, -c.spared);
        }
    }
}

TEST(ManualClaims, OkrelReleaseOfDeepAndShallowReductions) {
    EXPECT_MANUAL_SAYS("Okrel", "Below 0.75 deep reductions also recover faster than shallow ones");
    EXPECT_MANUAL_SAYS("Okrel",
                       "at 0.5 a 12 dB reduction is gone in less than half the time a 3 dB one takes, while "
                       "from 0.75 up both take about as long");
    // A 1 kHz tone held `depth` dB down by the limiter (20:1) drops to -20 dBFS, under the ceiling;
    // the gain, in 1 ms windows, recovers from 10% to 90% of the way back to 0 dB.
    const double rate = 48000;
    auto recovery = [&](float releaseTimeConstant, double depth) {
        Effect okrel("Okrl", rate);
        okrel.set("Color", 0);
        okrel.set("ReleaseTimeConstant", releaseTimeConstant);
        const size_t step = 12000, n = 60000, w = 48;  // a whole period of the tone per window
        const double loud = std::pow(10, (depth / 0.95 - 0.1) / 20), quiet = 0.1;
        std::vector<float> x = qsd::test::sine(1000, n, rate, 1.0);
        for (size_t i = 0; i < n; ++i) x[i] *= float(i < step ? loud : quiet);
        const auto out = okrel.process(stereo(x))[0];
        double start = -1;
        for (size_t i = step - 960; i + w <= n; i += w) {  // the look-ahead starts the release early
            const double gain = 20 * std::log10(rmsOf(out, i, w) * std::sqrt(2.0) / (i < step ? loud : quiet));
            if (start < 0 && gain > -0.9 * depth) start = double(i);
            if (gain > -0.1 * depth) return (double(i) - start) / rate * 1000;
        }
        return -1.0;
    };
    for (float rtc : {0.25f, 0.5f, 0.75f, 2.0f}) {
        SCOPED_TRACE(rtc);
        const double shallow = recovery(rtc, 3), deep = recovery(rtc, 12);
        ASSERT_GT(shallow, 0) << "a 3 dB reduction recovers";
        ASSERT_GE(deep, 0) << "a 12 dB reduction recovers";
        if (rtc < 0.75f) {
            EXPECT_LT(deep, 0.5 * shallow);
        } else {
            EXPECT_NEAR(deep / shallow, 1, 0.1);
        }
    }
}

TEST(ManualClaims, StereoLinking) {
    // A loud left channel and a quiet right one, driven 12 dB into the limiter with the drive given
    // back, Color 0: unlinked, the quiet one is left alone; linked, it follows the loud one down.
    EXPECT_MANUAL_SAYS("Okrel", "at 0% each limits on its own, at 100% both follow the louder one");
    EXPECT_MANUAL_SAYS("Dorrel",
                       "On, both channels are limited by the same amount, which keeps the stereo image steady. Off, "
                       "each channel is limited on its own");
    struct Case {
        const char* subtype;
        const char* prefix;  // of the limiter's parameters
        const char* link;
        float linked;
    } cases[] = {{"Okrl", "", "LinkAmount", 100}, {"Drrl", "Okrel", "OkrelStereoLink", 1}};
    for (const Case& c : cases)
        for (float link : {0.0f, c.linked}) {
            SCOPED_TRACE(std::string(c.subtype) + " " + std::to_string(link));
            Effect e(c.subtype);
            const std::string prefix = c.prefix;
            if (prefix == "Okrel") e.set("FilterType", 3);  // Off
            e.set(prefix + "Threshold", -12);
            e.set(prefix + "Color", 0);
            e.set(prefix + "ConstantGain", 1);
            e.set(c.link, link);
            const size_t n = 96000;
            const auto out = e.process({qsd::test::sine(1000, n, 48000, 0.5), qsd::test::sine(1000, n, 48000, 0.01)});
            const double left = peakOf({out[0]}, 72000) + 6, right = peakOf({out[1]}, 72000) + 40;  // change in dB
            EXPECT_LT(left, -5) << "the loud channel is limited";
            if (link == 0)
                EXPECT_NEAR(right, 0, 0.1) << "the quiet one is left alone";
            else
                EXPECT_NEAR(right, left, 0.5) << "the quiet one follows the loud one";
        }
}

// The PX9 measures below run a mix of plucked chords and drum hits peaking at -3 dBFS.
TEST(ManualClaims, PX9DigitalRefLevelMovesTheOutputLevel) {
    EXPECT_MANUAL_SAYS("PX9",
                       "the output is about 4 dB quieter than the input at -36 dB, and about 5, 8 and 10 dB "
                       "louder at -18, -6 and 0 dB");
    const auto in = example(48000, 2);
    for (const auto& [ref, change] :
         {std::pair{-36.0f, -4.0}, std::pair{-18.0f, 5.0}, std::pair{-6.0f, 8.0}, std::pair{0.0f, 10.0}}) {
        SCOPED_TRACE(ref);
        Effect px9("Px9c");
        px9.set("DigitalRefLevel", ref);
        px9.set("WowFlutterAmount", 0);
        px9.set("LoFiAmount", 0);
        EXPECT_NEAR(rmsDB(px9.process(in)) - rmsDB(in), change, 1.0);
    }
    EXPECT_MANUAL_SAYS("PX9", "at the Default such a mix comes out about 1 dB above full scale");
    Effect px9("Px9c");
    EXPECT_NEAR(peakOf(px9.process(in)), 1.0, 0.6);
}

// The meter's average over a render, as qsd-render reports it.
double averageReduction(const std::vector<std::string>& settings) {
    qsd::test::TemporaryFolder folder;
    std::vector<std::string> args = {QSD_RENDER_EXE, "PX9", "--example", folder / "out.wav", "--seconds", "2"};
    args.insert(args.end(), settings.begin(), settings.end());
    const qsd::test::ProcessResult r = qsd::test::runProcess(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t at = r.err.find("average ");
    return at == std::string::npos ? 0.0 : std::strtod(r.err.c_str() + at + 8, nullptr);
}

TEST(ManualClaims, PX9MeterReadings) {
    EXPECT_MANUAL_SAYS("PX9", "it averages about -14 dB with Gentle Glue, -18 dB at the Default and -30 dB at 100%");
    EXPECT_NEAR(averageReduction({"--preset", "Gentle Glue"}), -14, 1.5);
    EXPECT_NEAR(averageReduction({"--preset", "Default"}), -18, 1.5);
    EXPECT_NEAR(averageReduction({"--set", "CompressionAmount=100%"}), -30, 1.5);
}

// The instantaneous frequency in hertz of a sine near hz in x, every millisecond: x is mixed down by
// hz and low-passed (three one-period moving averages, which remove the mix's image), and the
// phase of what is left is followed.
std::vector<double> instantaneousFrequency(const std::vector<float>& x, double hz, double rate) {
    const size_t period = size_t(std::lround(rate / hz)), step = size_t(rate / 1000);
    std::vector<std::complex<double>> z(x.size());
    for (size_t i = 0; i < x.size(); ++i) z[i] = double(x[i]) * std::polar(1.0, -2 * M_PI * hz * double(i) / rate);
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<std::complex<double>> smooth(z.size() - period);
        std::complex<double> sum = 0;
        for (size_t i = 0; i < period; ++i) sum += z[i];
        for (size_t i = 0; i < smooth.size(); ++i) {
            smooth[i] = sum / double(period);
            sum += z[i + period] - z[i];
        }
        z = std::move(smooth);
    }
    std::vector<double> f;
    for (size_t i = 0; i + step < z.size(); i += step)
        f.push_back(hz + std::arg(z[i + step] / z[i]) / (2 * M_PI) * rate / double(step));
    return f;
}

TEST(ManualClaims, PX9WowFlutterDepthIsTheSameAtEverySpeed) {
    EXPECT_MANUAL_SAYS("PX9", "Faster speeds wobble faster; the depth of the pitch change stays the same.");
    EXPECT_MANUAL_SAYS("PX9",
                       "At 100% the pitch swings by up to 6% either way, about a semitone; at the default 15% by "
                       "about 1%.");
    // A 1 kHz tone, its pitch followed over one whole cycle of the wow after the parameter ramps:
    // the highest and the lowest pitch, and how far apart they are (the shorter way round) in
    // cycles of the record's turn (the wow's rate: 0.56, 0.75 and 1.3 turns a second), which is the
    // same at every speed when only the pace changes.
    const double rate = 48000;
    const double turnsPerSecond[] = {33.3333 / 60, 45.0 / 60, 78.0 / 60};
    struct Swing {
        double high, low, apart;
    };
    auto swing = [&](float amount, int speed) {
        Effect px9("Px9c", rate);
        px9.set("CompressionAmount", 0);
        px9.set("LoFiAmount", 0);
        px9.set("WowFlutterAmount", amount);
        px9.set("WowFlutterSpeed", float(speed));
        const auto f =
            instantaneousFrequency(px9.process(stereo(qsd::test::sine(1000, size_t(rate * 2.2), rate)))[0], 1000, rate);
        const auto from = f.begin() + 300, to = from + std::lround(1000 / turnsPerSecond[speed]);  // milliseconds
        const auto [low, high] = std::minmax_element(from, to);
        const double apart = std::fabs(double(high - low)) / 1000 * turnsPerSecond[speed];
        return Swing{*high / 1000 - 1, *low / 1000 - 1, std::min(apart, 1 - apart)};
    };
    const Swing slowest = swing(100, 0);
    EXPECT_NEAR(slowest.high, 0.06, 0.005);
    EXPECT_NEAR(slowest.low, -0.06, 0.005);
    EXPECT_NEAR(slowest.apart, 0.5, 0.05);
    for (int speed : {1, 2}) {
        SCOPED_TRACE(speed);
        const Swing s = swing(100, speed);
        EXPECT_NEAR(s.high, slowest.high, 0.001);
        EXPECT_NEAR(s.low, slowest.low, 0.001);
        EXPECT_NEAR(s.apart, slowest.apart, 0.01) << "the same wobble, faster";
    }
    const Swing standard = swing(15, 0);
    EXPECT_NEAR(standard.high, 0.01, 0.002);
    EXPECT_NEAR(standard.low, -0.01, 0.002);
}

TEST(ManualClaims, PX9HumIsSixtyHertzWithOddHarmonics) {
    EXPECT_MANUAL_SAYS("PX9", "a quiet 60 Hz hum with its odd harmonics");
    Effect px9("Px9c");
    px9.set("LoFiNoiseGain", 12);
    px9.set("LoFiAmount", 100);
    px9.set("WowFlutterAmount", 0);
    px9.set("CompressionAmount", 0);
    const auto out = px9.process(stereo(std::vector<float>(48000, 0.0f)));
    const size_t n = 24000;  // whole periods of 60 Hz
    const double fundamental = levelDB(out[0], n, 60, 48000, 1.0);
    EXPECT_GT(fundamental, -90);
    for (double even : {120.0, 240.0}) EXPECT_LT(levelDB(out[0], n, even, 48000, 1.0), fundamental - 20) << even;
    EXPECT_GT(levelDB(out[0], n, 180, 48000, 1.0), fundamental - 15);
}

TEST(ManualClaims, FennicLossAmountKeepsFewerFrequencies) {
    EXPECT_MANUAL_SAYS("Fennic",
                       "to about 22 of a frame's 512 at 50% (at 44.1 and 48 kHz), 6 at 70% and 3 at 80%, "
                       "and from 89% up only the single strongest one remains");
    // 48 tones at the centres of every eighth bin of a 1024-point frame, each 1 dB below the one
    // beneath it, ranked by level alone (Flat): the kept bins go to the lowest tones, one to three
    // bins each (a tone's centre bin and its strongest neighbours), so n bins keep from n / 3 to n
    // tones, and a single bin keeps exactly the strongest tone.
    const double rate = 48000, binHz = rate / 1024;
    const size_t n = size_t(rate);
    const int count = 48;
    auto amplitude = [](int t) { return 0.01 * std::pow(10.0, -1.0 * (t - 1) / 20); };
    std::vector<float> tones(n, 0.0f);
    for (int t = 1; t <= count; ++t)
        for (size_t i = 0; i < n; ++i)
            tones[i] += float(amplitude(t) * std::sin(2 * M_PI * 8 * t * binHz * double(i) / rate));
    for (const auto& [amount, kept] :
         {std::pair{0.0f, count}, std::pair{50.0f, 22}, std::pair{70.0f, 6}, std::pair{80.0f, 3}, std::pair{88.0f, 2},
          std::pair{89.0f, 1}, std::pair{100.0f, 1}}) {
        SCOPED_TRACE(amount);
        Effect fennic("Fnnc", rate);
        fennic.set("Weighting", 1);
        fennic.set("HighCutFreq", 20000);
        fennic.set("LossAmount", amount);
        const auto out = fennic.process({tones, tones});
        std::vector<int> heard;
        for (int t = 1; t <= count; ++t)
            if (levelDB(out[0], 16384, 8 * t * binHz, rate, amplitude(t)) > -30) heard.push_back(t);
        if (kept == count || kept == 1) {
            EXPECT_EQ(int(heard.size()), kept);
        } else {
            EXPECT_GE(int(heard.size()), (kept + 2) / 3);
            EXPECT_LE(int(heard.size()), kept);
        }
        // The strongest ones are those kept.
        for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], int(i) + 1);
    }
}

TEST(ManualClaims, DorrelHoldsItsLimitersAndClipper) {
    // A steady tone driven into the limiters comes out at their ceiling; the clipper keeps every
    // sample of a hot mix under full scale.
    EXPECT_MANUAL_SAYS("Dorrel", "both limiters hold the level to -0.1 dBFS");
    EXPECT_MANUAL_SAYS("Dorrel", "Digital clipper** at -0.01 dBFS, so no sample leaves the section above full scale");
    EXPECT_MANUAL_SAYS("Dorrel", "at -6 dB the signal is raised by 6 dB and the limiters hold the peaks at -0.1 dBFS");
    Effect tone("Drrl");
    tone.set("FilterType", 3);  // Off
    tone.set("OkrelThreshold", -6);
    EXPECT_NEAR(settledPeak(tone, 1000, 0.5), -0.1, 0.3);
    for (float threshold : {-6.0f, -24.0f}) {
        SCOPED_TRACE(threshold);
        Effect dorrel("Drrl");
        dorrel.set("OkrelThreshold", threshold);
        dorrel.set("FilterResonance", 18);
        std::vector<std::vector<float>> hot = example(48000, 2);
        for (auto& c : hot)
            for (float& x : c) x *= 2;  // +3 dBFS peaks
        EXPECT_LE(peakOf(dorrel.process(hot)), -0.01 + 0.001);
    }
}

TEST(ManualClaims, NuwelbyCurveScalesAndMirrors) {
    const double rate = 48000;
    auto bassAt50 = [&](float gain, float mix) {
        Effect nw4("Nw4t", rate);
        nw4.set("BassGain", gain);
        nw4.set("MasterMix", mix);
        return toneGain(nw4, 50);
    };
    EXPECT_MANUAL_SAYS("NW4",
                       "100% is the curve as set, 50% half of it in decibels, 0% flat, and up to 200% twice the "
                       "curve");
    const double full = bassAt50(6, 100);
    EXPECT_NEAR(full, 6, 0.5) << "a shelf well below its frequency";
    EXPECT_NEAR(bassAt50(6, 50), full / 2, 0.1);
    EXPECT_NEAR(bassAt50(6, 0), 0, 0.05);
    EXPECT_NEAR(bassAt50(6, 200), full * 2, 0.2);
    EXPECT_MANUAL_SAYS("NW4", "A cut is the exact mirror of the same boost.");
    EXPECT_NEAR(bassAt50(-6, 100), -full, 0.05);
    EXPECT_MANUAL_SAYS("NW4", "The output level, from -15 to +15 dB.");
    Effect gain("Nw4t", rate);
    gain.set("MasterGain", -15);
    EXPECT_NEAR(toneGain(gain, 1000), -15, 0.05);
}

TEST(ManualClaims, AmbrinhallMonitoring) {
    const double rate = 48000;
    const size_t n = size_t(rate);
    const Channels in = {qsd::test::sine(1000, n, rate, 0.1), qsd::test::sine(1500, n, rate, 0.1)};
    auto level = [&](const Channels& out, size_t channel, double hz) {
        return levelDB(out[channel], 24000, hz, rate, 0.1);
    };
    EXPECT_MANUAL_SAYS("Ambrin", "0% is plain headphone listening");
    Effect plain("Ambr", rate);
    plain.set("Amount", 0);
    const Channels direct = plain.process(in);
    EXPECT_NEAR(level(direct, 0, 1000), 0, 0.05);
    EXPECT_LT(level(direct, 0, 1500), -80) << "nothing of the right channel in the left ear";
    EXPECT_MANUAL_SAYS("Ambrin", "Lowers the output by 20 dB");
    Effect dim("Ambr", rate);
    dim.set("Amount", 0);
    dim.set("Dim", 1);
    EXPECT_NEAR(level(dim.process(in), 0, 1000), -20, 0.1);
    EXPECT_MANUAL_SAYS("Ambrin", "Towards +100% the left channel is turned down until it is silent");
    Effect balance("Ambr", rate);
    balance.set("Amount", 0);
    balance.set("LRBalance", 100);
    const Channels leaning = balance.process(in);
    EXPECT_LT(level(leaning, 0, 1000), -80);
    EXPECT_NEAR(level(leaning, 1, 1500), 0, 0.1);
    EXPECT_MANUAL_SAYS("Ambrin", "Boosts or cuts the low frequencies below Bass Freq, up to 9 dB either way.");
    EXPECT_MANUAL_SAYS("Ambrin", "Boosts or cuts the high frequencies above Treble Freq, up to 9 dB either way.");
    for (const auto& [shelf, hz] : {std::pair{"BassGain", 40.0}, std::pair{"TrebleGain", 16000.0}}) {
        Effect e("Ambr", rate);
        e.set("Amount", 0);
        e.set(shelf, 9);
        EXPECT_NEAR(toneGain(e, hz), 9, 1) << shelf;
    }
}

TEST(ManualClaims, FennicLossGainAndFrameAtAnyRate) {
    EXPECT_MANUAL_SAYS("Fennic", "The output level, from -24 to +24 dB");
    Effect fennic("Fnnc");
    fennic.set("LossGain", 6);
    EXPECT_NEAR(settledPeak(fennic, 1000, 0.25) - 20 * std::log10(0.25), 6, 0.1);
    // 3/4 of the frame: frames of 1024 samples up to 48 kHz, 2048 up to 96 kHz, 4096 above.
    for (const auto& [rate, latency] :
         {std::pair{44100.0, 768u}, std::pair{96000.0, 1536u}, std::pair{192000.0, 3072u}}) {
        Effect at("Fnnc", rate);
        EXPECT_EQ(at.latency(), latency) << rate;
    }
}

TEST(ManualClaims, PX9LoFi) {
    EXPECT_MANUAL_SAYS("PX9", "At 0% the effect is transparent.");
    Effect clean("Px9c");
    clean.set("MasterMix", 0);
    const auto in = example(48000, 1);
    const auto out = clean.process(in);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < in[c].size(); ++i) ASSERT_NEAR(out[c][i], in[c][i], 1e-6f) << i;

    EXPECT_MANUAL_SAYS("PX9", "the hum and noise come up by as much as 12 dB");
    auto hum = [](float amount) {
        Effect px9("Px9c");
        px9.set("LoFiAmount", amount);
        px9.set("WowFlutterAmount", 0);
        px9.set("CompressionAmount", 0);
        return levelDB(px9.process(stereo(std::vector<float>(48000, 0.0f)))[0], 24000, 60, 48000, 1.0);
    };
    EXPECT_NEAR(hum(100) - hum(0), 12, 0.5);

    // A 1 kHz tone at 44.1 kHz: holding at 22.05 kHz mirrors it to 21.05 kHz, at 11.025 kHz to
    // 10.025 kHz.
    EXPECT_MANUAL_SAYS("PX9", "a sample-and-hold at about 22 kHz that moves to about 11 kHz as Lo-Fi Amount rises");
    EXPECT_MANUAL_SAYS("PX9", "1980's Digital mixes in about twice as much of it (6 dB more) as 1990's Digital");
    struct Images {
        double at22, at11;
    };
    auto images = [](int type, float amount) {
        Effect px9("Px9c", 44100);
        px9.set("LoFiAmount", amount);
        px9.set("LoFiType", float(type));
        px9.set("WowFlutterAmount", 0);
        px9.set("CompressionAmount", 0);
        px9.set("LoFiNoiseGain", -60);
        const auto out = px9.process(stereo(qsd::test::sine(1000, 44100, 44100, 0.1)));
        return Images{levelDB(out[0], 22050, 21050, 44100, 0.1), levelDB(out[0], 22050, 10025, 44100, 0.1)};
    };
    EXPECT_LT(images(0, 100).at11, images(1, 100).at11 - 30) << "Analog holds nothing";
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        const Images low = images(type, 5), high = images(type, 100);
        EXPECT_GT(low.at22, low.at11 + 10) << "about 22 kHz at a low amount";
        EXPECT_GT(high.at11, high.at22 + 50) << "about 11 kHz at the top";
    }
    EXPECT_NEAR(images(2, 100).at11 - images(1, 100).at11, 6, 1.5);
    EXPECT_NEAR(images(2, 5).at22 - images(1, 5).at22, 6, 1.5);
}

// The aliases a sine clipped inside an effect leaves at the host rate when the effect runs at
// `factor` times that rate, and not at twice that: its odd harmonics folded about the inner rate,
// where they land in the audible band and on no harmonic of the sine.
std::vector<double> aliasesOnlyAt(double f0, double rate, int factor) {
    auto aliases = [&](double inner) {
        std::vector<double> a;
        for (int k = 3; k < 120; k += 2) {
            const double h = k * f0;
            if (h < inner / 2) continue;
            const double x = std::fabs(h - std::round(h / inner) * inner);
            if (x < 0.4 * rate && x > 100) a.push_back(x);
        }
        return a;
    };
    const std::vector<double> doubled = aliases(2 * factor * rate);
    std::vector<double> result;
    for (double a : aliases(factor * rate)) {
        bool shared = false;
        for (double b : doubled) shared |= std::fabs(a - b) < 20;
        for (int k = 1; k * f0 < rate / 2; ++k) shared |= std::fabs(a - k * f0) < 20;
        if (!shared) result.push_back(a);
    }
    return result;
}

TEST(ManualClaims, HQModeOversamplingFactors) {
    // A 4650 Hz sine driven into each effect's clipping with HQ Mode on: the aliases that only a
    // lower factor would leave are absent, those of the stated factor are there (the clipping's
    // high harmonics, folded back).
    EXPECT_MANUAL_SAYS("Okrel", "Runs the effect at four times the sample rate (twice above 48 kHz).");
    EXPECT_MANUAL_SAYS("Dorrel", "Runs the effect at four times the sample rate (twice above 48 kHz).");
    EXPECT_MANUAL_SAYS("PX9", "Runs the whole chain at four times the sample rate (twice above 96 kHz).");
    struct Case {
        const char* code;
        double rate;
        int factor;
    } cases[] = {{"Okrel", 48000, 4}, {"Okrel", 96000, 2}, {"Dorrel", 44100, 4}, {"Dorrel", 96000, 2},
                 {"PX9", 48000, 4},   {"PX9", 96000, 4},   {"PX9", 192000, 2}};
    const double f0 = 4650;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(int(c.rate)));
        Effect e(subtypeOf(c.code), c.rate);
        e.set("HQMode", 1);
        const std::string code = c.code;
        if (code == "Okrel") e.set("Color", 200), e.set("Threshold", -24);
        if (code == "Dorrel") e.set("OkrelColor", 200), e.set("OkrelThreshold", -24), e.set("FilterType", 3);
        if (code == "PX9") e.set("InputGain", 24), e.set("WowFlutterAmount", 0), e.set("LoFiAmount", 0);
        const size_t n = size_t(c.rate) / 2;  // whole cycles of every alias: exact bins
        const auto out = e.process(stereo(qsd::test::sine(f0, 3 * n, c.rate, 0.5)));
        auto loudest = [&](int factor) {
            double worst = -300;
            for (double a : aliasesOnlyAt(f0, c.rate, factor))
                worst = std::max(worst, levelDB(out[0], n, a, c.rate, 1.0));
            return worst;
        };
        const double stated = loudest(c.factor);
        EXPECT_GT(stated, -100) << "the stated factor's aliases are there";
        for (int lower = 1; lower < c.factor; lower *= 2)
            EXPECT_LT(loudest(lower), stated - 10) << "no alias of factor " << lower;
    }
}

// Renders the input in blocks, `first` frames before change() and the rest after; the output lined
// up with the input.
Channels renderAround(Effect& e, const Channels& input, size_t first, const std::function<void()>& change) {
    const UInt32 delay = e.latency();
    e.source.channels = input;
    e.source.position = 0;
    Channels a = e.render(first, 256);
    change();
    Channels b = e.render(input[0].size() + delay - first, 256);
    for (size_t c = 0; c < a.size(); ++c) {
        a[c].insert(a[c].end(), b[c].begin(), b[c].end());
        a[c].erase(a[c].begin(), a[c].begin() + delay);
    }
    return a;
}

// Milliseconds after a switch at sample `at` (48 kHz) at which the level of x, in 1 ms windows, has
// gone 2% and 98% of the way from its level before to its level at the end.
std::pair<double, double> transition(const std::vector<float>& x, size_t at) {
    const size_t w = 48;
    const double before = rmsOf(x, at - 4800, 4800), after = rmsOf(x, x.size() - 4800, 4800);
    double start = -1, end = -1;
    for (size_t i = at - 2400; i + w < x.size(); i += w) {
        const double r = (rmsOf(x, i, w) - before) / (after - before);
        const double ms = (double(i) - double(at)) / 48.0;
        if (start < 0 && r > 0.02) start = ms;
        if (end < 0 && r > 0.98) end = ms;
    }
    return {start, end};
}

TEST(ManualClaims, CrossfadesOf150Milliseconds) {
    // An 8 kHz tone that the newly switched filter removes fades out over the crossfade.
    EXPECT_MANUAL_SAYS("Dorrel", "Changes of Filter Type crossfade over 150 ms");
    EXPECT_MANUAL_SAYS("NW4", "the cut filters fade in and out over 150 ms when you switch them");
    const double rate = 48000;
    const auto tone = stereo(qsd::test::sine(8000, 48000, rate, 0.1));
    Effect dorrel("Drrl", rate);
    dorrel.set("OkrelOnOff", 0);
    dorrel.set("FilterType", 3);  // Off, then LO at 2 kHz
    Effect nw4("Nw4t", rate);
    nw4.set("HighCutFreq", 1000);
    nw4.set("HighCutSlope", 48);
    const std::pair<Effect*, std::function<void()>> switches[] = {{&dorrel, [&] { dorrel.set("FilterType", 0); }},
                                                                  {&nw4, [&] { nw4.set("HighCutOnOff", 1); }}};
    for (const auto& [effect, change] : switches) {
        const auto [start, end] = transition(renderAround(*effect, tone, 24000, change)[0], 24000);
        EXPECT_GE(start, 0) << "nothing moves before the switch";
        EXPECT_LT(start, 20);
        EXPECT_GT(end - start, 100) << "a crossfade, not a jump";
        EXPECT_LE(end, 150) << "over within 150 ms";
    }
}

// The gain in dB for a sine of hz of a fresh effect set up by setup.
double gainAt(const char* subtype, double rate, double hz, const std::function<void(Effect&)>& setup) {
    Effect e(subtype, rate);
    setup(e);
    return toneGain(e, hz);
}

TEST(ManualClaims, DorrelDefaultLowPassAndFilterMix) {
    EXPECT_MANUAL_SAYS("Dorrel", "(a low-pass at 2 kHz with the limiter on)");
    EXPECT_MANUAL_SAYS("Dorrel", "at 0% it is flat");
    const double rate = 48000;
    // The default: 24 dB/Oct with its 6 dB resonance peak at 2 kHz. Quiet tones, so the limiter
    // (on) leaves them alone.
    auto standard = [](Effect&) {};
    EXPECT_NEAR(gainAt("Drrl", rate, 100, standard), 0, 0.5)
        << "the pass band, coloured a little by the limiter section";
    EXPECT_NEAR(gainAt("Drrl", rate, 2000, standard), 3, 1.5) << "the corner, raised by the resonance";
    EXPECT_NEAR(gainAt("Drrl", rate, 4000, standard), -24, 3) << "an octave above: 24 dB down";
    EXPECT_LT(gainAt("Drrl", rate, 8000, standard), -45);
    auto flat = [](Effect& d) {
        d.set("OkrelOnOff", 0);
        d.set("FilterSlope", 96);
        d.set("FilterResonance", 18);
        d.set("FilterMix", 0);
    };
    for (double hz : {100.0, 2000.0, 4000.0, 16000.0}) EXPECT_NEAR(gainAt("Drrl", rate, hz, flat), 0, 0.05) << hz;
}

TEST(ManualClaims, DorrelDetectorFilterIsAtMost24DbPerOctave) {
    EXPECT_MANUAL_SAYS("Dorrel", "through the same filter, but never steeper than 24 dB/Oct");
    EXPECT_MANUAL_SAYS("Dorrel",
                       "a tone an octave beyond the cut-off reads 24 dB down to it and one two octaves beyond 48 dB "
                       "down, so a very loud sound just past the cut-off still lowers the level");
    // Limiter A lowers the whole signal by as much as its detector reads above the ceiling, so a
    // quiet probe in the pass band shows its reduction: a loud tone beyond the 1 kHz cut-off, 6 dB over full scale
    // after the detector's filter as stated, brings the probe down by about 6 dB. Tones above 187.5 Hz, whose half
    // period fits in the detector's peak window (128 samples at 48 kHz).
    const float low = 0, high = 1;
    struct Case {
        float type, slope;
        double hz, detector, probe;
    } cases[] = {{low, 12, 2000, -12, 250}, {low, 24, 2000, -24, 250},  {low, 96, 2000, -24, 250},
                 {low, 96, 4000, -48, 250}, {high, 96, 500, -24, 4000}, {high, 96, 250, -48, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.type == low ? "LO " : "HI ") << c.slope << " dB/Oct at " << c.hz);
        auto probe = [&](double loud) {
            Effect dorrel("Drrl");
            dorrel.set("OkrelColor", 0);
            dorrel.set("FilterType", c.type);
            dorrel.setText("FilterFreq", "1000");  // the host value is a slider position
            dorrel.set("FilterSlope", c.slope);
            dorrel.set("FilterResonance", 0);
            return levelsAt(dorrel, {{c.probe, 0.001}, {c.hz, loud}}, {c.probe, c.hz}, 1.0);
        };
        const double overshoot = 6;
        const auto quiet = probe(0), loud = probe(std::pow(10, (overshoot - c.detector) / 20));
        EXPECT_NEAR(quiet[0] - loud[0], overshoot, 1.0);
        if (c.slope > 24) {
            EXPECT_LT(loud[1], -40) << "the filter itself removes the loud tone";
        }
    }
}

TEST(ManualClaims, NuwelbyMasterAir) {
    EXPECT_MANUAL_SAYS("NW4",
                       "a gentle lift of about 1.5 dB from about 1 kHz that grows steeply above 10 kHz, to about "
                       "11 dB at 20 kHz (limited to about 12 dB)");
    auto air = [](double rate, double hz) {
        return gainAt("Nw4t", rate, hz, [](Effect& n) { n.set("MasterAir", 100); });
    };
    for (double hz : {1000.0, 2000.0, 5000.0}) EXPECT_NEAR(air(48000, hz), 1.4, 0.4) << hz;
    EXPECT_LT(air(48000, 10000), 3);
    EXPECT_NEAR(air(48000, 20000), 11, 1);
    for (double hz : {25000.0, 32000.0, 40000.0}) EXPECT_LT(air(96000, hz), 12.5) << hz;
}

TEST(ManualClaims, PX9SoftClipAboveAboutNinetyFivePercent) {
    EXPECT_MANUAL_SAYS("PX9", "rounds off what comes out of the compressor above about 0.95 of full scale");
    // Compression at 0: a 1 kHz sine comes out clean while its peaks stay under about 0.95, and
    // rounded (its third harmonic up) but held near full scale once they would pass it.
    auto through = [](double amplitude) {
        Effect px9("Px9c");
        px9.set("CompressionAmount", 0);
        px9.set("WowFlutterAmount", 0);
        px9.set("LoFiAmount", 0);
        const auto out = px9.process(stereo(qsd::test::sine(1000, 48000, 48000, amplitude)));
        return std::pair{std::pow(10, peakOf(out, 24000) / 20),
                         levelDB(out[0], 24000, 3000, 48000, 1.0) - levelDB(out[0], 24000, 1000, 48000, 1.0)};
    };
    for (double amplitude : {0.5, 0.9, 0.95}) {
        const auto [peak, third] = through(amplitude);
        EXPECT_LT(peak, 0.95) << amplitude;
        EXPECT_LT(third, -60) << amplitude;
    }
    const auto [peak, third] = through(1.3);
    EXPECT_GT(third, -40) << "rounded off";
    EXPECT_LT(peak, 1.1) << "and held near full scale";
}

TEST(ManualClaims, FennicPerceptualFavoursOneToTenKilohertz) {
    EXPECT_MANUAL_SAYS("Fennic",
                       "Perceptual favours the range where the ear is most sensitive (about 1 to 10 kHz), as a real "
                       "coder does, so the bass and the extreme highs are the first to go.");
    // Eight tones of one level on bin centres of a 1024-point frame, from 375 Hz to 20 kHz.
    const double rate = 48000, binHz = rate / 1024;
    const size_t n = size_t(rate);
    const int bins[] = {8, 16, 21, 43, 107, 213, 320, 427};
    std::vector<float> x(n, 0.0f);
    for (int b : bins)
        for (size_t i = 0; i < n; ++i) x[i] += float(0.02 * std::sin(2 * M_PI * b * binHz * double(i) / rate));
    auto kept = [&](float amount) {
        Effect fennic("Fnnc", rate);
        fennic.set("Weighting", 0);  // Perceptual
        fennic.set("HighCutFreq", 20000);
        fennic.set("LossAmount", amount);
        const auto out = fennic.process({x, x});
        std::vector<double> level;
        for (int b : bins) level.push_back(levelDB(out[0], 16384, b * binHz, rate, 0.02));
        return level;
    };
    // The lowest and the highest go first; at 80% only the tones from about 1 to 10 kHz remain.
    const auto some = kept(60), few = kept(80);
    EXPECT_LT(some[0], -40) << "375 Hz";
    EXPECT_LT(some[7], -40) << "20 kHz";
    for (int t = 1; t < 7; ++t) EXPECT_GT(some[t], -1) << bins[t] * binHz;
    for (int t : {0, 1, 6, 7}) EXPECT_LT(few[t], -40) << bins[t] * binHz;
    for (int t : {2, 3, 4, 5}) EXPECT_GT(few[t], -15) << bins[t] * binHz;
    for (int t : {3, 4}) EXPECT_GT(few[t], -1) << bins[t] * binHz;
}

TEST(ManualClaims, OkrelReleaseFollowsTheMaterial) {
    EXPECT_MANUAL_SAYS("Okrel",
                       "Its release follows the material: spiky sounds recover faster than steady ones. From the "
                       "same 6 dB of reduction, a train of short hits recovers in about 60 ms, a steady tone in about "
                       "0.4 s");
    // A 1 kHz tone, steady or gated into 1 ms hits every 5 ms, held about 6 dB down by the limiter
    // (20:1) for half a second and then 20 dB quieter, under the ceiling. The gain is read on the
    // first millisecond of every 5 ms, where both have signal; the recovery is its time from 10% to
    // 90% of the way back to 0 dB.
    const double rate = 48000;
    const size_t slot = 240, w = 48, step = 24000, n = 48000;
    struct Recovery {
        double depth, ms;
    };
    auto recovery = [&](bool spiky, float releaseTimeConstant) {
        Effect okrel("Okrl", rate);
        okrel.set("Color", 0);
        okrel.set("ReleaseTimeConstant", releaseTimeConstant);
        // The hits' peaks are driven further over the ceiling: their short peaks pull the gain down less.
        const double over = spiky ? 9.5 : 6, loud = std::pow(10, (over / 0.95 - 0.1) / 20), quiet = 0.1;
        std::vector<float> x = qsd::test::sine(1000, n, rate, 1.0);
        for (size_t i = 0; i < n; ++i) {
            const double k = double(i % slot);
            const double hit = !spiky ? 1.0 : k < double(w) ? 0.5 - 0.5 * std::cos(2 * M_PI * k / double(w)) : 0.0;
            x[i] *= float(hit * (i < step ? loud : quiet));
        }
        const auto out = okrel.process(stereo(x))[0];
        std::vector<double> gain;
        for (size_t s = 0; s + slot <= n; s += slot) {
            double o = 0, in = 0;
            for (size_t i = s; i < s + w; ++i) o += double(out[i]) * out[i], in += double(x[i]) * x[i];
            gain.push_back(10 * std::log10(o / in));
        }
        const size_t at = step / slot;
        const double depth = -gain[at - 5];
        double start = -1, end = -1;
        for (size_t k = at - 4; k < gain.size(); ++k) {
            if (start < 0 && gain[k] > -0.9 * depth) start = double(k);
            if (end < 0 && gain[k] > -0.1 * depth) end = double(k);
        }
        return Recovery{depth, end < 0 ? -1.0 : (end - start) * double(slot) / rate * 1000};
    };
    for (float rtc : {1.0f, 0.5f}) {
        SCOPED_TRACE(rtc);
        const Recovery steady = recovery(false, rtc), spiky = recovery(true, rtc);
        EXPECT_NEAR(steady.depth, 6, 0.5);
        EXPECT_NEAR(spiky.depth, 6, 1) << "the same reduction";
        ASSERT_GT(steady.ms, 0) << "the steady tone recovers";
        ASSERT_GT(spiky.ms, 0) << "the hits recover";
        EXPECT_LT(spiky.ms, steady.ms / 3) << "spiky sounds recover faster";
        if (rtc == 1.0f) {
            EXPECT_NEAR(spiky.ms, 60, 25);
            EXPECT_NEAR(steady.ms, 400, 80);
        }
    }
}

TEST(ManualClaims, OkrelWarmthAttackAndReleaseConstants) {
    const double rate = 48000;
    // A 4.8 kHz tone, in the upper band, steps from -20 dBFS to about 6 dB over the ceiling and back
    // after a quarter second: the peak of the step's first 10 ms, and the gain 160 ms after the drop.
    EXPECT_MANUAL_SAYS("Okrel",
                       "Negative values let the highs recover quickly, for an open, bright sound; positive values "
                       "hold them down longer and catch them faster");
    struct Upper {
        double onsetPeak, gainLater;
    };
    auto upper = [&](float warmth) {
        Effect okrel("Okrl", rate);
        okrel.set("Color", 0);
        okrel.set("Warmth", warmth);
        const size_t n = 48000, rise = 12000, drop = 24000;
        const double loud = std::pow(10, (6 / 0.95 - 0.1) / 20);
        std::vector<float> x = qsd::test::sine(4800, n, rate, 1.0);
        for (size_t i = 0; i < n; ++i) x[i] *= float(i >= rise && i < drop ? loud : 0.1);
        const auto out = okrel.process(stereo(x))[0];
        const size_t later = drop + 160 * 48;
        return Upper{peakDB(out, rise, rise + 480), 20 * std::log10(rmsOf(out, later, 480) * std::sqrt(2.0) / 0.1)};
    };
    const Upper bright = upper(-100), neutral = upper(0), dark = upper(100);
    EXPECT_GT(bright.gainLater, neutral.gainLater + 0.7) << "negative values recover quickly";
    EXPECT_LT(dark.gainLater, neutral.gainLater - 0.7) << "positive values hold the highs down longer";
    EXPECT_LT(dark.onsetPeak, neutral.onsetPeak - 1.5) << "and catch them faster";

    // The mix of plucked chords and drum hits driven 9 dB into the limiter.
    EXPECT_MANUAL_SAYS("Okrel",
                       "Low values catch transients more closely, though even at 0.125 the sharpest hits of a mix "
                       "pass the ceiling by almost 2 dB; high values let the front of transients through (by over "
                       "4 dB at 8)");
    const auto mix = example(rate, 2);
    auto peakWithAttack = [&](float attackTimeConstant) {
        Effect okrel("Okrl", rate);
        okrel.set("Color", 0);
        okrel.set("Threshold", -9);
        okrel.set("AttackTimeConstant", attackTimeConstant);
        return peakOf(okrel.process(mix));
    };
    const double closest = peakWithAttack(0.125), standard = peakWithAttack(1), loosest = peakWithAttack(8);
    EXPECT_NEAR(closest, 1.7, 0.4);
    EXPECT_LT(closest, standard - 0.2);
    EXPECT_LT(standard, loosest - 1);
    EXPECT_NEAR(loosest, 4.4, 0.5);

    EXPECT_MANUAL_SAYS("Okrel", "Short release values make it louder");
    auto loudness = [&](float releaseTimeConstant) {
        Effect okrel("Okrl", rate);
        okrel.set("Threshold", -9);
        okrel.set("ReleaseTimeConstant", releaseTimeConstant);
        return rmsDB(okrel.process(mix));
    };
    EXPECT_GT(loudness(0.25f), loudness(1) + 0.25);
    EXPECT_GT(loudness(1), loudness(4) + 0.25);
}

TEST(ManualClaims, PX9LoFiCrunchColoursAllButTheQuietestSounds) {
    EXPECT_MANUAL_SAYS("PX9",
                       "at 100% a tone from about -20 dBFS up gets a second harmonic about 20 dB below it (about "
                       "26 dB at 50%), while sounds below about -40 dBFS stay clean");
    // A 1 kHz tone through the chain with compression, wow and Lo-Fi off: its second harmonic,
    // relative to it.
    auto second = [](float crunch, double amplitude) {
        Effect px9("Px9c");
        px9.set("CompressionAmount", 0);
        px9.set("WowFlutterAmount", 0);
        px9.set("LoFiAmount", 0);
        px9.set("LoFiNoiseGain", -60);
        px9.set("LoFiCrunch", crunch);
        const auto l = levelsAt(px9, {{1000, amplitude}}, {1000, 2000}, amplitude);
        return l[1] - l[0];
    };
    struct Case {
        float crunch;
        double loud;  // the second harmonic of a tone at -10 dBFS, in dB
    } cases[] = {{0, -60}, {50, -26}, {100, -19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crunch);
        EXPECT_LT(second(c.crunch, 0.003), -90) << "a tone at -50 dBFS stays clean";
        if (c.crunch == 0)
            EXPECT_LT(second(c.crunch, 0.3), -45);
        else
            EXPECT_NEAR(second(c.crunch, 0.3), c.loud, 3);
    }
    EXPECT_NEAR(second(100, 0.1), -23, 3) << "-20 dBFS";
}

TEST(ManualClaims, LevelsThatOtherControlsSetOrLeave) {
    // PX9's Output Gain scales the output and nothing else (the hiss, different in every instance, kept
    // far down).
    EXPECT_MANUAL_SAYS("PX9", "Sets the level after all the processing, without changing the sound.");
    const auto mix = example(48000, 1);
    Effect plain("Px9c"), raised("Px9c");
    plain.set("LoFiNoiseGain", -60);
    raised.set("LoFiNoiseGain", -60);
    raised.set("OutputGain", 6);
    const auto a = plain.process(mix), b = raised.process(mix);
    const float factor = float(std::pow(10.0, 6.0 / 20));
    for (size_t i = 4800; i < a[0].size(); i += 7)  // once the gain has glided to its setting
        ASSERT_NEAR(b[0][i], a[0][i] * factor, 1e-4f * std::fabs(a[0][i]) + 1e-6f) << i;

    // Fennic's Loss Gain is scaled by Master Mix, in decibels.
    EXPECT_MANUAL_SAYS("Fennic", "The output level, from -24 to +24 dB, scaled by Master Mix.");
    for (const auto& [mixPercent, gain] : {std::pair{100.0f, 12.0}, std::pair{50.0f, 6.0}, std::pair{0.0f, 0.0}}) {
        Effect fennic("Fnnc");
        fennic.set("LossGain", 12);
        fennic.set("MasterMix", mixPercent);
        EXPECT_NEAR(toneGain(fennic, 1000), gain, 0.1) << mixPercent;
    }

    // Nuwelby's Master Mix leaves the cut filters whole.
    EXPECT_MANUAL_SAYS("NW4", "The cut filters are not scaled.");
    for (float mixPercent : {100.0f, 0.0f}) {
        Effect nw4("Nw4t");
        nw4.set("LowCutOnOff", 1);
        nw4.set("LowCutFreq", 20000);  // the top of its range
        nw4.set("MasterMix", mixPercent);
        EXPECT_LT(toneGain(nw4, 1000), -60) << mixPercent;
    }
}

TEST(ManualClaims, NuwelbyNeverRingsBeforeTheSound) {
    EXPECT_MANUAL_SAYS("NW4", "which a minimum-phase filter realises: no pre-ringing and no delay");
    // Every shelf and the air at their strongest: the response to a click starts with the click.
    Effect nw4("Nw4t");
    nw4.set("BassGain", 15);
    nw4.set("TrebleGain", 15);
    nw4.set("MasterAir", 100);
    std::vector<float> click(40000, 0.0f);
    click[20000] = 0.5f;
    const auto out = nw4.process(stereo(click));
    EXPECT_LT(peakDB(out[0], 0, 20000), -200);
    EXPECT_GT(std::fabs(out[0][20000]), 0.1f);
}

TEST(ManualClaims, PX9LoFiAmountDarkensTheTop) {
    EXPECT_MANUAL_SAYS("PX9", "the top end rolls off more as it rises");
    // Quiet tones through the Analog type with compression and wow off: 500 Hz stays, the highs fall.
    auto response = [](float amount) {
        Effect px9("Px9c");
        px9.set("CompressionAmount", 0);
        px9.set("WowFlutterAmount", 0);
        px9.set("LoFiNoiseGain", -60);
        px9.set("LoFiType", 0);
        px9.set("LoFiAmount", amount);
        const auto l = levelsAt(px9, {{500, 0.05}, {8000, 0.05}, {12000, 0.05}}, {500, 8000, 12000}, 0.05);
        return std::pair{l[1] - l[0], l[2] - l[0]};
    };
    const auto none = response(0), half = response(50), full = response(100);
    EXPECT_GT(none.second, -3) << "at 0% the top is kept";
    EXPECT_LT(half.second, none.second - 3);
    EXPECT_LT(full.second, half.second - 6);
    EXPECT_LT(full.first, half.first - 3);
}

TEST(ManualClaims, FennicAutoGainLiftsMoreAsMoreIsRemoved) {
    EXPECT_MANUAL_SAYS("Fennic", "Lifts the spectrum that survives the loss, more the more is removed");
    const auto mix = example(48000, 2);
    auto lift = [&](float loss) {
        auto level = [&](float autoGain) {
            Effect fennic("Fnnc");
            fennic.set("LossAmount", loss);
            fennic.set("AutoGain", autoGain);
            return rmsDB(fennic.process(mix));
        };
        return level(100) - level(0);
    };
    const double some = lift(50), more = lift(80);
    EXPECT_GT(some, 3);
    EXPECT_GT(more, some + 1.5);
}
