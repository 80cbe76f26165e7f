// Pictures of the cycle control: each pill style, focused and disabled, with a short and a long
// value, in both themes at scales 1 and 2.
#include <gtest/gtest.h>

#include "QSDControlGallery.h"
#include "controls/QSDCycleControl.h"

namespace {

using namespace qsd::test;

// maxValue is the index of the last string (four values give 0..3); the cast to double comes
// before the subtraction, so it never wraps as an unsigned size.
Ref<QSDParameter> cycle(const char* style, std::vector<std::string> values, const char* colour) {
    return parameter({{"unit", str("Indexed")},
                      {"minValue", num(0)},
                      {"maxValue", num((double)values.size() - 1)},
                      {"granularity", num(1)},
                      {"controlType", str("Cycle")},
                      {"controlStyle", str(style)},
                      {"color", str(colour)},
                      {"stringValues", strs(std::move(values))}});
}

// A ratio control showing "4:1" and a realism control showing "More Realistic".
void pair(ControlWindow& window, const char* style, const std::function<void(QSDCycleControl*)>& setup = {}) {
    // Only the ratio control goes through host(), which places it at the margin and wires it to
    // the recorder; the realism control is just placed 90 points to its right.
    QSDCycleControl* ratio = window.host(
        make<QSDCycleControl>(NSMakeRect(0, 0, 70, 30), cycle(style, {"2:1", "4:1", "8:1", "20:1"}, "#C0504D").get()));
    QSDCycleControl* realism =
        place(window,
              make<QSDCycleControl>(NSMakeRect(0, 0, 120, 30),
                                    cycle(style, {"Most Realistic", "More Realistic", "Standard"}, "#4E8A5B").get()),
              90, 0);
    for (QSDCycleControl* control : {ratio, realism}) {
        // Index 1 selects the second string: "4:1" and "More Realistic". setup runs after the
        // value is set.
        control->setFloatValue(1);
        if (setup) setup(control);
    }
}

TEST(CycleControlImages, Styles) {
    for (const char* style : {"Default", "Pilled", "Filled", "Shadowed"}) {
        std::string variant = style;
        variant[0] = (char)std::tolower(variant[0]);
        expectVariantImages("QSDCycleControl", variant, 210, 30, [&](ControlWindow& w) { pair(w, style); });
    }
}

TEST(CycleControlImages, FocusedAndDisabled) {
    expectVariantImages("QSDCycleControl", "focused", 210, 30,
                        [](ControlWindow& w) { pair(w, "Pilled", [](QSDCycleControl* c) { c->setHighlit(true); }); });
    // Disabled here means setPreventInteraction, on the Pilled style only.
    expectVariantImages("QSDCycleControl", "disabled", 210, 30, [](ControlWindow& w) {
        pair(w, "Pilled", [](QSDCycleControl* c) { c->setPreventInteraction(true); });
    });
}

}  // namespace
