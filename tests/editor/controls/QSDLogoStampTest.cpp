// The logo stamp: its "About" menu, and drawing the logo in a layer of its own that others may
// rasterize without redrawing it.
#include <gtest/gtest.h>

#include <AppKit/AppKit.h>

#include <algorithm>
#include <cstdint>

#include "controls/QSDLogoStamp.h"
#include "QSDShippedConfig.h"

namespace {

using qsd::test::ControlWindow;

Ref<QSDMetadata> metadata(std::string name, std::string version) {
    return make<QSDMetadata>(make<NSDictionary>(std::vector<std::pair<std::string, Ref<NSObject>>>{
        {"pluginLongName", make<NSString>(std::move(name))}, {"version", make<NSString>(std::move(version))}}));
}

// Counts how often the logo layer is drawn.
class CountingLogoStamp final : public QSDLogoStamp {
public:
    using QSDLogoStamp::QSDLogoStamp;
    void drawLayerInContext(CALayer* layer, CGContextRef context) override {
        if (layer == logoLayer()) ++logoDraws;
        QSDLogoStamp::drawLayerInContext(layer, context);
    }
    int logoDraws = 0;
};

TEST(QSDLogoStamp, AboutMenuNamesThePluginAndItsVersionAsInactiveLines) {
    Ref<QSDMetadata> data = metadata("Example Effect", "1.1.2");
    Ref<NSMenu> menu = QSDLogoStamp::menuForMetadata(data);
    EXPECT_EQ(menu->title(), "About");
    ASSERT_EQ(menu->numberOfItems(), 2);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "Example Effect");
    EXPECT_EQ(menu->itemAtIndex(1)->title(), "Version 1.1.2");
    for (const Ref<NSMenuItem>& item : menu->itemArray()) {
        EXPECT_FALSE(item->action()) << item->title();
        EXPECT_FALSE(item->isEnabled()) << item->title();
    }
}

TEST(QSDLogoStamp, WithoutALogoDrawsNothingButStillOffersTheMenuOnASecondaryClick) {
    ControlWindow scene(50, 50, 1, false, 5);
    Ref<CGImage> before = scene.window->snapshot();
    Ref<QSDMetadata> data = metadata("Example Effect", "1.1.2");
    Ref<QSDLogoStamp> stamp = make<QSDLogoStamp>(NSMakeRect(5, 5, 50, 50), nullptr);
    stamp->setMetadata(data);
    scene.window->contentView()->addSubview(stamp);
    Ref<CGImage> after = scene.window->snapshot();
    for (size_t y = 0; y < after->height(); ++y)
        for (size_t x = 0; x < after->width(); ++x)
            ASSERT_EQ(after->rgbaAt(x, y), before->rgbaAt(x, y)) << x << "," << y;
    scene.window->sendEvent(NSEvent::mouseEvent(NSEventTypeRightMouseDown, NSMakePoint(30, 30), 0, 1, scene.window));
    ASSERT_NE(scene.window->lastContextMenu(), nullptr);
    EXPECT_EQ(scene.window->lastContextMenu()->title(), "About");
    EXPECT_EQ(scene.window->lastContextMenu()->itemAtIndex(1)->title(), "Version 1.1.2");
}

TEST(QSDLogoStamp, MetadataLinkIsWeak) {
    Ref<QSDLogoStamp> stamp = make<QSDLogoStamp>(NSMakeRect(0, 0, 50, 50), nullptr);
    {
        Ref<QSDMetadata> data = metadata("Example Effect", "1.1.2");
        stamp->setMetadata(data);
        EXPECT_EQ(stamp->metadata(), data.get());
    }
    EXPECT_EQ(stamp->metadata(), nullptr);
    // A menu is still offered, with empty lines.
    EXPECT_EQ(stamp->menuForEvent(nullptr)->numberOfItems(), 2);
}

TEST(QSDLogoStamp, RasterizationScaleChangesOnlyHowCoarseTheLogoLooks) {
    Ref<NSImage> logo = qsd::test::shippedLogo();
    ASSERT_TRUE(logo);
    ControlWindow scene(50, 50, 2, false, 5);
    Ref<CountingLogoStamp> stamp = make<CountingLogoStamp>(NSMakeRect(5, 5, 50, 50), logo);
    scene.window->contentView()->addSubview(stamp);
    Ref<CGImage> sharp = scene.window->snapshot();
    EXPECT_EQ(stamp->logoDraws, 1);
    stamp->logoLayer()->setShouldRasterize(true);
    stamp->logoLayer()->setRasterizationScale(0.125);
    Ref<CGImage> coarse = scene.window->snapshot();
    EXPECT_EQ(stamp->logoDraws, 1) << "rasterizing reuses the logo's drawing";
    // Coarse: blocks of 8 x 8 points (16 device pixels) show one colour each; inside the logo's
    // opaque tile (the textured background shows past its round corners), a pixel differs from its
    // left neighbour only at a block edge, wherever the block grid starts.
    size_t differing = 0, fewestInsideBlocks = SIZE_MAX;
    for (size_t phase = 0; phase < 16; ++phase) {
        size_t insideBlocks = 0;
        for (size_t y = 26; y < 94; ++y)
            for (size_t x = 26; x < 94; ++x)
                insideBlocks += (x - phase) % 16 != 0 && coarse->rgbaAt(x, y) != coarse->rgbaAt(x - 1, y);
        fewestInsideBlocks = std::min(fewestInsideBlocks, insideBlocks);
    }
    for (size_t y = 26; y < 94; ++y)
        for (size_t x = 26; x < 94; ++x) differing += sharp->rgbaAt(x, y) != coarse->rgbaAt(x, y);
    EXPECT_GT(differing, 500u);
    EXPECT_LE(fewestInsideBlocks, 8u) << "a few pixels at the round corners";
}

}  // namespace
