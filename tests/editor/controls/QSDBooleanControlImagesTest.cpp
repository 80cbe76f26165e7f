// Pictures of the on/off control: each pill style off and on side by side, and focused, in both
// themes at scales 1 and 2.
#include <gtest/gtest.h>

#include "QSDControlGallery.h"
#include "controls/QSDBooleanControl.h"

namespace {

using namespace qsd::test;

Ref<QSDParameter> onOff(const char* style) {
    return parameter({{"name", str("Constant Gain")},
                      {"unit", str("Boolean")},
                      {"minValue", num(0)},
                      {"maxValue", num(1)},
                      {"controlType", str("Boolean")},
                      {"controlStyle", str(style)},
                      {"color", str("#2F7FD0")},
                      {"stringValues", strs({"Off", "On"})}});
}

// Off at the left, on at the right.
void offAndOn(ControlWindow& window, const char* style, bool focused = false) {
    QSDBooleanControl* off = window.host(make<QSDBooleanControl>(NSMakeRect(0, 0, 60, 30), onOff(style).get()));
    QSDBooleanControl* on = place(window, make<QSDBooleanControl>(NSMakeRect(0, 0, 60, 30), onOff(style).get()), 80, 0);
    off->setFloatValue(0);
    on->setFloatValue(1);
    off->setHighlit(focused);
    on->setHighlit(focused);
}

TEST(BooleanControlImages, StylesOffAndOn) {
    for (const char* style : {"Default", "Pilled", "Filled", "Shadowed"}) {
        std::string variant = style;
        variant[0] = (char)std::tolower(variant[0]);
        expectVariantImages("QSDBooleanControl", variant, 140, 30, [&](ControlWindow& w) { offAndOn(w, style); });
    }
}

TEST(BooleanControlImages, Focused) {
    expectVariantImages("QSDBooleanControl", "focused", 140, 30, [](ControlWindow& w) { offAndOn(w, "Pilled", true); });
}

}  // namespace
