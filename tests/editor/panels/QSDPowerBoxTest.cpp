// The power box: its usable area, power strip, button column and logo, the controls of global
// scope placed in the strip by the two-phase construction, and its About menu.
#include <AppKit/NSMenu.h>

#include <array>

#include "QSDPanelTestSupport.h"
#include "panels/QSDPowerBox.h"

using namespace qsd::test;

namespace {

// One PowerBox clump with two parameters: MasterOnOff of global scope, which belongs in the power
// strip, and Mix with no scope.
Ref<QSDConfig> powerConfig(Entries metadata = {}) {
    return configWith({clumpItem({{"clumpType", str("PowerBox")}},
                                 {paramItem(0, "MasterOnOff", {{"scope", str("global")}}), paramItem(1, "Mix")})},
                      std::move(metadata));
}

}  // namespace

TEST(QSDPowerBox, GeometryWithAndWithoutAdvancedControls) {
    QSDScopedManualClock clock;
    struct Case {
        bool advanced;
        NSSize size;
        NSRect usable, power;
        std::vector<NSRect> rows;  // logo, empty, book[, gear]
    };
    // Width 62 leaves a 54-point column from x 4. Advanced at 360 high: four 34-point rows (136)
    // from y 8, then the 62-point strip at 8 + 136 = 144, usable height 136 + 62 = 198. Plain
    // drops the gear row: 102 + 62 = 164, strip at 110. At 150 high the rows share 150 - 62 = 88,
    // floor(88 / 4) = 22 each, strip at 8 + 88 = 96.
    const Case cases[] = {
        {true,
         {62, 360},
         {4, 8, 54, 198},
         {4, 144, 54, 62},
         {{4, 8, 54, 34}, {4, 42, 54, 34}, {4, 76, 54, 34}, {4, 110, 54, 34}}},
        {false, {62, 360}, {4, 8, 54, 164}, {4, 110, 54, 62}, {{4, 8, 54, 34}, {4, 42, 54, 34}, {4, 76, 54, 34}}},
        // Lower than the usable height: the slice shrinks to the panel, the rows to floor shares.
        {true,
         {62, 150},
         {4, 8, 54, 150},
         {4, 96, 54, 62},
         {{4, 8, 54, 22}, {4, 30, 54, 22}, {4, 52, 54, 22}, {4, 74, 54, 22}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advanced ? "advanced" : "plain");
        SCOPED_TRACE(c.size.height);
        Ref<QSDConfig> config = powerConfig();
        Ref<QSDPowerBox> box = QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(
            NSMakeRect(0, 0, c.size.width, c.size.height), config->clumps()[0].get(), c.advanced);
        EXPECT_EQ(box->useableRect(), c.usable);
        EXPECT_EQ(box->rPower(), c.power);
        EXPECT_EQ(box->logo()->frame(), c.rows[0]);
        // rows[1], the empty row, has no view to check.
        EXPECT_EQ(box->book()->frame(), c.rows[2]);
        if (c.advanced) {
            ASSERT_TRUE(box->gear());
            EXPECT_EQ(box->gear()->frame(), c.rows[3]);
        } else {
            EXPECT_FALSE(box->gear());
        }
        for (NSView* button : {(NSView*)box->logo(), (NSView*)box->book()}) EXPECT_EQ(button->superview(), box.get());
        EXPECT_TRUE(box->layer()->masksToBounds());
        // The master switch (global scope) sits in the power strip: the base's set-up asked the box.
        ASSERT_EQ(box->parameterControls().size(), 2u);
        EXPECT_EQ(box->parameterControls()[0]->frame(), c.power);
        EXPECT_NE(box->parameterControls()[1]->frame(), c.power);
    }
    // A fractional width of 62.4 gives a usable width of 55 rather than 54.4.
    EXPECT_EQ(QSDPowerBoxUseableRect(NSMakeRect(0, 0, 62.4, 360), true), NSMakeRect(4, 8, 55, 198)) << "whole points";
}

TEST(QSDPowerBox, LogoStampIsMadeOnceFromTheFirstMetadata) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = builtConfig("Pexmoor", "PX9");
    ASSERT_TRUE(config);
    Ref<QSDPowerBox> box = QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(
        NSMakeRect(0, 0, 62, 360), config->clumpsOfType(QSDClumpTypePowerBox).at(0).get(), true);
    // The logo rectangle exists before any metadata, but the stamp is only made by setMetadata,
    // and it sits one point right of that rectangle, at x 7.
    EXPECT_EQ(box->rPluginLogo(), NSMakeRect(6, 306, 50, 50));
    EXPECT_FALSE(box->logoStamp());
    box->setMetadata(config->metadata());
    QSDLogoStamp* stamp = box->logoStamp();
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->frame(), NSMakeRect(7, 306, 50, 50));
    EXPECT_TRUE(stamp->logo()) << "the shipped logo decodes";
    EXPECT_EQ(stamp->metadata(), config->metadata());
    Ref<QSDConfig> other = powerConfig();
    // A second setMetadata replaces the box's metadata but makes no new stamp; the count below
    // finds exactly one QSDLogoStamp among the subviews.
    box->setMetadata(other->metadata());
    EXPECT_EQ(box->logoStamp(), stamp) << "no second stamp";
    EXPECT_EQ(box->metadata(), other->metadata());
    size_t stamps = 0;
    for (auto& subview : box->subviews()) stamps += dynamic_cast<QSDLogoStamp*>(subview.get()) != nullptr;
    EXPECT_EQ(stamps, 1u);
}

TEST(QSDPowerBox, SecondaryClickOffersTheAboutMenu) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = powerConfig({{"pluginLongName", str("Test Effect")}, {"version", str("1.2")}});
    Ref<QSDPowerBox> box =
        QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(NSMakeRect(0, 0, 62, 360), config->clumps()[0].get(), true);
    box->setMetadata(config->metadata());
    // A null event is accepted; the items are the long name and "Version " followed by the version
    // string.
    NSMenu* menu = box->menuForEvent(nullptr);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->numberOfItems(), 2);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "Test Effect");
    EXPECT_EQ(menu->itemAtIndex(1)->title(), "Version 1.2");
    Ref<QSDPowerBox> bare =
        QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(NSMakeRect(0, 0, 62, 360), config->clumps()[0].get(), false);
    // A box never given metadata still returns a menu; its items are not checked.
    EXPECT_TRUE(bare->menuForEvent(nullptr)) << "no metadata yet: still a menu";
}

TEST(QSDPowerBox, ClosingFreesTheBoxWithItsMetadataLinkWeak) {
    QSDScopedManualClock clock;
    Weak<QSDPowerBox> weakBox;
    Weak<QSDMetadata> weakMetadata;
    {
        Ref<QSDConfig> config = builtConfig("Darvo", "Dorrel");
        ASSERT_TRUE(config);
        PanelWindow window(NSMakeSize(62, 360));
        QSDPowerBox* box = window.host(QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(
            NSMakeRect(0, 0, 62, 360), config->clumpsOfType(QSDClumpTypePowerBox).at(0).get(),
            config->hasAdvancedControls()));
        box->setMetadata(config->metadata());
        weakBox = box;
        weakMetadata = config->metadata();
        // Whether a gear exists depends on the shipped configuration, so the gear is flashed when
        // present and the book otherwise, leaving an animation running as the scope ends.
        box->gear() ? box->gear()->flash() : box->book()->flash();
        window.runFor(0.05);
    }
    // One more second of clock time lets pending flash work run after the window and configuration
    // are gone, before both weak references must be null.
    ControlWindow::runFor(1);
    EXPECT_EQ(weakBox.get(), nullptr);
    EXPECT_EQ(weakMetadata.get(), nullptr);
}

// The panel takes the plug-in's colour, opaque; without one (or without metadata) it is black.
TEST(QSDPowerBox, FilledWithThePluginsColour) {
    QSDScopedManualClock clock;
    struct Case {
        Entries metadata;
        bool setMetadata;
        std::array<uint8_t, 3> rgb;
    };
    // A colour of #336699 gives 0x33, 0x66, 0x99; no colour, or a colour in metadata never handed
    // to the box, gives black.
    const Case cases[] = {
        {{{"color", str("#336699")}}, true, {0x33, 0x66, 0x99}},
        {{}, true, {0, 0, 0}},
        {{{"color", str("#336699")}}, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Ref<QSDConfig> config = powerConfig(c.metadata);
        PanelWindow window(NSMakeSize(62, 360));
        QSDPowerBox* box = window.host(
            QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(NSMakeRect(0, 0, 62, 360), config->clumps()[0].get(), true));
        if (c.setMetadata) box->setMetadata(config->metadata());
        // The short run lets the hosted box draw before the snapshot is taken.
        window.runFor(0.1);
        Ref<CGImage> image = window.window->snapshot();
        const auto pixel = image->rgbaAt(31, 110);  // between the power strip and the logo
        EXPECT_EQ((std::array<uint8_t, 3>{pixel[0], pixel[1], pixel[2]}), c.rgb);
        EXPECT_EQ(pixel[3], 255);
    }
}
