// The reference scene at backing scales 1 and 2 against committed images, within a small
// per-pixel tolerance (antialiasing may differ by a few levels between Cairo builds).
#include "QSDReferenceImages.h"
#include "ReferenceScene.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kTolerance = 10;       // per channel, of 255
constexpr double kOutliers = 0.002;  // share of pixels allowed beyond it (glyph edges)

class ReferenceImageTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(QSDRegisterFontsInDirectory(QSD_FONTS_DIR), 5); }  // text faces and icons
};

TEST_P(ReferenceImageTest, SceneMatchesTheCommittedImage) {
    const int scale = GetParam();
    QSDScopedManualClock clock;
    Ref<NSWindow> window = make<NSWindow>(NSMakeRect(0, 0, 200, 120), scale);
    window->displayIfNeeded();
    qsd::test::ReferenceScene scene = qsd::test::buildReferenceScene(window);
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 0.5);  // the slide half way
    Ref<CGImage> image = window->snapshot();
    const std::string path = std::string(QSD_REFERENCE_DIR) + "/scene@" + std::to_string(scale) + "x.png";
    if (!qsd::test::expectMatchesReference(image, path, kTolerance, kOutliers,
                                           "scene-actual@" + std::to_string(scale) + "x.png"))
        GTEST_SKIP() << "wrote " << path;
    // The moving layer is half way in time: with ease-out, past the middle of its path.
    EXPECT_GT(scene.mover->presentationLayer()->position().x, 100);
}

INSTANTIATE_TEST_SUITE_P(Scales, ReferenceImageTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

}  // namespace
