// The reference scene at backing scales 1 and 2 against committed images, within a small
// per-pixel tolerance (antialiasing may differ by a few levels between Cairo builds).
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
    if (std::getenv("QSD_UPDATE_REFERENCE_IMAGES")) {
        ASSERT_TRUE(QSDCGImageWritePNG(image, path));
        GTEST_SKIP() << "wrote " << path;
    }
    Ref<CGImage> reference = QSDCGImageCreateWithContentsOfFile(path);
    ASSERT_TRUE(reference) << path;
    ASSERT_EQ(reference->width(), image->width());
    ASSERT_EQ(reference->height(), image->height());
    size_t outliers = 0;
    int worst = 0;
    for (size_t y = 0; y < image->height(); ++y)
        for (size_t x = 0; x < image->width(); ++x) {
            const auto a = image->rgbaAt(x, y), b = reference->rgbaAt(x, y);
            int diff = 0;
            for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(a[c] - b[c]));
            worst = std::max(worst, diff);
            outliers += diff > kTolerance;
        }
    const size_t allowed = (size_t)(kOutliers * image->width() * image->height());
    if (outliers > allowed)
        QSDCGImageWritePNG(image, ::testing::TempDir() + "scene-actual@" + std::to_string(scale) + "x.png");
    EXPECT_LE(outliers, allowed) << "worst channel difference " << worst << "; actual image written to "
                                 << ::testing::TempDir();
    // The moving layer is half way in time: with ease-out, past the middle of its path.
    EXPECT_GT(scene.mover->presentationLayer()->position().x, 100);
}

INSTANTIATE_TEST_SUITE_P(Scales, ReferenceImageTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

}  // namespace
