// The six whole editors as qsd-editor draws them without a display (--snapshot), in both themes at
// scales 1 and 2: each picture the editor's size times the scale, and as
// reference/<code>-<theme>@<scale>x.png (label images). The pictures are the
// tool's own output, so they show what a user sees on opening an editor: every panel, control and
// drawer in place, the opening animations over. QSD_UPDATE_REFERENCE_IMAGES=1 rewrites them.
#include <CoreGraphics/CGImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

TEST_P(EditorImages, EachThemeAndScaleMatchesItsReference) {
    const Editor& e = GetParam();
    const std::string code = e.code;
    for (const char* theme : {"light", "dark"})
        for (const size_t scale : {1, 2}) {
            const std::string name = code + "-" + theme + "@" + std::to_string(scale) + "x.png", png = mDir / name;
            SCOPED_TRACE(name);
            const qsd::test::ProcessResult r = qsd::test::runProcess(
                {QSD_EDITOR_EXE, code, "--theme", theme, "--scale", std::to_string(scale), "--snapshot", png});
            ASSERT_EQ(r.status, 0) << r.err;
            Ref<CGImage> image = QSDCGImageCreateWithContentsOfFile(png);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), e.width * scale);
            EXPECT_EQ(image->height(), e.height * scale);
            qsd::test::expectMatchesReference(image, std::string(QSD_EDITOR_REFERENCE_DIR "/") + name, 12, 0.003,
                                              "actual-" + name);
        }
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorImages,
                         ::testing::Values(Editor{"Ambrin", 530, 360}, Editor{"NW4", 744, 360},
                                           Editor{"Dorrel", 570, 360}, Editor{"PX9", 502, 444},
                                           Editor{"Okrel", 502, 380}, Editor{"Fennic", 480, 380}),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
