// Pictures of the preset control: a preset's name between its arrows, and the same preset edited
// (italics), in both themes at scales 1 and 2.
#include <gtest/gtest.h>

#include "QSDControlGallery.h"
#include "controls/QSDPresetControl.h"

namespace {

using namespace qsd::test;

Ref<QSDParameter> presets() {
    return parameter({{"name", str("Presets")},
                      {"unit", str("Indexed")},
                      {"minValue", num(0)},
                      {"maxValue", num(2)},
                      {"granularity", num(1)},
                      {"controlType", str("Preset")},
                      {"color", str("#4E8A5B")},
                      {"stringValues", strs({"Default", "Warm Room", "Wide Mix"})}});
}

TEST(PresetControlImages, NameAndEditedName) {
    for (const bool edited : {false, true})
        expectVariantImages("QSDPresetControl", edited ? "edited" : "name", 240, 30, [&](ControlWindow& w) {
            QSDPresetControl* control = w.host(make<QSDPresetControl>(NSMakeRect(0, 0, 240, 30), presets().get()));
            control->setFloatValue(1);
            control->setInaccurate(edited);
        });
}

}  // namespace
