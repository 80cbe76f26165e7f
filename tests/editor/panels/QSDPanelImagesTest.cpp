// Pictures of panels of real effects: the main clumps view with its clump views, one clump view
// on its own, the power box and the preset bar, in both themes at scales 1 and 2.
#include "QSDPanelTestSupport.h"
#include "panels/QSDClumpView.h"
#include "panels/QSDClumpsView.h"
#include "panels/QSDPowerBox.h"
#include "panels/QSDPresetBar.h"

using namespace qsd::test;

namespace {

struct Effect {
    const char* component;
    const char* code;
    NSSize body;  // the editor's frame less the 62-point sidebar and the 30-point preset strip
};
const Effect kPX9{"Pexmoor", "PX9", {440, 414}};
const Effect kDorrel{"Darvo", "Dorrel", {508, 330}};

// The main clumps view as the editor builds it: the metadata's inset and layout, one clump view
// per normal clump at its frame.
Ref<QSDClumpsView> mainClumpsView(QSDConfig* config, NSSize body) {
    const NSRect bounds = NSMakeRect(0, 0, body.width, body.height);
    Ref<QSDClumpsView> view = make<QSDClumpsView>(bounds, config);
    const CGFloat inset = config->metadata()->inset();
    view->setInset(inset);
    Ref<QSDPluginLayout> layout = config->pluginLayoutForBounds(NSInsetRect(bounds, inset, inset));
    view->setLayout(layout.get());
    for (const Ref<QSDClump>& clump : config->clumpsOfType(QSDClumpTypeNormal))
        view->addSubview(QSDClumpView::clumpViewWithFrameClump(layout->frameForIndex(clump->cid()), clump.get()));
    return view;
}

Ref<QSDPowerBox> powerBox(QSDConfig* config, CGFloat height) {
    Ref<QSDPowerBox> box = QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(
        NSMakeRect(0, 0, 62, height), config->clumpsOfType(QSDClumpTypePowerBox).at(0).get(),
        config->hasAdvancedControls());
    box->setMetadata(config->metadata());
    return box;
}

}  // namespace

TEST(QSDPanelImages, ClumpsViewOfPX9) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = builtConfig(kPX9.component, kPX9.code);
    ASSERT_TRUE(config);
    for (auto [dark, scale] : themesAndScales()) {
        PanelWindow window(kPX9.body, scale, dark);
        window.host(mainClumpsView(config.get(), kPX9.body));
        window.expectMatchesReference("QSDClumpsView", "PX9", dark, scale);
    }
}

TEST(QSDPanelImages, PowerBoxes) {
    QSDScopedManualClock clock;
    for (const Effect* effect : {&kPX9, &kDorrel}) {
        Ref<QSDConfig> config = builtConfig(effect->component, effect->code);
        ASSERT_TRUE(config);
        const CGFloat height = effect->body.height + 30;
        for (auto [dark, scale] : themesAndScales()) {
            PanelWindow window(NSMakeSize(62, height), scale, dark);
            window.host(powerBox(config.get(), height));
            window.expectMatchesReference("QSDPowerBox", effect->code, dark, scale);
        }
    }
}

TEST(QSDPanelImages, PresetBarOfPX9) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = builtConfig(kPX9.component, kPX9.code);
    ASSERT_TRUE(config);
    // The bar as the editor places it: along the bottom, as wide as the body.
    for (auto [dark, scale] : themesAndScales()) {
        PanelWindow window(NSMakeSize(kPX9.body.width, 30), scale, dark);
        window.host(make<QSDPresetBar>(NSMakeRect(0, 0, kPX9.body.width, 30), config->presets()));
        window.expectMatchesReference("QSDPresetBar", "PX9", dark, scale);
    }
}
