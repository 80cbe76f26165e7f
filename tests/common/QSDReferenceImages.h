// Drawn images against committed reference PNGs, within a per-channel tolerance and a share of
// pixels allowed beyond it (antialiasing may differ by a few levels between Cairo builds).
// QSD_UPDATE_REFERENCE_IMAGES=1 in the environment rewrites the references instead.
#pragma once
#include <CoreGraphics/CGImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qsd::test {

// Compares `image` with the PNG at `path`; on a mismatch writes the image as `actualName` in the
// test's temporary folder. Answers false when it rewrote the reference instead (the caller skips).
inline bool expectMatchesReference(CGImageRef image, const std::string& path, int tolerance, double outlierShare,
                                   const std::string& actualName) {
    if (std::getenv("QSD_UPDATE_REFERENCE_IMAGES")) {
        EXPECT_TRUE(QSDCGImageWritePNG(image, path)) << path;
        return false;
    }
    Ref<CGImage> reference = QSDCGImageCreateWithContentsOfFile(path);
    EXPECT_TRUE(reference) << path;
    if (!reference) return true;
    EXPECT_EQ(reference->width(), image->width());
    EXPECT_EQ(reference->height(), image->height());
    if (reference->width() != image->width() || reference->height() != image->height()) return true;
    size_t outliers = 0;
    int worst = 0;
    for (size_t y = 0; y < image->height(); ++y)
        for (size_t x = 0; x < image->width(); ++x) {
            const auto a = image->rgbaAt(x, y), b = reference->rgbaAt(x, y);
            int diff = 0;
            for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(a[c] - b[c]));
            worst = std::max(worst, diff);
            outliers += diff > tolerance;
        }
    const size_t allowed = (size_t)(outlierShare * image->width() * image->height());
    if (outliers > allowed) QSDCGImageWritePNG(image, ::testing::TempDir() + actualName);
    EXPECT_LE(outliers, allowed) << "worst channel difference " << worst << "; actual image written to "
                                 << ::testing::TempDir() + actualName;
    return true;
}

}  // namespace qsd::test
