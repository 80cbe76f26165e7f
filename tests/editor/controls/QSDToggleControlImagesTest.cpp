// Pictures of the toggle: two words, three words, the one-word switch off and on, and focused, in
// both themes at scales 1 and 2.
#include <gtest/gtest.h>

#include "QSDControlGallery.h"
#include "controls/QSDToggleControl.h"

namespace {

using namespace qsd::test;

// One word makes a Boolean switch, and more words make an Indexed one; maxValue = max(1, n - 1),
// so one word spans 0 to 1, two words 0 to 1 and three words 0 to 2.
Ref<QSDParameter> words(std::vector<std::string> values, const char* colour = "#2F7FD0") {
    return parameter({{"unit", str(values.size() == 1 ? "Boolean" : "Indexed")},
                      {"minValue", num(0)},
                      {"maxValue", num(std::max<double>(1, (double)values.size() - 1))},
                      {"granularity", num(1)},
                      {"controlType", str("Toggle")},
                      {"color", str(colour)},
                      {"stringValues", strs(std::move(values))}});
}

TEST(ToggleControlImages, Variants) {
    // Only the hosted control is set to 1, its second word; the 130-wide one placed at x = 110
    // keeps its initial value.
    expectVariantImages("QSDToggleControl", "two", 240, 30, [](ControlWindow& w) {
        w.host(make<QSDToggleControl>(NSMakeRect(0, 0, 100, 30), words({"Off", "On"}).get()))->setFloatValue(1);
        place(w, make<QSDToggleControl>(NSMakeRect(0, 0, 130, 30), words({"Perceptual", "Flat"}, "#C0504D").get()), 110,
              0);
    });
    expectVariantImages("QSDToggleControl", "three", 200, 30, [](ControlWindow& w) {
        w.host(make<QSDToggleControl>(NSMakeRect(0, 0, 200, 30), words({"Low", "Mid", "High"}).get()))
            ->setFloatValue(1);
    });
    // Ambrin's switches: Mono and Dim off, Flip L/R and Polarity on; Polarity narrower than its word.
    expectVariantImages("QSDToggleControl", "single", 260, 30, [](ControlWindow& w) {
        // Four switches side by side at x = 0, 60, 150 and 210, all in one colour; only the second
        // and third are set on.
        w.host(make<QSDToggleControl>(NSMakeRect(0, 0, 60, 30), words({"Mono"}, "#4E8A5B").get()));
        place(w, make<QSDToggleControl>(NSMakeRect(0, 0, 70, 30), words({"Flip L/R"}, "#4E8A5B").get()), 60, 0)
            ->setFloatValue(1);
        place(w, make<QSDToggleControl>(NSMakeRect(0, 0, 40, 30), words({"Polarity"}, "#4E8A5B").get()), 150, 0)
            ->setFloatValue(1);
        place(w, make<QSDToggleControl>(NSMakeRect(0, 0, 50, 30), words({"Dim"}, "#4E8A5B").get()), 210, 0);
    });
    // Highlights a two-word toggle and a one-word switch in one picture, so the focus outline is
    // captured for both kinds.
    expectVariantImages("QSDToggleControl", "focused", 240, 30, [](ControlWindow& w) {
        QSDToggleControl* two = w.host(make<QSDToggleControl>(NSMakeRect(0, 0, 100, 30), words({"Off", "On"}).get()));
        two->setFloatValue(1);
        two->setHighlit(true);
        QSDToggleControl* one =
            place(w, make<QSDToggleControl>(NSMakeRect(0, 0, 80, 30), words({"Mono"}, "#4E8A5B").get()), 130, 0);
        one->setHighlit(true);
    });
}

}  // namespace
