// Pictures of the presets drawer of PX9, open over the body with a preset
// chosen, in both themes at scales 1 and 2.
#include "QSDPanelTestSupport.h"
#include "panels/QSDPresetsDrawer.h"

using namespace qsd::test;

namespace {
// PX9's editor frame less the 62-point sidebar and the 30-point preset strip.
constexpr NSSize kBody{440, 414};
}  // namespace

TEST(QSDPresetsDrawerImages, PresetsDrawerOfPX9) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = builtConfig("Pexmoor", "PX9");
    ASSERT_TRUE(config && config->categorizedPresets());
    for (auto [dark, scale] : themesAndScales()) {
        PanelWindow window(kBody, scale, dark);
        QSDPresetsDrawer* drawer =
            window.host(make<QSDPresetsDrawer>(NSMakeRect(0, 0, kBody.width, kBody.height), config.get(), true));
        ASSERT_GT(drawer->outline()->numberOfRows(), 2);
        drawer->outline()->selectRow(2);
        window.expectMatchesReference("QSDPresetsDrawer", "PX9", dark, scale);
    }
}
