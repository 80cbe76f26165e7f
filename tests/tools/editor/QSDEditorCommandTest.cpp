// Runs the built qsd-editor as a user would, without a display: refusals as one line with a
// non-zero status that write nothing, the theme asked for one run (the stored choice left alone),
// saved state that opens again, and a drawer opened for the picture. The pictures of every editor,
// at its size times the scale, are QSDEditorImagesTest's.
#include <CoreGraphics/CGImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "QSDEditorRun.h"

namespace fs = std::filesystem;
using qsd::test::ProcessResult;
using qsd::test::readFile;

namespace {

// The mean of every colour channel of every pixel of a PNG, 0 to 255.
double meanLevel(const std::string& png) {
    Ref<CGImage> image = QSDCGImageCreateWithContentsOfFile(png);
    if (!image) return -1;
    double sum = 0;
    for (size_t y = 0; y < image->height(); ++y)
        for (size_t x = 0; x < image->width(); ++x) {
            const auto p = image->rgbaAt(x, y);
            sum += p[0] + p[1] + p[2];
        }
    return sum / (3.0 * image->width() * image->height());
}

using QSDEditorCommand = qsd::test::EditorRun;

TEST_F(QSDEditorCommand, RefusalsAreOneLineWithAStatusAndWriteNothing) {
    std::ofstream(path("broken.aupreset")) << "not a property list";
    const std::string png = path("out.png"), state = path("state.aupreset");
    const qsd::test::Refusal cases[] = {
        {{}, 2, "missing EFFECT"},
        {{"PX9", "NW4"}, 2, "one EFFECT only"},
        {{"PX9", "--scale", "3", "--snapshot", png}, 2, "--scale expects 1 or 2, got '3'"},
        {{"PX9", "--scale=1.5", "--snapshot", png}, 2, "--scale expects 1 or 2"},
        {{"PX9", "--theme", "blue", "--snapshot", png}, 2, "--theme expects light or dark, got 'blue'"},
        {{"PX9", "--drawer", "settings", "--snapshot", png}, 2, "--drawer expects presets or advanced, got 'settings'"},
        {{"PX9", "--snapshot"}, 2, "--snapshot needs a value"},
        {{"PX9", "--zoom", "2"}, 2, "unknown option '--zoom'"},
        {{"Nowhere", "--snapshot", png, "--save-state", state}, 1, "unknown effect 'Nowhere'"},
        {{"PX9", "--state", path("missing.aupreset"), "--snapshot", png}, 1, "missing.aupreset"},
        {{"PX9", "--state", path("broken.aupreset"), "--snapshot", png, "--save-state", state}, 1, "broken.aupreset"},
        {{"PX9", "--preset", "No Such Preset", "--snapshot", png}, 1, "no factory preset 'No Such Preset'"},
        {{"PX9", "--save-state", state}, 1, "DISPLAY is not set"},
        {{"PX9", "--snapshot", path("no-folder/out.png")}, 1, "cannot write"},
        {{"PX9", "--snapshot", png, "--save-state", png}, 1, "same file"},
    };
    for (const qsd::test::Refusal& c : cases) {
        expectRefusal(c);
        EXPECT_FALSE(fs::exists(png));
        EXPECT_FALSE(fs::exists(state));
    }
    // Nothing temporary is left beside the files either.
    for (const auto& entry : fs::directory_iterator(mDir.path))
        EXPECT_TRUE(entry.path().filename() == "home" || entry.path().filename() == "broken.aupreset") << entry.path();
}

TEST_F(QSDEditorCommand, HelpIsPrintedAndSucceeds) {
    const ProcessResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: qsd-editor EFFECT"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(QSDEditorCommand, AThemeForOneRunLeavesTheStoredChoiceAlone) {
    // The runs get a temporary folder of their own, so other editors running at the same time (the
    // other tests) cannot leave their private settings where this test looks for leftovers.
    const fs::path tmp = mDir.path / "tmp";
    fs::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    struct RestoreTmp {
        bool had;
        std::string value;
        ~RestoreTmp() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
    } restoreTmp{oldTmp != nullptr, savedTmp};
    // No stored choice yet: the run stores none, and the editor opens in the theme asked for.
    ASSERT_EQ(run({"PX9", "--theme", "dark", "--snapshot", path("dark.png")}).status, 0);
    EXPECT_FALSE(fs::exists(settingsFile()));
    ASSERT_EQ(run({"PX9", "--theme", "light", "--snapshot", path("light.png")}).status, 0);
    EXPECT_LT(meanLevel(path("dark.png")), meanLevel(path("light.png")) / 2);
    // A stored light choice stays light, byte for byte.
    fs::create_directories(fs::path(settingsFile()).parent_path());
    const std::string light =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>interfaceDark</key>\n"
        "\t<false/>\n\t<key>other</key>\n\t<string>kept</string>\n</dict>\n</plist>\n";
    std::ofstream(settingsFile()) << light;
    const ProcessResult r = run({"PX9", "--theme", "dark", "--snapshot", path("dark.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(settingsFile()), light);
    // And nothing of the run's private settings is left in the temporary folder.
    for (const auto& entry : fs::directory_iterator(tmp))
        EXPECT_NE(entry.path().filename().string().rfind("qsd-editor-", 0), 0u) << entry.path();
}

TEST_F(QSDEditorCommand, ASavedStateOpensAgainAsItWasSaved) {
    const std::string preset = path("preset.aupreset"), again = path("again.aupreset"), plain = path("plain.aupreset");
    ASSERT_EQ(run({"PX9", "--snapshot", path("a.png"), "--save-state", plain}).status, 0);
    const ProcessResult r = run({"PX9", "--preset", "drum smash", "--snapshot", path("b.png"), "--save-state", preset});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run({"PX9", "--state", preset, "--snapshot", path("c.png"), "--save-state", again}).status, 0);
    EXPECT_EQ(readFile(again), readFile(preset));
    EXPECT_NE(readFile(preset), readFile(plain)) << "the preset's values are in the state";
    EXPECT_NE(readFile(preset).find("<plist"), std::string::npos);
    // The preset is named to the effect in its own spelling, as the editor names a preset it
    // applies, so an editor opened on either state shows it.
    EXPECT_NE(readFile(preset).find("<string>Drum Smash</string>"), std::string::npos);
    EXPECT_NE(readFile(plain).find("<string>Default</string>"), std::string::npos);
}

// --drawer opens the drawer it names before the picture is taken; an editor without that drawer
// (NW4 has no advanced controls) shows as it opens, byte for byte.
TEST_F(QSDEditorCommand, ADrawerAskedForShowsInThePicture) {
    const struct {
        const char* code;
        const char* drawer;
        bool changes;
    } cases[] = {{"PX9", "advanced", true}, {"PX9", "presets", true}, {"NW4", "advanced", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.drawer);
        const std::string plain = path(std::string(c.code) + ".png"),
                          shown = path(std::string(c.code) + c.drawer + ".png");
        if (!fs::exists(plain)) ASSERT_EQ(run({c.code, "--snapshot", plain}).status, 0);
        const ProcessResult r = run({c.code, "--drawer", c.drawer, "--snapshot", shown});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(shown) != readFile(plain), c.changes);
    }
}

}  // namespace
