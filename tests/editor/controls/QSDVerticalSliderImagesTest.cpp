// Pictures of the slider in each of its variants, both themes, scales 1 and 2, against the images in
// reference/ (QSD_UPDATE_REFERENCE_IMAGES=1 rewrites them).
#include <gtest/gtest.h>

#include "QSDControlSnapshot.h"
#include "controls/QSDVerticalSlider.h"

namespace {

using namespace qsd::test;

// One reference picture: the image name, the parameter entries, the control's size, the value set
// before capture and whether the focus highlight is drawn.
struct Variant {
    const char* name;
    ParameterEntries keys;
    NSSize size;
    float value;
    bool focused = false;
};

const std::vector<Variant>& variants() {
    // Built once on first call and returned by reference for ValuesIn. The note variant has one
    // tick per string value (0 to 4), cues puts minor ticks between the major ones, word sits at
    // its minimum of -60 with showsNegativeInfinity set, and focused gives only a name, leaving
    // the rest at the defaults.
    static const std::vector<Variant> all = {
        {"vertical",
         {{"name", str("Gain")},
          {"unit", str("Decibels")},
          {"minValue", num(-24)},
          {"maxValue", num(24)},
          {"color", str("#D0603A")}},
         {60, 200},
         3.5f},
        {"horizontal",
         {{"name", str("Mix")},
          {"unit", str("Percent")},
          {"minValue", num(0)},
          {"maxValue", num(100)},
          {"formatString", str("%.0f")},
          {"horizontal", num(1)}},
         {200, 60},
         72},
        {"note",
         {{"name", str("Rate")},
          {"unit", str("Note")},
          {"minValue", num(0)},
          {"maxValue", num(4)},
          {"granularity", num(1)},
          {"horizontal", num(1)},
          {"color", str("#7A5BC7")},
          {"stringValues", strs({"1/1", "1/2", "1/4", "1/8", "1/16"})},
          {"tickmarks", nums({0, 1, 2, 3, 4})}},
         {200, 80},
         2},
        {"cues",
         {{"name", str("Tilt")},
          {"minValue", num(-6)},
          {"maxValue", num(6)},
          {"unit", str("Decibels")},
          {"color", str("#3A9A6A")},
          {"cueSymbols", strs({"\xEE\x84\x93", "_", "\xEE\x84\x92"})},
          {"tickmarks", nums({-3, 0, 3})},
          {"minorTickmarks", nums({-4.5, -1.5, 1.5, 4.5})}},
         {60, 200},
         -1.5f},
        {"word",
         {{"name", str("Level")},
          {"unit", str("Decibels")},
          {"minValue", num(-60)},
          {"maxValue", num(6)},
          {"showsNegativeInfinity", num(1)}},
         {60, 200},
         -60},
        {"focused", {{"name", str("Drive")}}, {60, 200}, 6.2f, true},
    };
    return all;
}

class VerticalSliderImages : public ::testing::TestWithParam<Variant> {};

TEST_P(VerticalSliderImages, MatchesReference) {
    // The manual clock lasts for the whole comparison, so any motion in the captured picture
    // depends on the clock and not on wall time.
    QSDScopedManualClock clock;
    const Variant& v = GetParam();
    expectVariantMatchesReferences<QSDVerticalSlider>("QSDVerticalSlider", v.name, v.size, v.keys, v.value, v.focused);
}

// Names each instance after its variant, for example MatchesReference/vertical; these names must
// stay unique and be letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Variants, VerticalSliderImages, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
