// The presets drawer: its list of nested sections open from the start, choosing presets by click
// and keys (the selected one again too; sections without a preset and indices past the table do
// nothing), the two click areas of its right half, and a drawer without categorized presets.
#include <gtest/gtest.h>

#include "QSDPanelTestSupport.h"
#include "panels/QSDPresetsDrawer.h"

namespace {

using namespace qsd::test;

Ref<NSDictionary> preset(const char* name, double id) { return dict({{"name", str(name)}, {"presetID", num(id)}}); }

Ref<QSDConfig> config(bool categorized) {
    Entries root = {
        {"clumps", arr({clumpItem({}, {paramItem(0, "gain")})})},
        {"metadata", dict({{"classPrefix", str("QSDTest")}})},
        {"presets", dict({{"name", str("Presets")},
                          {"minValue", num(0)},
                          {"maxValue", num(3)},
                          {"initialValue", num(0)},
                          {"granularity", num(1)},
                          {"controlType", str("Preset")},
                          {"stringValues", strs({"Default", "Room", "Hall", "Plate"})}})},
    };
    if (categorized) {
        Ref<NSDictionary> nested = dict({{"section", str("Large")}, {"presets", arr({preset("Hall", 2)})}});
        Ref<NSDictionary> both = dict({{"name", str("Plates")}, {"presetID", num(3)}, {"presets", arr({})}});
        root.emplace_back(
            "categorizedPresets",
            dict({{"sections", arr({dict({{"section", str("Spaces")},
                                          {"presets", arr({preset("Default", 0), preset("Room", 1), nested})}}),
                                    both, preset("Broken", 7), dict({{"name", str("Empty")}})})}}));
    }
    return make<QSDConfig>(dict(std::move(root)));
}

class Recorder : public NSObject, public QSDDrawerMiniatureDelegate {
public:
    void changed(NSObject* sender) { applied.push_back(static_cast<QSDParameterControl*>(sender)->floatValue()); }
    void drawerDidTapMiniature(QSDDrawerView*, QSDMiniatureTap which) { taps.push_back(which); }
    std::vector<float> applied;
    std::vector<int> taps;
};

class PresetsDrawer : public ::testing::Test {
protected:
    void build(bool categorized) {
        cfg = config(categorized);
        ASSERT_NE(cfg->presets(), nullptr);
        control = make<QSDParameterControl>(NSMakeRect(0, 0, 240, 30), NSZeroRect, cfg->presets());
        control->setTarget(recorder);
        control->setAction(QSD_SELECTOR(Recorder, changed));
        drawer = make<QSDPresetsDrawer>(NSMakeRect(0, 0, 400, 200), cfg.get(), true);
        drawer->setPresetControl(control);
        drawer->setMiniatureDelegate(recorder);
        w.window->contentView()->addSubview(drawer.get());
        w.window->displayIfNeeded();
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> names;
        NSOutlineView* o = drawer->outline();
        for (NSInteger r = 0; r < o->numberOfRows(); ++r)
            names.push_back(std::string(o->levelForRow(r), '.') +
                            drawer->outlineViewObjectValueForTableColumnByItem(o, nullptr, o->itemAtRow(r)));
        return names;
    }
    void click(NSPoint p) { w.click(drawer->convertPointToView(p, nullptr)); }
    void clickRow(NSInteger row) {
        const NSRect r = drawer->outline()->rectOfRow(row);
        w.click(drawer->outline()->convertPointToView({NSMidX(r), NSMidY(r)}, nullptr));
    }

    PanelWindow w{NSMakeSize(400, 200)};
    Ref<Recorder> recorder = make<Recorder>();
    Ref<QSDConfig> cfg;
    Ref<QSDParameterControl> control;
    Ref<QSDPresetsDrawer> drawer;
};

TEST_F(PresetsDrawer, ListsNestedSectionsOpenInTheLeftHalf) {
    build(true);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Spaces", ".Default", ".Room", ".Large", "..Hall", "Plates", "Broken",
                                                "Empty"}));
    EXPECT_EQ(drawer->scrollView()->frame(), NSMakeRect(0, 0, 200, 200));
    EXPECT_EQ(drawer->outline()->outlineTableColumn()->width(), 200);
    EXPECT_EQ(drawer->outline()->outlineTableColumn()->identifier(), "Name");
    EXPECT_FALSE(drawer->outline()->outlineTableColumn()->isEditable());
}

TEST_F(PresetsDrawer, ChoosingAnEntryDrivesThePresetControl) {
    build(true);
    clickRow(2);  // Room
    clickRow(2);  // Room again: applied again
    clickRow(0);  // a section without a preset: nothing
    clickRow(5);  // a section that also names a preset
    clickRow(6);  // an index past the table: refused
    clickRow(7);  // no preset at all
    EXPECT_EQ(recorder->applied, (std::vector<float>{1, 1, 3}));
    EXPECT_EQ(control->floatValue(), 3);
    // The arrow keys choose as they move.
    drawer->outline()->selectRow(3);
    EXPECT_EQ(w.window->firstResponder(), drawer->outline());
    w.window->sendEvent(NSEvent::keyEvent(NSEventTypeKeyDown, NSDownArrowFunctionKey, 0, 0));
    EXPECT_EQ(recorder->applied.back(), 2);
    // A preset chosen elsewhere leaves the list alone.
    drawer->presetSelected(0);
    EXPECT_EQ(drawer->outline()->selectedRow(), 4);
}

TEST_F(PresetsDrawer, WithoutCategorizedPresetsTheListIsEmptyAndTheRightHalfStillAnswers) {
    build(false);
    EXPECT_EQ(drawer->outline()->numberOfRows(), 0);
    click({300, 150});
    click({300, 100});  // the middle height counts as the lower area
    click({300, 20});
    EXPECT_EQ(recorder->taps, (std::vector<int>{1, 2, 2}));
    EXPECT_TRUE(recorder->applied.empty());
}

}  // namespace
