// The parameter control wrapper as a musician sees it: label and control, in both themes at both
// scales, with PX9's shipped labels.
#include <gtest/gtest.h>

#include "controls/QSDParameterControl.h"
#include "QSDShippedConfig.h"

namespace {

TEST(QSDParameterControlImages, LabelAndControl) {
    QSDScopedManualClock clock;
    Ref<QSDConfig> config = qsd::test::shippedConfig();
    ASSERT_TRUE(config);
    struct Variant {
        const char* name;
        const char* codename;
        CGFloat width, height;
        float value;
    } variants[] = {
        {"slider", "CompressionAmount", 64, 160, 70},
    };
    for (const Variant& v : variants)
        for (auto [dark, scale] : qsd::test::themesAndScales()) {
            qsd::test::ControlWindow scene(v.width, v.height, scale, dark, 10);
            QSDParameter* p = config->parameterForCodename(v.codename);
            ASSERT_TRUE(p) << v.codename;
            Ref<QSDParameterControl> control =
                make<QSDParameterControl>(NSMakeRect(10, 10, v.width, v.height), NSZeroRect, p);
            control->setFloatValue(v.value);
            scene.window->contentView()->addSubview(control);
            qsd::test::expectMatchesControlReference(scene, "QSDParameterControl", v.name, dark, scale);
        }
}

}  // namespace
