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

struct Effect {
    const char* code;
    const char* bundle;
};
const Effect kEffects[] = {{"PX9", "Pexmoor"},       {"NW4", "Nuwelby"},    {"Fennic", "Fennic"},
                           {"Ambrin", "Ambrinhall"}, {"Okrel", "Orvathel"}, {"Dorrel", "Darvo"}};

constexpr size_t kMostPresets = 12;

FactoryPresetList presetsOf(const Effect& e) {
    return readFactoryPresets(std::string(QSD_COMPONENTS_DIR) + "/" + e.bundle + ".component", e.code);
}

// Fixture of every test here: a scratch folder and a way to run qsd-render.
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = fs::temp_directory_path() / ("qsd-render-presets-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }
    // Runs qsd-render on the build tree's bundles; answers the exit status, stdout in mOut, stderr in mErr.
    int run(const std::vector<std::string>& args) {
        using qsd::test::quoted;
        std::string cmd = "QSD_COMPONENTS_PATH=";
        cmd.append(quoted(QSD_COMPONENTS_DIR)).append(" ").append(quoted(QSD_RENDER_EXE));
        for (const auto& a : args) cmd.append(" ").append(quoted(a));
        qsd::test::ProcessResult r = qsd::test::runProgram(cmd, mDir / "out", mDir / "err");
        mOut = std::move(r.out);
        mErr = std::move(r.err);
        return r.status;
    }
    fs::path mDir;
    std::string mOut, mErr;
};

class QSDRenderPresets : public RenderFixture, public ::testing::WithParamInterface<Effect> {};

TEST_P(QSDRenderPresets, ListsTheEditorsPresets) {
    const Effect& e = GetParam();
    ASSERT_EQ(run({"--presets", e.code}), 0) << mErr;
    const FactoryPresetList list = presetsOf(e);
    ASSERT_TRUE(list.ok()) << list.error;
    ASSERT_GE(list.presets.size(), 9u);
    ASSERT_LE(list.presets.size(), kMostPresets);  // each one is rendered below
    EXPECT_EQ(list.presets[0].name, "Default");
    for (const auto& preset : list.presets) {
        EXPECT_NE(mOut.find(preset.name), std::string::npos) << preset.name;
        if (&preset != &list.presets[0]) {
            EXPECT_FALSE(preset.section.empty()) << preset.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, QSDRenderPresets, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.code); });

// One preset of one effect: the built-in example, stereo at 48 kHz for one second.
class QSDRenderPreset : public RenderFixture, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
protected:
    std::tuple<size_t, size_t> GetIndices() const { return GetParam(); }
};

TEST_P(QSDRenderPreset, RendersFiniteAudio) {
    const auto [effectIndex, presetIndex] = GetIndices();
    const Effect& e = kEffects[effectIndex];
    const FactoryPresetList list = presetsOf(e);
    ASSERT_TRUE(list.ok()) << list.error;
    if (presetIndex >= list.presets.size()) GTEST_SKIP() << e.code << " has fewer presets";
    const std::string& name = list.presets[presetIndex].name;
    const fs::path wav = mDir / "preset.wav";
    ASSERT_EQ(run({e.code, wav.string(), "--preset", name, "--seconds", "1", "--quiet"}), 0) << name << ": " << mErr;
    std::string error;
    auto reader = AudioFileReader::open(wav, error);
    ASSERT_TRUE(reader) << error;
    ASSERT_EQ(reader->channelCount(), 2u);
    EXPECT_EQ(reader->sampleRate(), 48000.0);
    const size_t frames = reader->frameCount().value_or(0);
    ASSERT_EQ(frames, 48000u);
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
    float* ptrs[] = {channels[0].data(), channels[1].data()};
    ASSERT_EQ(reader->read(ptrs, frames), frames);
    float peak = 0;
    for (const auto& channel : channels)
        for (float x : channel) {
            ASSERT_TRUE(std::isfinite(x)) << name;
            peak = std::max(peak, std::fabs(x));
        }
    EXPECT_GT(peak, 0.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(Effects, QSDRenderPreset,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kEffects)),
                                            ::testing::Range<size_t>(0, kMostPresets)),
                         [](const auto& info) {
                             return std::string(kEffects[std::get<0>(info.param)].code) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

class QSDRenderPresetErrors : public RenderFixture {};

TEST_F(QSDRenderPresetErrors, ByNameIgnoringCaseThenSetOverridesAndUnknownNamesFail) {
    ASSERT_EQ(run({"--params", "NW4", "--preset", "TELEPHONE", "--set", "HighCutFreq=5000"}), 0) << mErr;
    const auto row = [&](const std::string& codename) {
        const auto at = mOut.find(" " + codename + " ");
        return at == std::string::npos ? std::string() : mOut.substr(at, mOut.find('\n', at) - at);
    };
    EXPECT_NE(row("LowCutFreq").find("400.00"), std::string::npos) << row("LowCutFreq");    // from the preset
    EXPECT_NE(row("HighCutFreq").find("5000.0"), std::string::npos) << row("HighCutFreq");  // --set comes after

    const fs::path wav = mDir / "never.wav";
    EXPECT_EQ(run({"PX9", wav.string(), "--preset", "No Such Preset", "--seconds", "1"}), 1);
    EXPECT_NE(mErr.find("no factory preset 'No Such Preset'"), std::string::npos) << mErr;
    EXPECT_FALSE(fs::exists(wav));

    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {{{"--presets"}, "--presets expects exactly one EFFECT"},
                 {{"--presets", "PX9", "out.wav"}, "--presets expects exactly one EFFECT"},
                 {{"--list", "--presets", "PX9"}, "exclude each other"},
                 {{"PX9", "out.wav", "--preset", ""}, "--preset needs a preset name"},
                 {{"PX9", "out.wav", "--preset"}, "--preset needs a value"}};
    for (const auto& c : cases) {
        const ParsedArguments parsed = parseArguments(c.args);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
    const ParsedArguments listing = parseArguments({"--presets", "Fennic"});
    ASSERT_TRUE(listing.ok()) << listing.error;
    EXPECT_EQ(listing.options.mode, Mode::Presets);
    EXPECT_EQ(listing.options.effect, "Fennic");
}

}  // namespace
