// The preset bar: where its chooser and buttons go for wide, narrow and preset-less bars, which
// buttons show, the dirty flag reaching the chooser only on a change, and the dashed top line.
#include <gtest/gtest.h>

#include "QSDPanelTestSupport.h"
#include "controls/QSDPresetControl.h"
#include "panels/QSDPresetBar.h"

namespace {

using namespace qsd::test;

// An indexed parameter of three values, 0 to 2, each with a name, enough for the bar to build a
// chooser.
Ref<QSDPresets> presets() {
    return make<QSDPresets>(dict({{"name", str("Presets")},
                                  {"unit", str("Indexed")},
                                  {"minValue", num(0)},
                                  {"maxValue", num(2)},
                                  {"initialValue", num(0)},
                                  {"granularity", num(1)},
                                  {"controlType", str("Preset")},
                                  {"stringValues", strs({"Default", "Warm Room", "Wide Mix"})}}));
}

// Shown here means a direct subview of the bar; a hidden flag is not checked.
bool shown(const QSDPresetBar* bar, const NSView* view) {
    const auto& subviews = bar->subviews();
    return std::any_of(subviews.begin(), subviews.end(), [view](const Ref<NSView>& v) { return v.get() == view; });
}

TEST(PresetBar, LayoutForWideNarrowAndPresetlessBars) {
    useViewBundleResources();
    const struct {
        const char* name;
        NSRect frame;
        bool withPresets;
        NSRect chooser;
    } cases[] = {
        {"530 wide", NSMakeRect(0, 0, 530, 30), true, NSMakeRect(145, 0, 240, 30)},  // centred in 54..476
        {"middle narrower than the chooser", NSMakeRect(0, 0, 300, 30), true, NSMakeRect(54, 0, 192, 30)},
        {"without presets", NSMakeRect(0, 0, 530, 30), false, NSZeroRect},
    };
    // Undo and redo fill 0..54 and more and save the last 54 points, each 27 wide at y -1. At 530
    // wide the middle is 54..476, 422 points, and a 240-point chooser centred there starts at 54 +
    // (422 - 240) / 2 = 145. At 300 wide the middle is 54..246, 192 points, narrower than the
    // chooser, so the chooser takes all of it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<QSDPresets> p = c.withPresets ? presets() : nullptr;
        Ref<QSDPresetBar> bar = make<QSDPresetBar>(c.frame, p.get());
        EXPECT_EQ(bar->undo()->frame(), NSMakeRect(0, -1, 27, 30));
        EXPECT_EQ(bar->redo()->frame(), NSMakeRect(27, -1, 27, 30));
        const CGFloat right = c.frame.size.width - 54;
        EXPECT_EQ(bar->more()->frame(), NSMakeRect(right, -1, 27, 30));
        EXPECT_EQ(bar->save()->frame(), NSMakeRect(right + 27, -1, 27, 30));
        EXPECT_TRUE(shown(bar, bar->undo()));
        EXPECT_TRUE(shown(bar, bar->redo()));
        // Save and more get frames but are not subviews of a freshly made bar, with or without
        // presets.
        EXPECT_FALSE(shown(bar, bar->save()));
        EXPECT_FALSE(shown(bar, bar->more()));
        EXPECT_EQ(bar->undo()->size(), 15);
        if (!c.withPresets) {
            EXPECT_EQ(bar->presetControl(), nullptr);
            continue;
        }
        ASSERT_NE(bar->presetControl(), nullptr);
        EXPECT_EQ(bar->presetControl()->frame(), c.chooser);
        EXPECT_TRUE(shown(bar, bar->presetControl()));
        // The bar's preset control wraps a QSDPresetControl as its primary control.
        EXPECT_NE(dynamic_cast<QSDPresetControl*>(bar->presetControl()->primaryControl()), nullptr);
    }
}

TEST(PresetBar, EveryShippedChooserTakesTheWholeBar) {
    // No label strip: the preset's name has the bar's full height.
    const std::pair<const char*, const char*> effects[] = {{"Pexmoor", "PX9"},    {"Darvo", "Dorrel"},
                                                           {"Orvathel", "Okrel"}, {"Ambrinhall", "Ambrin"},
                                                           {"Nuwelby", "NW4"},    {"Fennic", "Fennic"}};
    for (const auto& [component, code] : effects) {
        SCOPED_TRACE(code);
        Ref<QSDConfig> config = builtConfig(component, code);
        // Each of the six shipped configurations must load and carry presets, or there is no
        // chooser to measure.
        ASSERT_TRUE(config && config->presets());
        Ref<QSDPresetBar> bar = make<QSDPresetBar>(NSMakeRect(0, 0, 440, 30), config->presets());
        EXPECT_EQ(bar->presetControl()->sliderFrame().size.height, 26);  // the bar less 2 points a side
    }
}

TEST(PresetBar, DirtyMarksTheChooserOnlyWhenItChanges) {
    useViewBundleResources();
    Ref<QSDPresets> p = presets();
    Ref<QSDPresetBar> bar = make<QSDPresetBar>(NSMakeRect(0, 0, 530, 30), p.get());
    auto* chooser = dynamic_cast<QSDPresetControl*>(bar->presetControl()->primaryControl());
    ASSERT_NE(chooser, nullptr);
    // Going from clean to dirty marks the chooser inaccurate.
    bar->setDirty(true);
    EXPECT_TRUE(bar->dirty());
    EXPECT_TRUE(chooser->inaccurate());
    // Another setting the chooser on its own (as stepping to a preset does) is left alone when the
    // flag does not change.
    chooser->setInaccurate(false);
    bar->setDirty(true);
    EXPECT_FALSE(chooser->inaccurate());
    bar->setDirty(false);
    EXPECT_FALSE(chooser->inaccurate());
    // Clean to dirty is a change again, so the chooser is marked anew.
    bar->setDirty(true);
    EXPECT_TRUE(chooser->inaccurate());

    Ref<QSDPresetBar> bare = make<QSDPresetBar>(NSMakeRect(0, 0, 530, 30), nullptr);
    bare->setDirty(true);  // nothing to mark
    // A bar without presets still records the flag.
    EXPECT_TRUE(bare->dirty());
}

TEST(PresetBar, DashedLineAlongTheTopEdge) {
    PanelWindow w(NSMakeSize(100, 30));
    Ref<CGImage> before = w.window->snapshot();
    Ref<QSDPresetBar> bar = make<QSDPresetBar>(NSMakeRect(0, 0, 100, 30), nullptr);
    // Hiding undo and redo leaves only the bar's own drawing to differ between the two snapshots.
    bar->undo()->setHidden(true);
    bar->redo()->setHidden(true);
    w.window->contentView()->addSubview(bar.get());
    Ref<CGImage> after = w.window->snapshot();
    // Four points drawn, one left out, along the top row of pixels and nowhere else.
    auto marks = [&](size_t y) {
        std::string row;
        // Compares the first 10 columns of one pixel row: '-' where the bar changed the pixel, ' '
        // where it did not.
        for (size_t x = 0; x < 10; ++x) row += before->rgbaAt(x, y) != after->rgbaAt(x, y) ? '-' : ' ';
        return row;
    };
    // At scale 1 the four-on, one-off pattern repeats twice in the first 10 pixels of row 0, while
    // row 1 stays untouched.
    EXPECT_EQ(marks(0), "---- ---- ");
    EXPECT_EQ(marks(1), "          ");
}

}  // namespace
