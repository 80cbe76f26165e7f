// The value texts a manual prints for ranges, defaults and preset settings: the editor's own texts
// (value strings, format and unit, kilohertz, "Off" and "-∞" at the minimum) with the manual's spacing.
#include "ValueText.h"

#include <gtest/gtest.h>

using namespace qsd::manual;

namespace {

ConfigParameter numeric(const std::string& unit, double min, double max, const std::string& format) {
    ConfigParameter p;
    p.unit = unit;
    p.minValue = min;
    p.maxValue = max;
    p.formatString = format;
    return p;
}

}  // namespace

TEST(ManualValueText, ValuesAsTheEditorShowsThem) {
    ConfigParameter gain = numeric("Decibels", -24, 12, "%.1f");
    ConfigParameter logHz = numeric("Hertz", 10, 20000, "%.0f");
    logHz.logarithmic = true;
    ConfigParameter linearHz = numeric("Hertz", 10, 20000, "%.0f");
    ConfigParameter gate = numeric("Decibels", -96, 0, "%.1f");
    gate.substituteOffForMinimum = true;
    ConfigParameter floor = numeric("Decibels", -60, 0, "%.1f");
    floor.showsNegativeInfinity = true;
    floor.substituteOffForMinimum = true;
    ConfigParameter slope = numeric("DecibelsPerOctave", 6, 48, "%.0f");
    slope.unitSymbol = "dB/Oct";
    ConfigParameter times = numeric("Generic", 0.1, 8, "%.2f");
    times.unitSymbol = "x";
    ConfigParameter type = numeric("Indexed", 0, 2, "");
    type.stringValues = {"Analog", "1990's Digital", "1980's Digital"};
    ConfigParameter mono = numeric("Boolean", 0, 1, "");
    mono.stringValues = {"Mono"};

    struct Case {
        const ConfigParameter& p;
        double value;
        const char* text;
    } cases[] = {
        {gain, -0.0, "0.0 dB"},  // never a negative zero
        {gain, -24, "-24.0 dB"},
        {logHz, 999, "999 Hz"},
        {logHz, 1000, "1.00 kHz"},
        {logHz, 12500, "12.5 kHz"},
        {linearHz, 2000, "2000 Hz"},
        {gate, -96, "Off"},
        {gate, -40, "-40.0 dB"},
        {floor, -60, "-∞ dB"},  // minus infinity wins over Off
        {slope, 24, "24 dB/Oct"},
        {times, 0.5, "0.50x"},
        {numeric("Percent", 0, 100, "%.0f"), 50, "50%"},
        {numeric("Degrees", 0, 360, "%.0f"), 180, "180°"},
        {type, 1.7, "1990's Digital"},  // truncated like the effect does
        {type, 7, "1980's Digital"},
        {mono, 0, "Off"},  // a switch named by its one label reads Off / On
        {mono, 1, "On"},
    };
    for (const Case& c : cases) EXPECT_EQ(valueText(c.p, c.value), c.text) << c.value;

    EXPECT_EQ(rangeText(gain), "-24.0 dB to 12.0 dB");
    EXPECT_EQ(rangeText(logHz), "10 Hz to 20.0 kHz");
    EXPECT_EQ(rangeText(gate), "Off to 0.0 dB");
    EXPECT_EQ(rangeText(type), "Analog, 1990's Digital, 1980's Digital");
    EXPECT_EQ(rangeText(mono), "Off, On");
}

// Only formats the editor's rule accepts reach printf; any other reads as the editor shows it, %g
// (the configuration reader refuses such a configuration before it comes to this).
TEST(ManualValueText, OnlyAFormatTheRuleAcceptsReachesPrintf) {
    const std::pair<std::string, std::string> cases[] = {
        {"%+.1f x", "+1.5 x"}, {"%20.20f", "1.50000000000000000000"},
        {"", "1.5"},           {"%.2147483647f", "1.5"},
        {"%.21f", "1.5"},      {"%21f", "1.5"},
        {"%s", "1.5"},         {"%d", "1.5"},
        {"%.1f%.1f", "1.5"},   {"%*.1f", "1.5"},
        {"%a", "1.5"},
    };
    for (const auto& [format, text] : cases)
        EXPECT_EQ(valueText(numeric("Generic", 0, 10, format), 1.5), text) << format;
}
