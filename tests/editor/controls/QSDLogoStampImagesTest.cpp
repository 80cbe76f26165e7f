// The logo stamp on both themes at both scales, sharp and pixelated by a low rasterization scale.
#include <gtest/gtest.h>

#include "controls/QSDLogoStamp.h"
#include "QSDShippedConfig.h"

namespace {

// Each variant gets a fresh window and stamp, so layers from one picture never reach the next. The
// manual clock makes animations and delayed messages play at once, which keeps every snapshot the
// same from run to run.
TEST(QSDLogoStampImages, PlainAndPixelated) {
    QSDScopedManualClock clock;
    Ref<NSImage> logo = qsd::test::shippedLogo();
    // If the shipped logo can't be loaded, every reference comparison below would fail for that
    // reason alone, so the test stops here.
    ASSERT_TRUE(logo);
    for (bool pixelated : {false, true})
        for (auto [dark, scale] : qsd::test::themesAndScales()) {
            qsd::test::ControlWindow scene(50, 50, scale, dark, 10);
            Ref<QSDLogoStamp> stamp = make<QSDLogoStamp>(NSMakeRect(10, 10, 50, 50), logo);
            scene.window->contentView()->addSubview(stamp);
            if (pixelated) {
                // Rasterizing the logo layer at a quarter of its scale draws it into a coarse
                // bitmap. The "pixelated" references record that look, and the "plain" ones record
                // the layer drawn directly.
                stamp->logoLayer()->setShouldRasterize(true);
                stamp->logoLayer()->setRasterizationScale(0.25);
            }
            qsd::test::expectMatchesControlReference(scene, "QSDLogoStamp", pixelated ? "pixelated" : "plain", dark,
                                                     scale);
        }
}

}  // namespace
