// Pictures of the number control: horizontal and vertical, at the ends of the range, focused,
// showing typed text, and disabled, in both themes at scales 1 and 2.
#include <gtest/gtest.h>

#include "QSDControlGallery.h"
#include "controls/QSDNumberControl.h"
#include "controls/QSDVerticalSlider.h"

namespace {

using namespace qsd::test;

// A 0..100 percent parameter in whole steps, shown without decimals. `horizontal` goes in as 1 or
// 0 through num, and `style` picks the pill look ("Pilled") or the other ("Filled").
Ref<QSDParameter> number(bool horizontal, const char* style = "Pilled") {
    return parameter({{"name", str("Mix")},
                      {"unit", str("Percent")},
                      {"minValue", num(0)},
                      {"maxValue", num(100)},
                      {"granularity", num(1)},
                      {"formatString", str("%.0f")},
                      {"horizontal", num(horizontal)},
                      {"controlType", str("Number")},
                      {"controlStyle", str(style)},
                      {"color", str("#2F7FD0")}});
}

// The first control of a picture is hosted with w.host. Later ones go through place at (x, 0), so
// a call with `first` false puts a second 90-point control beside the hosted one. The function
// returns the shown control with its value already set.
QSDNumberControl* horizontal(ControlWindow& w, CGFloat x, float value, bool first = false) {
    Ref<QSDNumberControl> control = make<QSDNumberControl>(NSMakeRect(0, 0, 90, 30), number(true).get());
    QSDNumberControl* shown = first ? w.host(control) : place(w, control, x, 0);
    shown->setFloatValue(value);
    return shown;
}

TEST(NumberControlImages, Variants) {
    // Two 90-point controls in 220 points: the pilled one at 35 on the left, and the filled one at
    // 80 starting at x 130, with a 40-point gap between them.
    expectVariantImages("QSDNumberControl", "horizontal", 220, 30, [](ControlWindow& w) {
        horizontal(w, 0, 35, true);
        place(w, make<QSDNumberControl>(NSMakeRect(0, 0, 90, 30), number(true, "Filled").get()), 130, 0)
            ->setFloatValue(80);
    });
    expectVariantImages("QSDNumberControl", "vertical", 60, 60, [](ControlWindow& w) {
        w.host(make<QSDNumberControl>(NSMakeRect(0, 0, 60, 60), number(false).get()))->setFloatValue(60);
    });
    // The minimum and the maximum. At these ends the behaviour tests expect one end triangle to
    // have faded to nothing.
    expectVariantImages("QSDNumberControl", "ends", 220, 30, [](ControlWindow& w) {
        horizontal(w, 0, 0, true);
        horizontal(w, 130, 100);
    });
    expectVariantImages("QSDNumberControl", "focused", 90, 30,
                        [](ControlWindow& w) { horizontal(w, 0, 35, true)->setHighlit(true); });
    // Typed text needs the control highlit and in transient-buffer mode before
    // displayTransientBufferValue. The text "1.5" is formatted the way the vertical slider formats
    // its readout, with an empty suffix at 14 points.
    expectVariantImages("QSDNumberControl", "typing", 90, 30, [](ControlWindow& w) {
        QSDNumberControl* control = horizontal(w, 0, 35, true);
        control->setHighlit(true);
        control->setDisplayingTransientBufferValue(true);
        control->displayTransientBufferValue(
            QSDVerticalSlider::formattedReadoutStringForValueSuffixFontSize("1.5", "", 14).get());
    });
    // Blocking interaction draws the disabled look, which the behaviour tests check as hidden
    // triangles.
    expectVariantImages("QSDNumberControl", "disabled", 90, 30,
                        [](ControlWindow& w) { horizontal(w, 0, 35, true)->setPreventInteraction(true); });
}

}  // namespace
