// Pictures of the note slider (a row, a focused staircase), both themes, scales 1 and 2.
#include <gtest/gtest.h>

#include "QSDControlSnapshot.h"
#include "controls/QSDNoteSlider.h"

namespace {

using namespace qsd::test;

// One set of reference pictures: the name used in the reference files, the parameter keys that
// configure the slider, the value it shows and whether it is drawn focused.
struct Variant {
    const char* name;
    ParameterEntries keys;
    float value;
    bool focused;
};

// A function-local static, so the table is built once, the first time the instantiation asks for
// it. "row" puts five symbols along the middle line at 0, 0.25, …, 1 and selects the third (value
// 2). "staircase" puts four symbols on the diagonal at value 1, drawn focused.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> all = {
        {"row",
         {{"name", str("Step")},
          {"unit", str("Indexed")},
          {"maxValue", num(4)},
          {"granularity", num(1)},
          {"color", str("#7A5BC7")},
          {"cueSymbols", strs({"\xEE\x84\x95", "\xEE\x84\x93", "\xEE\x84\x8F", "\xEE\x84\x92", "\xEE\x84\x94"})},
          {"cueSymbolPositions", points({{0, 0.5}, {0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}, {1, 0.5}})}},
         2,
         false},
        {"staircase",
         {{"name", str("Rate")},
          {"unit", str("Indexed")},
          {"maxValue", num(3)},
          {"granularity", num(1)},
          {"cueSymbols", strs({"\xEE\x84\x93", "\xEE\x84\x94", "\xEE\x84\x94", "\xEE\x84\x92"})},
          {"cueSymbolPositions", points({{0, 0}, {1.0 / 3, 1.0 / 3}, {2.0 / 3, 2.0 / 3}, {1, 1}})}},
         1,
         true},
    };
    return all;
}

class NoteSliderImages : public ::testing::TestWithParam<Variant> {};

// The 200 by 180 size is the one the behaviour tests lay out, so the pictures show the same symbol
// frames those tests check.
TEST_P(NoteSliderImages, MatchesReference) {
    QSDScopedManualClock clock;
    const Variant& v = GetParam();
    expectVariantMatchesReferences<QSDNoteSlider>("QSDNoteSlider", v.name, {200, 180}, v.keys, v.value, v.focused);
}

// The generator turns each variant's name into the test's suffix. Names must stay distinct and be
// valid gtest identifiers (letters, digits and underscores only).
INSTANTIATE_TEST_SUITE_P(Variants, NoteSliderImages, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
