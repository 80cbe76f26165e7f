// The six whole editors as qsd-editor draws them without a display (--snapshot), in both themes at
// scales 1 and 2, as they open and with the presets list open: each picture the editor's size times
// the scale, and as reference/<code>[-presets]-<theme>@<scale>x.png (label images). The pictures are
// the tool's own output, so they show what a user sees: every panel, control and drawer in place,
// the animations over. QSD_UPDATE_REFERENCE_IMAGES=1 rewrites them.
#include <CoreGraphics/CGImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "QSDProcess.h"
#include "QSDReferenceImages.h"

namespace {

struct Editor {
    const char* code;
    size_t width, height;  // points
};

class EditorImages : public ::testing::TestWithParam<Editor> {
protected:
    // The effects of the build only, a private home folder (the stored theme), no display.
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) mHome = home;
        std::filesystem::create_directories(mDir.path / "home");
        setenv("HOME", (mDir.path / "home").c_str(), 1);
        setenv("QSD_COMPONENTS_PATH", QSD_COMPONENTS_DIR, 1);
        unsetenv("DISPLAY");
        qsd::test::quietSuppressionReports();
    }
    void TearDown() override { setenv("HOME", mHome.c_str(), 1); }
    qsd::test::TemporaryFolder mDir;
    std::string mHome;
};

// Draws the editor with `drawer` open ("" for none) in both themes at scales 1 and 2 and compares
// each picture with reference/<code>[-<drawer>]-<theme>@<scale>x.png.
// `scales` lists the scales drawn.
void expectEachThemeAndScaleMatch(const std::filesystem::path& dir, const Editor& e, const std::string& drawer,
                                  std::initializer_list<size_t> scales = {1, 2}) {
    const std::string code = e.code;
    for (const char* theme : {"light", "dark"})
        for (const size_t scale : scales) {
            const std::string name =
                code + (drawer.empty() ? "" : "-" + drawer) + "-" + theme + "@" + std::to_string(scale) + "x.png";
            const std::string png = dir / name;
            SCOPED_TRACE(name);
            std::vector<std::string> args = {QSD_EDITOR_EXE,        code,         "--theme", theme, "--scale",
                                             std::to_string(scale), "--snapshot", png};
            if (!drawer.empty()) args.insert(args.end(), {"--drawer", drawer});
            const qsd::test::ProcessResult r = qsd::test::runProcess(args);
            ASSERT_EQ(r.status, 0) << r.err;
            Ref<CGImage> image = QSDCGImageCreateWithContentsOfFile(png);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), e.width * scale);
            EXPECT_EQ(image->height(), e.height * scale);
            qsd::test::expectMatchesReference(image, std::string(QSD_EDITOR_REFERENCE_DIR "/") + name, 12, 0.003,
                                              "actual-" + name);
        }
}

TEST_P(EditorImages, EachThemeAndScaleMatchesItsReference) { expectEachThemeAndScaleMatch(mDir.path, GetParam(), ""); }

// The presets list open beside the miniatures of the panels (--drawer presets).
TEST_P(EditorImages, PresetsDrawerOpenMatchesItsReference) {
#if defined(QSD_SANITIZED)
    // Drawing at scale 2 is checked by the pictures above; a sanitized run spares itself the slow copies.
    expectEachThemeAndScaleMatch(mDir.path, GetParam(), "presets", {1});
#else
    expectEachThemeAndScaleMatch(mDir.path, GetParam(), "presets");
#endif
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorImages,
                         ::testing::Values(Editor{"Ambrin", 530, 360}, Editor{"NW4", 744, 360},
                                           Editor{"Dorrel", 570, 360}, Editor{"PX9", 502, 444},
                                           Editor{"Okrel", 502, 380}, Editor{"Fennic", 480, 380}),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
