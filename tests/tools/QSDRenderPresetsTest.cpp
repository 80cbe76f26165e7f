// qsd-render and the factory presets that each effect's editor configuration ships: listing them,
// applying one by name, and every one of them rendering to finite audio.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <tuple>

#include "AudioFileReader.h"
#include "FactoryPresets.h"
#include "QSDTestPrograms.h"
#include "RenderOptions.h"

using namespace qsd::render;
namespace fs = std::filesystem;

namespace {

// Pairs the code that qsd-render takes as EFFECT with the bundle name; presetsOf joins the bundle
// name with QSD_COMPONENTS_DIR and ".component" to find the bundle that holds the factory presets.
struct Effect {
    const char* code;
    const char* bundle;
};
// Feeds all three parameterized suites. The position of an entry here is the effectIndex that
// QSDRenderPreset stores, so the instance names and indices follow this order.
const Effect kEffects[] = {{"PX9", "Pexmoor"},       {"NW4", "Nuwelby"},    {"Fennic", "Fennic"},
                           {"Ambrin", "Ambrinhall"}, {"Okrel", "Orvathel"}, {"Dorrel", "Darvo"}};

// QSDRenderPreset creates exactly this many preset indices for each effect, so a preset past this
// count would never be rendered. ListsTheEditorsPresets fails when an effect ships more than this.
constexpr size_t kMostPresets = 12;

// Reads the presets straight from the bundle without going through qsd-render, so the tests can
// hold the tool's output against an independent list.
FactoryPresetList presetsOf(const Effect& e) {
    return readFactoryPresets(std::string(QSD_COMPONENTS_DIR) + "/" + e.bundle + ".component", e.code);
}

// Fixture of every test here: a scratch folder and a way to run qsd-render.
class RenderFixture : public ::testing::Test {
protected:
    // The folder name carries the process id, so test processes running at the same time never
    // share a folder. Within one process each test creates the folder again and TearDown removes
    // it.
    void SetUp() override {
        mDir = fs::temp_directory_path() / ("qsd-render-presets-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
    }
    // Removes the folder with everything written into it, including the files that captured stdout
    // and stderr and any rendered WAV.
    void TearDown() override { fs::remove_all(mDir); }
    // Runs qsd-render on the build tree's bundles; answers the exit status, stdout in mOut, stderr in mErr.
    int run(const std::vector<std::string>& args) {
        using qsd::test::quoted;
        // The variable assignment in front of the command sets QSD_COMPONENTS_PATH only for this
        // one run. Every argument goes through quoted before it is joined with single spaces,
        // including names that hold spaces or control characters.
        std::string cmd = "QSD_COMPONENTS_PATH=";
        cmd.append(quoted(QSD_COMPONENTS_DIR)).append(" ").append(quoted(QSD_RENDER_EXE));
        for (const auto& a : args) cmd.append(" ").append(quoted(a));
        // runProgram sends the two streams into files inside mDir. Moving them into the members
        // lets the assertions and failure messages that follow show what the tool printed.
        qsd::test::ProcessResult r = qsd::test::runProgram(cmd, mDir / "out", mDir / "err");
        mOut = std::move(r.out);
        mErr = std::move(r.err);
        return r.status;
    }
    // The scratch folder, named anew for each process by SetUp.
    fs::path mDir;
    // Hold only the output of the latest run, because each call to run overwrites them.
    std::string mOut, mErr;
};

class QSDRenderPresets : public RenderFixture, public ::testing::WithParamInterface<Effect> {};

// Checks --presets against the bundle's own list: the count is within bounds, the first preset is
// "Default", every name appears in stdout, and every preset after the first carries a section.
TEST_P(QSDRenderPresets, ListsTheEditorsPresets) {
    const Effect& e = GetParam();
    // The listing is captured before the reference list is read, so mOut holds exactly this
    // effect's --presets output when the loop searches it.
    ASSERT_EQ(run({"--presets", e.code}), 0) << mErr;
    const FactoryPresetList list = presetsOf(e);
    ASSERT_TRUE(list.ok()) << list.error;
    // At least 9 presets and at most kMostPresets. The upper bound keeps every preset inside the
    // range that RendersFiniteAudio instantiates.
    ASSERT_GE(list.presets.size(), 9u);
    ASSERT_LE(list.presets.size(), kMostPresets);  // each one is rendered below
    EXPECT_EQ(list.presets[0].name, "Default");
    for (const auto& preset : list.presets) {
        EXPECT_NE(mOut.find(preset.name), std::string::npos) << preset.name;
        // Comparing addresses picks out the first element even if a later preset had the same
        // name. Only "Default" may have an empty section.
        if (&preset != &list.presets[0]) {
            EXPECT_FALSE(preset.section.empty()) << preset.name;
        }
    }
}

// Names each instance by its effect code, for example QSDRenderPresets.PX9 under the Effects
// prefix.
INSTANTIATE_TEST_SUITE_P(Effects, QSDRenderPresets, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.code); });

// One preset of one effect: the built-in example, stereo at 48 kHz for one second.
class QSDRenderPreset : public RenderFixture, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
protected:
    std::tuple<size_t, size_t> GetIndices() const { return GetParam(); }
};

TEST_P(QSDRenderPreset, RendersFiniteAudio) {
    // effectIndex selects from kEffects and presetIndex selects from that effect's list as read
    // from its bundle.
    const auto [effectIndex, presetIndex] = GetIndices();
    const Effect& e = kEffects[effectIndex];
    const FactoryPresetList list = presetsOf(e);
    ASSERT_TRUE(list.ok()) << list.error;
    // Every effect gets kMostPresets indices, so an effect with 10 presets skips indices 10 and 11
    // instead of failing.
    if (presetIndex >= list.presets.size()) GTEST_SKIP() << e.code << " has fewer presets";
    const std::string& name = list.presets[presetIndex].name;
    const fs::path wav = mDir / "preset.wav";
    // With --example, --seconds 1 and the defaults, the WAV must come out as 2 channels at 48000
    // Hz holding 48000 frames, which is 1 s × 48000. --quiet keeps stdout out of the check.
    ASSERT_EQ(run({e.code, "--example", wav.string(), "--preset", name, "--seconds", "1", "--quiet"}), 0)
        << name << ": " << mErr;
    std::string error;
    auto reader = AudioFileReader::open(wav, error);
    ASSERT_TRUE(reader) << error;
    ASSERT_EQ(reader->channelCount(), 2u);
    EXPECT_EQ(reader->sampleRate(), 48000.0);
    // When the reader cannot tell the length, value_or(0) turns it into 0, and the frame assertion
    // on the next line then fails.
    const size_t frames = reader->frameCount().value_or(0);
    ASSERT_EQ(frames, 48000u);
    // One vector per channel, with a pointer array to them, because read fills planar buffers.
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
    float* ptrs[] = {channels[0].data(), channels[1].data()};
    ASSERT_EQ(reader->read(ptrs, frames), frames);
    // The peak is the largest absolute sample over both channels. An all-silent render fails the
    // final check, and the first NaN or infinity stops the test at once, naming the preset.
    float peak = 0;
    for (const auto& channel : channels)
        for (float x : channel) {
            ASSERT_TRUE(std::isfinite(x)) << name;
            peak = std::max(peak, std::fabs(x));
        }
    EXPECT_GT(peak, 0.0f) << name;
}

// The combination of 6 effect indices with indices 0 to 11 gives 72 instances, named from the code
// and index, for example "PX9_3".
INSTANTIATE_TEST_SUITE_P(Effects, QSDRenderPreset,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kEffects)),
                                            ::testing::Range<size_t>(0, kMostPresets)),
                         [](const auto& info) {
                             return std::string(kEffects[std::get<0>(info.param)].code) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

class QSDRenderPresetErrors : public RenderFixture {};

TEST_F(QSDRenderPresetErrors, ByNameIgnoringCaseThenSetOverridesAndUnknownNamesFail) {
    // The preset name is given in capitals, and --params shows the values in effect. LowCutFreq
    // must show the preset's 400 Hz, while HighCutFreq must show the --set value, which proves
    // --set is applied after the preset.
    ASSERT_EQ(run({"--params", "NW4", "--preset", "TELEPHONE", "--set", "HighCutFreq=5000"}), 0) << mErr;
    // Finds the codename with a space on each side and returns the text from there to the end of
    // its line. It returns an empty string when the name is absent, which makes both find checks
    // fail and prints an empty row.
    const auto row = [&](const std::string& codename) {
        const auto at = mOut.find(" " + codename + " ");
        return at == std::string::npos ? std::string() : mOut.substr(at, mOut.find('\n', at) - at);
    };
    EXPECT_NE(row("LowCutFreq").find(" 400 Hz"), std::string::npos) << row("LowCutFreq");      // from the preset
    EXPECT_NE(row("HighCutFreq").find(" 5.00 kHz"), std::string::npos) << row("HighCutFreq");  // --set comes after

    // The output path is checked after each refused run, to show that an unknown preset stops the
    // tool with status 1 before any file is created.
    const fs::path wav = mDir / "never.wav";
    EXPECT_EQ(run({"PX9", "--example", wav.string(), "--preset", "No Such Preset", "--seconds", "1"}), 1);
    EXPECT_NE(mErr.find("no factory preset 'No Such Preset'"), std::string::npos) << mErr;
    EXPECT_FALSE(fs::exists(wav));
    // A name holding a newline is shown quoted and escaped, on the one line of the message.
    EXPECT_EQ(run({"PX9", "--example", wav.string(), "--preset", "Gentle\nGlue\t", "--seconds", "1"}), 1);
    // The exact whole of stderr: the newline and the tab come out as backslash escapes inside the
    // quotes, so the message stays on one line.
    EXPECT_EQ(mErr, "qsd-render: no factory preset 'Gentle\\nGlue\\t' (qsd-render --presets EFFECT lists them)\n");
    EXPECT_FALSE(fs::exists(wav));

    // These run parseArguments in-process, without spawning the tool. Each case only has to fail
    // with an error that contains the given text.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {{{"--presets"}, "--presets expects exactly one EFFECT"},
                 {{"--presets", "PX9", "out.wav"}, "--presets expects exactly one EFFECT"},
                 {{"--list", "--presets", "PX9"}, "exclude each other"},
                 {{"PX9", "--example", "out.wav", "--preset", ""}, "--preset needs a preset name"},
                 {{"PX9", "--example", "out.wav", "--preset"}, "--preset needs a value"}};
    for (const auto& c : cases) {
        const ParsedArguments parsed = parseArguments(c.args);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
    // A well-formed --presets call selects Mode::Presets and stores the effect code exactly as
    // typed.
    const ParsedArguments listing = parseArguments({"--presets", "Fennic"});
    ASSERT_TRUE(listing.ok()) << listing.error;
    EXPECT_EQ(listing.options.mode, Mode::Presets);
    EXPECT_EQ(listing.options.effect, "Fennic");
}

}  // namespace

namespace {

// The rows of a --params listing: each row's columns (they are separated by two spaces or more).
std::vector<std::vector<std::string>> listingRows(const std::string& listing) {
    // One vector of column texts per line of the listing.
    std::vector<std::vector<std::string>> rows;
    // The inner find gives the end of the title and the outer find gives the end of the heading,
    // so the +1 starts at the first parameter row.
    size_t start = listing.find('\n', listing.find('\n') + 1) + 1;  // past the title and the heading
    while (start < listing.size()) {
        const size_t end = listing.find('\n', start);
        const std::string line = listing.substr(start, end - start);
        std::vector<std::string> columns;
        // Columns are split at runs of two or more spaces, so a single space inside "-6.0 dB"
        // stays in one column. Tracing "  Gain  dB  1": at=2 and gap=6 give "Gain", at=8 and
        // gap=10 give "dB", and at=12 with no gap gives "1" and ends the loop.
        size_t at = line.find_first_not_of(' ');
        while (at != std::string::npos && at < line.size()) {
            size_t gap = line.find("  ", at);
            columns.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
            at = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        }
        // A blank line still adds a row, with no columns.
        rows.push_back(columns);
        start = end + 1;
    }
    return rows;
}

}  // namespace

class QSDRenderValueTexts : public RenderFixture, public ::testing::WithParamInterface<Effect> {};

// Every value --params shows, the ends of every range included, is accepted by --set as it stands
// and reads back the same.
TEST_P(QSDRenderValueTexts, WhatParamsShowsSetTakes) {
    // The columns used are: row[1] the codename, row[2] the kind or unit, row[3] the range as "LOW
    // to HIGH", row[4] the default, and row[5] the current value.
    const Effect& e = GetParam();
    ASSERT_EQ(run({"--params", e.code}), 0) << mErr;
    const auto rows = listingRows(mOut);
    ASSERT_GT(rows.size(), 5u) << mOut;
    // There are three passes: the lower end of each range, its upper end, and the default. Column
    // 4 with upper set is skipped because a default has no ends.
    for (const int column : {3, 4}) {  // the range's ends, the default
        for (const bool upper : {false, true}) {
            if (column == 4 && upper) continue;
            std::vector<std::string> args = {"--params", e.code};
            std::vector<std::string> wanted;
            for (const auto& row : rows) {
                ASSERT_GE(row.size(), 6u) << mOut;
                std::string text = row[column];
                if (column == 3) {
                    const size_t to = text.find(" to ");
                    ASSERT_NE(to, std::string::npos) << text;
                    // For example, "20 Hz to 20.0 kHz" gives "20 Hz" for the lower pass and "20.0
                    // kHz" for the upper pass.
                    text = upper ? text.substr(to + 4) : text.substr(0, to);
                }
                // All parameters are set in one run, with one --set per row in listing order. The
                // readback then compares the rows by index.
                args.insert(args.end(), {"--set", row[1] + "=" + text});
                wanted.push_back(text);
            }
            ASSERT_EQ(run(args), 0) << mErr;
            const auto after = listingRows(mOut);
            ASSERT_EQ(after.size(), rows.size());
            // The value column after the run must equal the typed text exactly, so the text is
            // both accepted and formatted back in the same way.
            for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(after[i][5], wanted[i]) << rows[i][1];
        }
    }
    // Every unit of the listing, and no bare number where a unit belongs.
    for (const auto& row : rows) {
        // Rows with no kind, choices and switches are skipped. For the rest, the default must
        // contain something other than digits, '.' and '-', which means a unit is shown.
        if (row[2].empty() || row[2] == "choice" || row[2] == "on/off") continue;
        EXPECT_NE(row[4].find_first_not_of("0123456789.-"), std::string::npos) << row[1] << ": " << row[4];
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, QSDRenderValueTexts, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.code); });

// The texts a user types from the editor or the listing: units in any case, "k" for thousands,
// ratios by their number, value strings, switches in one way everywhere.
TEST_F(RenderFixture, ValuesAreTypedAsTheyAreShown) {
    // Each case gives the text passed to --set and the exact text expected in the value column of
    // that parameter's row.
    struct Case {
        const char* effect;
        const char* set;
        const char* shows;  // the value column afterwards
    } cases[] = {
        {"PX9", "OutputGain=-6 dB", "-6.0 dB"},
        {"PX9", "OutputGain=-6dB", "-6.0 dB"},
        {"PX9", "CompressionAmount=70%", "70%"},
        {"PX9", "CompAttackTimeConstant=0.5x", "0.50x"},
        {"PX9", "CompStereoLink=off", "Off"},
        {"PX9", "HQMode=ON", "On"},
        {"PX9", "HQMode=1", "On"},
        {"PX9", "WowFlutterSpeed=45", "45\""},
        {"PX9", "LoFiType=1990s digital", "1990's Digital"},
        {"Fennic", "HighCutFreq=1 kHz", "1.00 kHz"},
        {"Fennic", "HighCutFreq=2.5k", "2.50 kHz"},
        {"Fennic", "HighCutFreq=800hz", "800 Hz"},
        {"Fennic", "FilterSlope=24dB/oct", "24 dB/Oct"},
        {"Fennic", "GateThreshold=Off", "Off"},
        {"Fennic", "GateThreshold=-40 dB", "-40.0 dB"},
        {"Fennic", "AutoGain=Off", "Off"},
        {"Okrel", "Ratio=4", "4:1"},
        {"Okrel", "Ratio=20:1", "20:1"},
        {"Okrel", "LinkMode=Mid/Side", "Mid/Side"},
        {"Okrel", "LinkMode=1", "Mid/Side"},
        {"Okrel", "ConstantGain=yes", "On"},
        {"Ambrin", "SoftStartTime=Off", "Off"},
        {"Ambrin", "SoftStartTime=500 ms", "500 ms"},
        {"Ambrin", "Mono=On", "On"},
        {"NW4", "LowCutSlope=12 DB/OCT", "12 dB/Oct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.set);
        ASSERT_EQ(run({"--params", c.effect, "--set", c.set}), 0) << mErr;
        // The codename is the text before the first '=', matched against column 1 of the listing.
        const std::string codename = std::string(c.set).substr(0, std::string(c.set).find('='));
        // Set when the row is found, so a codename missing from the listing fails instead of
        // passing without a single check.
        bool seen = false;
        for (const auto& row : listingRows(mOut))
            if (row.size() > 5 && row[1] == codename) {
                EXPECT_EQ(row[5], c.shows);
                seen = true;
            }
        EXPECT_TRUE(seen) << mOut;
    }
    // Refusals name the accepted forms and the range in the row's own text, on one line.
    struct Refusal {
        const char* effect;
        const char* set;
        const char* says;
    } refusals[] = {
        {"PX9", "OutputGain=loud", "expected a number from -24.0 dB to 12.0 dB, with or without dB"},
        {"PX9", "OutputGain=-6 Hz", "expected a number from -24.0 dB to 12.0 dB, with or without dB"},
        {"Fennic", "HighCutFreq=30 kHz", "out of range: expected a number from 20 Hz to 20.0 kHz, with or without Hz"},
        {"Fennic", "GateThreshold=-100", "expected Off, or a number from -96.0 dB to 0.0 dB, with or without dB"},
        {"Okrel", "Ratio=5", "expected one of 2:1, 4:1, 8:1, 20:1, or its index from 0 to 3"},
        {"PX9", "HQMode=maybe", "expected one of Off, On"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.effect) + " " + r.set);
        EXPECT_EQ(run({"--params", r.effect, "--set", r.set}), 1);
        EXPECT_NE(mErr.find(r.says), std::string::npos) << mErr;
        EXPECT_EQ(std::count(mErr.begin(), mErr.end(), '\n'), 1) << mErr;
    }
}
