// Pictures of the master on/off switch on the power box's coloured ground, off and on (glowing),
// in both themes at scales 1 and 2.
#include <gtest/gtest.h>

#include "QSDControlGallery.h"
#include "controls/QSDGlowingBooleanControl.h"

namespace {

using namespace qsd::test;

// An on/off parameter with two labelled states and its own colour, used for the ground behind the
// switches.
Ref<QSDParameter> master() {
    return parameter({{"name", str("Master On/Off")},
                      {"codesafeName", str("MasterOnOff")},
                      {"unit", str("Boolean")},
                      {"minValue", num(0)},
                      {"maxValue", num(1)},
                      {"controlType", str("Boolean")},
                      {"color", str("#4E8A5B")},
                      {"stringValues", strs({"Off", "On"})}});
}

// Renders a 140 by 40 picture per theme and scale, under the variant name "offon".
TEST(GlowingBooleanControlImages, OffAndOnOnThePowerBox) {
    expectVariantImages("QSDGlowingBooleanControl", "offon", 140, 40, [](ControlWindow& w) {
        // Paints the whole canvas in the parameter's colour, so the switches are seen on that
        // ground.
        addGround(w, QSDColorOfParameter(master().get()).get(), CGRectMake(0, 0, 140, 40));
        QSDGlowingBooleanControl* off =
            w.host(make<QSDGlowingBooleanControl>(NSMakeRect(0, 0, 60, 40), master().get()));
        QSDGlowingBooleanControl* on =
            place(w, make<QSDGlowingBooleanControl>(NSMakeRect(0, 0, 60, 40), master().get()), 80, 0);
        off->setFloatValue(0);
        on->setFloatValue(1);
    });
}

}  // namespace
