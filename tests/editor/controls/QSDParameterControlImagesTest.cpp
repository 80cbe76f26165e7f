// The parameter control wrapper as a musician sees it: label and control, in both themes at both
// scales, with PX9's shipped labels.
#include <gtest/gtest.h>

#include "controls/QSDParameterControl.h"
#include "QSDShippedConfig.h"

namespace {

// A shipped parameter (its label, range and texts) in PX9's colour: the shipped configurations give
// their parameters no colour, and black controls would hide in the dark theme.
Ref<QSDParameter> coloured(const QSDParameter* shipped) {
    auto entries = shipped->dictionary()->entries();
    entries.emplace_back("color", make<NSString>("#B8562E"));
    return make<QSDParameter>(make<NSDictionary>(std::move(entries)));
}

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
        {"cycle", "WowFlutterSpeed", 80, 70, 1},
    };
    for (const Variant& v : variants)
        for (auto [dark, scale] : qsd::test::themesAndScales()) {
            qsd::test::ControlWindow scene(v.width, v.height, scale, dark, 10);
            QSDParameter* shipped = config->parameterForCodename(v.codename);
            ASSERT_TRUE(shipped) << v.codename;
            Ref<QSDParameter> p = coloured(shipped);
            Ref<QSDParameterControl> control =
                make<QSDParameterControl>(NSMakeRect(10, 10, v.width, v.height), NSZeroRect, p);
            control->setFloatValue(v.value);
            scene.window->contentView()->addSubview(control);
            qsd::test::expectMatchesControlReference(scene, "QSDParameterControl", v.name, dark, scale);
        }
}

}  // namespace
