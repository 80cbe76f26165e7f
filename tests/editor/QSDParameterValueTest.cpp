// The value semantics every control shares: value texts, steps, snapping, positions, cycling.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "QSDProcess.h"
#include "model/QSDParameter.h"
#include "drawing/QSDPluginLayout.h"
#include "QSDValueFormatCases.h"

namespace {

using Entries = std::vector<std::pair<std::string, Ref<NSObject>>>;
Ref<NSNumber> num(double v) { return NSNumber::numberWithDouble(v); }
Ref<NSString> str(std::string s) { return make<NSString>(std::move(s)); }
Ref<NSArray> arr(std::vector<Ref<NSObject>> objects) { return make<NSArray>(std::move(objects)); }
// Builds a parameter from a dictionary of record keys. A key left out takes the parameter's
// default; for steps that default is 0, as the zero-step test shows.
Ref<QSDParameter> param(Entries entries) { return make<QSDParameter>(make<NSDictionary>(std::move(entries))); }

// A frequency parameter from 20 to 20000 Hz, logarithmic or linear, with every step set to 1.
Ref<QSDParameter> hertz(bool logarithmic) {
    return param({{"unit", str("Hertz")},
                  {"logarithmic", num(logarithmic)},
                  {"minValue", num(20)},
                  {"maxValue", num(20000)},
                  {"granularity", num(1)},
                  {"fineGranularity", num(1)},
                  {"coarseGranularity", num(1)},
                  {"formatString", str("%.0f")}});
}

TEST(QSDParameterValue, ValueTexts) {
    // The decibel format keeps one decimal. -0 must print without a sign, and -3.25 prints as
    // -3.2.
    auto decibels = param(
        {{"unit", str("Decibels")}, {"minValue", num(-60)}, {"maxValue", num(12)}, {"formatString", str("%.1f")}});
    // Indexed values pick from stringValues, with 1 as the first name. Values are cut down to
    // whole indices and held in range, so 2.9 gives B, 7 gives C and -5 gives A.
    auto names = param({{"unit", str("Indexed")},
                        {"minValue", num(1)},
                        {"maxValue", num(3)},
                        {"stringValues", arr({str("A"), str("B"), str("C")})},
                        {"formatString", str("%.0f")}});
    // When cueSymbols are present, the symbol at the value's index replaces the name, so 1 gives
    // "|" and not "On".
    auto glyphs = param({{"unit", str("Indexed")},
                         {"stringValues", arr({str("Off"), str("On")})},
                         {"cueSymbols", arr({str("o"), str("|")})}});
    // With both flags set, the minimum shows minus infinity rather than "Off".
    auto infinity = param({{"unit", str("Decibels")},
                           {"minValue", num(-60)},
                           {"maxValue", num(0)},
                           {"formatString", str("%.1f")},
                           {"showsNegativeInfinity", num(1)},
                           {"substituteOffForMinimum", num(1)}});
    // substituteOffForMinimum shows the minimum as "Off" with an empty suffix. Other values keep
    // their number and unit.
    auto off = param({{"unit", str("Hertz")},
                      {"minValue", num(0)},
                      {"maxValue", num(100)},
                      {"formatString", str("%.0f")},
                      {"substituteOffForMinimum", num(1)}});
    auto logHertz = hertz(true), linearHertz = hertz(false);  // kept alive for the table's pointers
    // unitSymbol replaces the suffix the unit would give.
    auto symbol = param({{"unit", str("Decibels")},
                         {"unitSymbol", str("dB/oct")},
                         {"formatString", str("%.0f")},
                         {"minValue", num(6)}});
    // Logarithmic Hertz switches to kHz with three significant digits from 1000 up (1000 gives
    // 1.00, 12500 gives 12.5), while 999 stays in Hz. The linear parameter keeps 2000 in Hz.
    struct Case {
        const QSDParameter* p;
        float value;
        const char* text;
        const char* suffix;
    } cases[] = {
        {decibels, -0.0f, "0.0", "dB"},  // never a minus sign on zero
        {decibels, -3.25f, "-3.2", "dB"},
        {names, 1, "A", ""},
        {names, 3, "C", ""},
        {names, 7, "C", ""},
        {names, 2.9f, "B", ""},
        {names, -5, "A", ""},  // below the range: the first name, not a read before the list
        {glyphs, 1, "|", ""},
        {logHertz, 999, "999", "Hz"},
        {logHertz, 1000, "1.00", "kHz"},
        {logHertz, 12500, "12.5", "kHz"},
        {linearHertz, 2000, "2000", "Hz"},
        {infinity, -60, "-\u221E", "dB"},  // wins over "Off"
        {off, 0, "Off", ""},
        {off, 50, "50", "Hz"},
        {symbol, 12, "12", "dB/oct"},
    };
    for (const auto& c : cases) {
        std::string text, suffix;
        c.p->valueString(&text, &suffix, c.value);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_EQ(suffix, c.suffix) << c.value;
    }
}

TEST(QSDParameterValue, StepsAndSnapping) {
    // For logarithmic Hertz the fine step grows with the value: 100 at 15000, 10 at 5000 and 1 at
    // 500. The normal step turns 12345 into 12300.
    auto h = hertz(true);
    EXPECT_EQ(h->granularityValueForType(QSDGranularityFine, 15000), 100.0f);
    EXPECT_EQ(h->granularityValueForType(QSDGranularityFine, 5000), 10.0f);
    EXPECT_EQ(h->granularityValueForType(QSDGranularityFine, 500), 1.0f);
    EXPECT_EQ(h->normalizeFloatValue(12345, QSDGranularityNormal), 12300.0f);

    // Normal steps of 0.5 round 12.26 to 12.5, and fine steps of 0.1 round it to 12.3. Coarse
    // steps snap to the nearest listed option, with the first option winning a tie, so 25 gives 0
    // and 80 gives 100. Results are held to 0..100, so -0.25 gives 0 and 140 gives 100.
    auto p = param({{"minValue", num(0)},
                    {"maxValue", num(100)},
                    {"granularity", num(0.5)},
                    {"fineGranularity", num(0.1)},
                    {"coarseGranularity", num(10)},
                    {"coarseGranularityOptions", arr({num(0), num(50), num(100)})}});
    struct Case {
        float value;
        QSDGranularity g;
        float expected;
    } cases[] = {
        {12.26f, QSDGranularityNormal, 12.5f}, {-0.25f, QSDGranularityNormal, 0.0f},  // rounds, clamps
        {12.26f, QSDGranularityFine, 12.3f},   {25, QSDGranularityCoarse, 0.0f},      // first of equally close options
        {80, QSDGranularityCoarse, 100.0f},    {140, QSDGranularityNormal, 100.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(p->normalizeFloatValue(c.value, c.g), c.expected, 1e-5f) << c.value;
    // The index starts at 9 so the test sees it overwritten. 74 is nearer 50, at index 1, than
    // 100. With no options, both the value and the index come back 0.
    size_t index = 9;
    EXPECT_EQ(p->closestCoarseGranularityOptionToValue(74, &index), 50.0f);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(param({})->closestCoarseGranularityOptionToValue(74, &index), 0.0f);
    EXPECT_EQ(index, 0u);
}

TEST(QSDParameterValue, ZeroStepLeavesTheValueUnchanged) {
    // A zero step leaves values unrounded, while the percent still maps linearly: 0.25 of 0..10 is
    // 2.5.
    auto p = param({{"minValue", num(0)}, {"maxValue", num(10)}});  // every step absent, so 0
    for (QSDGranularity g : {QSDGranularityNormal, QSDGranularityFine, QSDGranularityCoarse}) {
        EXPECT_EQ(p->roundFloatValue(3.7f, g), 3.7f);
        EXPECT_EQ(p->normalizeFloatValue(3.7f, g), 3.7f);
        EXPECT_EQ(p->normalizedFloatValueFromPercent(0.25f, g), 2.5f);
    }
}

TEST(QSDParameterValue, PositionsBothWays) {
    auto h = hertz(true);
    EXPECT_NEAR(h->percentageFromFloatValue(20), 0.0f, 1e-6f);
    // 632.456 ≈ √(20·20000), so it sits at position 0.5. Going back from 0.5, the step of 1 rounds
    // it to 632, and 1.3 is clamped to the top.
    EXPECT_NEAR(h->percentageFromFloatValue(632.456f), 0.5f, 1e-5f);  // the geometric middle
    EXPECT_NEAR(h->percentageFromFloatValue(20000), 1.0f, 1e-6f);
    EXPECT_NEAR(h->normalizedFloatValueFromPercent(0.5f, QSDGranularityNormal), 632.0f, 1e-3f);
    EXPECT_EQ(h->normalizedFloatValueFromPercent(1.3f, QSDGranularityNormal), 20000.0f);  // clamped
    // (0 − (−24)) / 36 = 24/36. 24 gives 48/36, past 1, because percentageFromFloatValue does not
    // clamp. 0.5 gives −24 + 18 = −6.
    auto linear = param({{"minValue", num(-24)}, {"maxValue", num(12)}, {"granularity", num(0.1)}});
    EXPECT_NEAR(linear->percentageFromFloatValue(0), 24.0f / 36.0f, 1e-6f);
    EXPECT_NEAR(linear->percentageFromFloatValue(24), 48.0f / 36.0f, 1e-6f);  // not clamped
    EXPECT_NEAR(linear->normalizedFloatValueFromPercent(0.5f, QSDGranularityNormal), -6.0f, 1e-5f);
}

// No value that is not a number, and no range without width, ever gives a control (and so the
// effect, the undo stack or a preset) a NaN or an infinity.
TEST(QSDParameterValue, NonFiniteValuesAndEmptyRangesStayFinite) {
    // NaN and minus infinity go to the minimum, and plus infinity to the maximum. Values at or
    // below zero on the log scale go to 20. An empty range gives its only value at position 0. A
    // log range starting at 0 behaves linearly, putting 5 of 0..10 at 0.5.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto linear = param({{"minValue", num(-24)}, {"maxValue", num(12)}, {"granularity", num(0.1)}});
    auto logHertz = hertz(true);
    auto empty = param({{"minValue", num(3)}, {"maxValue", num(3)}, {"granularity", num(0.1)}});
    auto emptyLog = param({{"minValue", num(100)}, {"maxValue", num(100)}, {"logarithmic", num(1)}});
    auto logFromZero = param({{"minValue", num(0)}, {"maxValue", num(10)}, {"logarithmic", num(1)}});
    struct Case {
        const QSDParameter* p;
        float value;
        float normalized, percentage;
    } cases[] = {
        {linear, nan, -24, 0}, {linear, inf, 12, 1},  {linear, -inf, -24, 0},    {logHertz, nan, 20, 0},
        {logHertz, 0, 20, 0},  {logHertz, -5, 20, 0}, {logHertz, inf, 20000, 1}, {empty, 3, 3, 0},
        {empty, 7, 3, 0},      {empty, nan, 3, 0},    {emptyLog, 100, 100, 0},   {logFromZero, 5, 5, 0.5f},
    };
    for (const auto& c : cases)
        for (QSDGranularity g : {QSDGranularityNormal, QSDGranularityFine, QSDGranularityCoarse}) {
            EXPECT_EQ(c.p->normalizeFloatValue(c.value, g), c.normalized) << c.value;
            EXPECT_NEAR(c.p->percentageFromFloatValue(c.value), c.percentage, 1e-6f) << c.value;
            // The positions tried include NaN, both infinities and the row's own position; none
            // may map back to a non-finite value.
            for (float percent : {nan, inf, -inf, 0.5f, c.p->percentageFromFloatValue(c.value)})
                EXPECT_TRUE(std::isfinite(c.p->normalizedFloatValueFromPercent(percent, g))) << percent;
        }
}

// A host that switches the process to a locale with a decimal comma still sees "3.5", not "3,5".
TEST(QSDParameterValue, ValueTextsUseThePointInEveryLocale) {
    const std::string dir = ::testing::TempDir() + "qsd-locales";
    std::filesystem::create_directories(dir);
    // Builds a German locale, which uses a decimal comma, into a temporary folder and points
    // LOCPATH at it so setlocale can find it. If setlocale still fails, the test is skipped and
    // shows localedef's error output.
    const auto made = qsd::test::runProcess({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
    setenv("LOCPATH", dir.c_str(), 1);
    const char* before = setlocale(LC_NUMERIC, nullptr);
    // The current locale name is copied into a string before switching, because a later setlocale
    // call may overwrite the text the returned pointer refers to.
    const std::string previous = before ? before : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no decimal-comma locale here: " << made.err;
    char probe[16];
    // Formatting 3.5 with snprintf under the new locale proves the comma is in force, so a "3.5"
    // from valueString shows it does not follow the locale.
    std::snprintf(probe, sizeof probe, "%.1f", 3.5);
    auto decibels = param({{"unit", str("Decibels")}, {"formatString", str("%.1f")}, {"maxValue", num(10)}});
    std::string text, suffix;
    decibels->valueString(&text, &suffix, 3.5f);
    auto cutoff = hertz(true);
    std::string kilo;
    // kHz texts must use the point too: 2500 Hz becomes "2.50".
    cutoff->valueString(&kilo, nullptr, 2500);
    // The locale and environment are restored before the checks, so later tests run under the
    // earlier locale.
    setlocale(LC_NUMERIC, previous.c_str());
    unsetenv("LOCPATH");
    EXPECT_STREQ(probe, "3,5") << "the locale is in force";
    EXPECT_EQ(text, "3.5");
    EXPECT_EQ(kilo, "2.50");
}

TEST(QSDParameterValue, Cycling) {
    // Indexed values wrap at either end: 2 forward gives 0, and 0 backward gives 2. Boolean 0.5
    // goes forward to 1. A Decibels parameter does not cycle, so 1 stays 1.
    auto indexed =
        param({{"unit", str("Indexed")}, {"minValue", num(0)}, {"maxValue", num(2)}, {"granularity", num(1)}});
    auto boolean = param({{"unit", str("Boolean")}, {"maxValue", num(1)}, {"granularity", num(1)}});
    auto decibels = param({{"unit", str("Decibels")}, {"maxValue", num(2)}, {"granularity", num(1)}});
    struct Case {
        const QSDParameter* p;
        float value;
        bool forward;
        float expected;
    } cases[] = {
        {indexed, 1, true, 2}, {indexed, 2, true, 0},  {indexed, 0, false, 2},   {indexed, 1, false, 0},
        {boolean, 0, true, 1}, {boolean, 1, false, 0}, {boolean, 0.5f, true, 1}, {decibels, 1, true, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.p->floatValueAfter(c.value, c.forward), c.expected) << c.value;
}

TEST(QSDParameterValue, Geometry) {
    // displacedFrame lists x, y, width and height. Without it the rectangle is zero, and no layout
    // is made for a frame.
    EXPECT_EQ(param({{"displacedFrame", arr({num(1), num(2), num(30), num(40)})}})->displacedRect(),
              NSMakeRect(1, 2, 30, 40));
    EXPECT_EQ(param({})->displacedRect(), NSZeroRect);
    EXPECT_EQ(param({})->layoutForFrame(NSMakeRect(0, 0, 10, 10)), nullptr);
    struct Case {
        const char* display;
        NSRectEdge edge;
    } cases[] = {{"below", NSMinYEdge},
                 {"above", NSMaxYEdge},
                 {"left", NSMinXEdge},
                 {"right", NSMaxXEdge},
                 {"hidden", NSMinXEdge}};
    // Each labelDisplay word maps to an edge; "hidden" gives the same edge as "left".
    for (const auto& c : cases) EXPECT_EQ(param({{"labelDisplay", str(c.display)}})->labelEdge(), c.edge) << c.display;
}

TEST(QSDParameterValue, SafeValueFormats) {
    const auto cases = qsd::test::valueFormatCases();
    // More than 20 cases are required, so an empty or short table cannot pass.
    ASSERT_GT(cases.size(), 20u);
    for (const auto& [format, accepted] : cases) EXPECT_EQ(QSDIsSafeValueFormat(format), accepted) << format;
    // An unchecked record falls back to %g rather than handing printf what it refuses.
    for (const char* refused : {"%s", "%.2147483647f", "%.21f"}) {
        std::string text;
        param({{"formatString", str(refused)}})->valueString(&text, nullptr, 1.5f);
        EXPECT_EQ(text, "1.5") << refused;
    }
}

}  // namespace
