// Label images as the editor's label drawing puts them on the light and the dark theme (half size,
// centred, at opacity 0.7, colour-inverted on the dark one), at backing scales 1 and 2, against
// committed images within a small per-pixel tolerance.
#include <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "drawing/QSDLabelDrawing.h"
#include "QSDProcess.h"
#include "QSDReferenceImages.h"

namespace {

constexpr int kTolerance = 10;       // per channel, of 255
constexpr double kOutliers = 0.004;  // share of pixels allowed beyond it (glyph edges)

// One clump label and a clump's worth of parameter labels, the narrow one setting their size.
const char* const kRequests =
    "clump\tclump\tclumps\t146\tCompressor\n"
    "amount\tparameter\tc\t32\tAmount\n"
    "attack\tparameter\tc\t32\tAttack\n"
    "threshold\tparameter\tc\t32\tThreshold\n";
const char* const kNames[] = {"amount", "attack", "threshold"};

Ref<CGImage> drawPanel(const qsd::test::TemporaryFolder& labels, int scale) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(240 * scale, 60 * scale, scale);
    for (bool dark : {false, true}) {
        const CGFloat x0 = dark ? 120 : 0;
        CGContextSetGrayFillColor(c, dark ? 0 : 1, 1);
        CGContextFillRect(c, CGRectMake(x0, 0, 120, 60));
        QSDCurrentContextScope scope(c);
        Ref<NSImage> clump = NSImage::imageWithContentsOfFile(labels / "clump.png");
        DrawLabelImage(clump, NSMakeRect(x0, 0, 120, 24), dark);
        for (int i = 0; i < 3; ++i) {
            Ref<NSImage> label = NSImage::imageWithContentsOfFile(labels / (std::string(kNames[i]) + ".png"));
            DrawLabelImage(label, NSMakeRect(x0 + 4 + 38 * i, 30, 36, 18), dark);
        }
    }
    return CGBitmapContextCreateImage(c);
}

class LabelReferenceImage : public ::testing::TestWithParam<int> {};

TEST_P(LabelReferenceImage, LabelsMatchTheCommittedImage) {
    const int scale = GetParam();
    qsd::test::TemporaryFolder labels;
    const auto run =
        qsd::test::runProcess({QSD_ARTWORK_TOOL, "labels", QSD_FONTS_DIR, labels.path.string()}, kRequests);
    ASSERT_EQ(run.status, 0) << run.err;
    Ref<CGImage> image = drawPanel(labels, scale);
    const std::string path = std::string(QSD_REFERENCE_DIR) + "/labels@" + std::to_string(scale) + "x.png";
    if (!qsd::test::expectMatchesReference(image, path, kTolerance, kOutliers,
                                           "labels-actual@" + std::to_string(scale) + "x.png"))
        GTEST_SKIP() << "wrote " << path;
}

INSTANTIATE_TEST_SUITE_P(Scales, LabelReferenceImage, ::testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

}  // namespace
