/*
 * Tests that text given to --set is parsed into a parameter's value, and that listings show units,
 * ranges and value strings in the form those parses accept. row builds a description whose
 * codename comes from the production function, so the cases use the names the tool would use.
 * Accepted texts are checked for the exact float. Refused texts are checked for one line that
 * names the codename and the reason.
 */
#include "ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qsd::render;

namespace {

// Value strings default to none, which the tests use for switches and numbers without labels.
ParameterDescription row(std::string name, AudioUnitParameterUnit unit, float min, float max,
                         std::vector<std::string> strings = {}) {
    ParameterDescription p;
    p.name = name;
    p.codename = codenameFromDisplayName(name);
    p.unit = unit;
    p.minValue = min;
    p.maxValue = max;
    p.valueStrings = std::move(strings);
    return p;
}

}  // namespace

TEST(ParameterValues, CodenamesDropSpacesSlashesAndHyphens) {
    EXPECT_EQ(codenameFromDisplayName("Master On/Off"), "MasterOnOff");
    EXPECT_EQ(codenameFromDisplayName("Lo-Fi Amount"), "LoFiAmount");
    EXPECT_EQ(codenameFromDisplayName("Wow/Flutter Speed"), "WowFlutterSpeed");
    EXPECT_EQ(codenameFromDisplayName("HQ Mode"), "HQMode");
}

TEST(ParameterValues, AcceptedTexts) {
    const auto gain = row("Input Gain", kAudioUnitParameterUnit_Decibels, -24, 12);
    const auto master = row("Master On/Off", kAudioUnitParameterUnit_Boolean, 0, 1, {"Off", "On"});
    const auto speed = row("Wow/Flutter Speed", kAudioUnitParameterUnit_Indexed, 0, 2, {"33.3\"", "45\"", "78\""});
    const auto type =
        row("Lo-Fi Type", kAudioUnitParameterUnit_Indexed, 0, 2, {"Analog", "1990's Digital", "1980's Digital"});
    const auto bypass = row("Bypass", kAudioUnitParameterUnit_Boolean, 0, 1);  // no value strings
    const auto attack = row("Comp Attack Time Constant", kAudioUnitParameterUnit_Generic, 0.1f, 8);
    const auto offset = row("Offset", kAudioUnitParameterUnit_Indexed, 3, 5, {"Three", "Four", "Five"});
    // Each case points at a shared row. Surrounding spaces, exponents, a leading plus and a
    // trailing point are all accepted. A value string also matches by its number without its marks
    // ("45" for "45\"") and without its apostrophe ("1980s"). A switch without strings takes yes
    // and Off. Value strings count up from the row's minimum, so "four" on a row starting at 3
    // gives 3 + 1 = 4. "1e-400" underflows and is accepted as 0.
    struct Case {
        const ParameterDescription* p;
        const char* text;
        float value;
    } cases[] = {
        {&gain, "-6", -6.0f},           {&gain, " 12 ", 12.0f},  {&gain, "-24", -24.0f},
        {&gain, "1e1", 10.0f},          {&master, "on", 1.0f},   {&master, "OFF", 0.0f},
        {&master, "1", 1.0f},           {&speed, "45\"", 1.0f},  {&speed, "45", 1.0f},
        {&speed, "78", 2.0f},           {&speed, "0", 0.0f},     {&type, "1990's digital", 1.0f},
        {&type, "1980s Digital", 2.0f}, {&type, "analog", 0.0f}, {&bypass, "yes", 1.0f},
        {&bypass, "Off", 0.0f},         {&attack, "0.1", 0.1f},  {&offset, "four", 4.0f},
        {&gain, "1e-400", 0.0f},        {&gain, "+.5", 0.5f},    {&gain, "-6.", -6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.p->codename) + " = " + c.text);
        const ParsedValue v = parseParameterValue(*c.p, c.text);
        ASSERT_TRUE(v.ok()) << v.error;
        // The comparison is exact, so a parse must give the very float, such as 0.1f, and not a
        // nearby one.
        EXPECT_EQ(v.value, c.value);
    }
}

// --set takes what --params shows: numbers with their unit in any case, "k" as thousands, the
// value strings of ratios by their number, the word a row shows at its minimum.
TEST(ParameterValues, NumbersWithTheirUnitsAsShown) {
    const auto gain = row("Input Gain", kAudioUnitParameterUnit_Decibels, -24, 12);
    const auto freq = row("Cut Freq", kAudioUnitParameterUnit_Hertz, 20, 20000);
    const auto amount = row("Amount", kAudioUnitParameterUnit_Percent, 0, 100);
    const auto delay = row("Delay", kAudioUnitParameterUnit_Milliseconds, 0, 1000);
    auto slope = row("Slope", kAudioUnitParameterUnit_CustomUnit, 6, 96);
    slope.unitName = "dB/Oct";
    auto attack = row("Attack", kAudioUnitParameterUnit_Generic, 0.125f, 8);
    attack.editorRow = qsd::config::ConfigParameter{};
    attack.editorRow->unit = "Generic";
    attack.editorRow->unitSymbol = "x";
    // With two decimals the minimum 0.125 prints as 0.12. That text must parse back to the minimum
    // instead of falling below the range.
    attack.editorRow->formatString = "%.2f";
    attack.editorRow->minValue = 0.125;
    attack.editorRow->maxValue = 8;
    auto gate = row("Gate", kAudioUnitParameterUnit_Decibels, -96, 0);
    gate.editorRow = qsd::config::ConfigParameter{};
    gate.editorRow->unit = "Decibels";
    gate.editorRow->formatString = "%.1f";
    gate.editorRow->minValue = -96;
    // With this flag set, the minimum reads as Off, so "Off" parses to -96.
    gate.editorRow->substituteOffForMinimum = true;
    const auto ratio = row("Ratio", kAudioUnitParameterUnit_Indexed, 0, 3, {"2:1", "4:1", "8:1", "20:1"});
    const auto link = row("Stereo Link", kAudioUnitParameterUnit_Indexed, 0, 1, {"Off", "On"});
    // Units match in any case, with or without a space, and k multiplies by 1000, so "2.5 K" is
    // 2500. On the ratio row a number first matches a ratio's leading figure: "4" is "4:1" at
    // index 1, and "20" is index 3. "3" matches no ratio, so it is taken as the index 3.
    struct Case {
        const ParameterDescription* p;
        const char* text;
        float value;
    } cases[] = {
        {&gain, "-6 dB", -6},
        {&gain, "-6dB", -6},
        {&gain, "-6 DB", -6},
        {&gain, "+1.5 db", 1.5f},
        {&freq, "1 kHz", 1000},
        {&freq, "1kHz", 1000},
        {&freq, "2.5k", 2500},
        {&freq, "2.5 K", 2500},
        {&freq, "1000 hz", 1000},
        {&freq, "1.5 KHZ", 1500},
        {&freq, "440", 440},
        {&amount, "70%", 70},
        {&amount, "70 %", 70},
        {&delay, "250 ms", 250},
        {&delay, "250MS", 250},
        {&slope, "24 dB/Oct", 24},
        {&slope, "24db/oct", 24},
        {&slope, "24 dB / oct", 24},
        {&attack, "0.5x", 0.5f},
        {&attack, "2 X", 2},
        {&attack, "0.12x", 0.125f},  // the minimum as --params shows it
        {&gate, "Off", -96},
        {&gate, "off", -96},
        {&gate, "-20 dB", -20},
        {&ratio, "4", 1},
        {&ratio, "20:1", 3},
        {&ratio, "20", 3},
        {&ratio, "3", 3},  // an index where no ratio is that
                           // number
        {&link, "on", 1},
        {&link, "TRUE", 1},
        {&link, "no", 0},
        {&link, "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.p->codename) + " = " + c.text);
        const ParsedValue v = parseParameterValue(*c.p, c.text);
        ASSERT_TRUE(v.ok()) << v.error;
        EXPECT_EQ(v.value, c.value);
    }
    // The unit of another row, or a multiplier where none belongs, is refused naming the forms.
    for (const auto& [p, text] : std::vector<std::pair<const ParameterDescription*, const char*>>{
             {&gain, "6 Hz"}, {&amount, "70 dB"}, {&slope, "24 x"}, {&gain, "1 kdB"}, {&freq, "1 kkHz"}}) {
        const ParsedValue v = parseParameterValue(*p, text);
        EXPECT_FALSE(v.ok()) << text;
        EXPECT_NE(v.error.find("with or without " + unitOf(*p)), std::string::npos) << v.error;
    }
    // Past the gate's range, the message offers Off and gives the range in the row's one-decimal
    // format.
    EXPECT_NE(parseParameterValue(gate, "-97").error.find("expected Off, or a number from -96.0 dB to 0.0 dB"),
              std::string::npos)
        << parseParameterValue(gate, "-97").error;
    // Here 5 is neither a ratio's figure nor an index from 0 to 3.
    EXPECT_NE(parseParameterValue(ratio, "5").error.find("one of 2:1, 4:1, 8:1, 20:1, or its index from 0 to 3"),
              std::string::npos);
    EXPECT_NE(parseParameterValue(link, "maybe").error.find("one of Off, On"), std::string::npos);
}

// Units and ranges in the row's own text; every switch shows the same way.
TEST(ParameterValues, ListingShowsUnitsAndRangesAsTheRowShowsThem) {
    // A custom unit appears by its unitName at both ends of the range. Decibels take a space
    // before the unit, and percent does not.
    auto slope = row("Slope", kAudioUnitParameterUnit_CustomUnit, 6, 96);
    slope.unitName = "dB/Oct";
    EXPECT_EQ(unitOf(slope), "dB/Oct");
    EXPECT_EQ(rangeText(slope), "6 dB/Oct to 96 dB/Oct");
    EXPECT_EQ(rangeText(row("Gain", kAudioUnitParameterUnit_Decibels, -24, 12)), "-24 dB to 12 dB");
    EXPECT_EQ(rangeText(row("Mix", kAudioUnitParameterUnit_Percent, 0, 100)), "0% to 100%");
    // Boolean or Indexed rows from 0 to 1 are switches whether their strings are Off/On, their own
    // label or absent. All of them show as on/off, Off to On.
    for (const auto& p : {row("Master On/Off", kAudioUnitParameterUnit_Boolean, 0, 1, {"Off", "On"}),
                          row("HQ Mode", kAudioUnitParameterUnit_Indexed, 0, 1, {"Off", "On"}),
                          row("Mono", kAudioUnitParameterUnit_Boolean, 0, 1, {"Mono"}),
                          row("Bypass", kAudioUnitParameterUnit_Boolean, 0, 1)}) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(isSwitch(p));
        EXPECT_EQ(unitOf(p), "on/off");
        EXPECT_EQ(rangeText(p), "Off to On");
        EXPECT_EQ(displayValue(p, 1), "On");
        EXPECT_EQ(valueListText(p), "Off, On");
    }
    // Two strings other than Off and On keep a row from being a switch.
    EXPECT_FALSE(isSwitch(row("Link Mode", kAudioUnitParameterUnit_Indexed, 0, 1, {"Left/Right", "Mid/Side"})));
}

TEST(ParameterValues, RejectedTextsGiveOneLineNamingTheParameter) {
    const auto gain = row("Input Gain", kAudioUnitParameterUnit_Decibels, -24, 12);
    const auto type =
        row("Lo-Fi Type", kAudioUnitParameterUnit_Indexed, 0, 2, {"Analog", "1990's Digital", "1980's Digital"});
    // Numbers past either end are "out of range", including 1e400, which overflows. nan, inf,
    // hexadecimal, trailing letters, a decimal comma and a bare exponent are not numbers at all.
    // On an indexed row, 1.5 asks for a whole number, and an unknown word lists the strings, such
    // as Analog.
    struct Case {
        const ParameterDescription* p;
        const char* text;
        const char* mentions;
    } cases[] = {
        {&gain, "12.5", "out of range"},
        {&gain, "-100", "out of range"},
        {&gain, "loud", "expected a number from"},
        {&gain, "", "expected a number from"},
        {&gain, "6 dBFS", "expected a number from"},
        {&gain, "nan", "expected a number from"},
        {&gain, "inf", "expected a number from"},
        {&type, "3", "out of range"},
        {&type, "1.5", "whole number"},
        {&type, "digital", "Analog"},
        // Decimal only, the whole text: no hexadecimal, no trailing words, no decimal comma.
        {&gain, "0x5", "expected a number from"},
        {&gain, "5abc", "expected a number from"},
        {&gain, "1,5", "expected a number from"},
        {&gain, "1e", "expected a number from"},
        {&gain, "1e400", "out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.p->codename) + " = " + c.text);
        const ParsedValue v = parseParameterValue(*c.p, c.text);
        ASSERT_FALSE(v.ok());
        // The codename must appear in the message, and no newline may split it.
        EXPECT_NE(v.error.find(c.p->codename), std::string::npos) << v.error;
        EXPECT_NE(v.error.find(c.mentions), std::string::npos) << v.error;
        EXPECT_EQ(v.error.find('\n'), std::string::npos);
    }
    // The range in the message is the row's.
    EXPECT_NE(parseParameterValue(gain, "20").error.find("-24 dB to 12 dB"), std::string::npos);
}

TEST(ParameterValues, DisplayedUnitsGoThroughTheEffectsConversion) {
    // A slider position 0..1 shown as 20 Hz .. 20 kHz on a log scale, as rows flagged
    // ValuesHaveStrings do through properties 33 and 38.
    auto freq = row("Cut Freq", kAudioUnitParameterUnit_Hertz, 0, 1);
    // The position is ln(hz / 20) / ln(1000), so 632.4555 Hz, about 20 × √1000, gives 0.5.
    // displayFromValue is the inverse of this.
    freq.valueFromDisplay = [](double hz) { return static_cast<float>(std::log(hz / 20.0) / std::log(1000.0)); };
    freq.displayFromValue = [](float pos) { return formatNumber(20.0 * std::pow(1000.0, pos)); };
    const ParsedValue v = parseParameterValue(freq, "632.4555");
    ASSERT_TRUE(v.ok()) << v.error;
    EXPECT_NEAR(v.value, 0.5f, 1e-5f);
    // The expected range is the display of the row's ends: 20 × 1000^0 = 20 and 20 × 1000^1 =
    // 20000, so 30000 Hz is past the end.
    const ParsedValue high = parseParameterValue(freq, "30000");
    ASSERT_FALSE(high.ok());
    EXPECT_NE(high.error.find("20 Hz to 20000 Hz"), std::string::npos) << high.error;
    // The same in kilohertz.
    const ParsedValue kilo = parseParameterValue(freq, "0.6324555 kHz");
    // 0.6324555 kHz is 632.4555 Hz, so it gives the same 0.5.
    ASSERT_TRUE(kilo.ok()) << kilo.error;
    EXPECT_NEAR(kilo.value, 0.5f, 1e-5f);
}

TEST(ParameterValues, FindParameterIgnoresCase) {
    std::vector<ParameterDescription> params = {row("Input Gain", kAudioUnitParameterUnit_Decibels, -24, 12),
                                                row("HQ Mode", kAudioUnitParameterUnit_Indexed, 0, 1)};
    // The id is set only so that the row found can be told apart from the other.
    params[1].id = 16;
    // Lookup ignores case on codenames, while a display name with its space, or only part of a
    // codename, misses.
    ASSERT_NE(findParameter(params, "hqmode"), nullptr);
    EXPECT_EQ(findParameter(params, "hqmode")->id, 16u);
    EXPECT_EQ(findParameter(params, "HQ Mode"), nullptr);  // codenames only
    EXPECT_EQ(findParameter(params, "Gain"), nullptr);
}

TEST(ParameterValues, DisplayValuePrefersValueStrings) {
    const auto speed = row("Speed", kAudioUnitParameterUnit_Indexed, 0, 2, {"33.3\"", "45\"", "78\""});
    // An index with a value string shows that string. A generic unit shows the bare number, and
    // decibels show the number followed by " dB".
    EXPECT_EQ(displayValue(speed, 1.0f), "45\"");
    EXPECT_EQ(displayValue(row("Attack", kAudioUnitParameterUnit_Generic, 0.1f, 8), 0.1f), "0.1");
    EXPECT_EQ(displayValue(row("Gain", kAudioUnitParameterUnit_Decibels, -24, 12), -18.0f), "-18 dB");
}

// A switch labelled by its one value string, its own name: listed as Off/On, its name means On.
TEST(ParameterValues, NamedSwitchReadsAndShowsAsOffOn) {
    // The row's only value string equals its name. The parse accepts that name, its codename,
    // On/Off words and 0/1, but refuses other words and 2, and the listing shows Off, On.
    const auto flip = row("Flip L/R", kAudioUnitParameterUnit_Boolean, 0, 1, {"Flip L/R"});
    struct Case {
        const char* text;
        float value;
    } cases[] = {{"Flip L/R", 1}, {"fliplr", 1}, {"On", 1}, {"1", 1}, {"yes", 1}, {"off", 0}, {"0", 0}, {"false", 0}};
    for (const Case& c : cases) {
        const ParsedValue v = parseParameterValue(flip, c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error;
        EXPECT_EQ(v.value, c.value) << c.text;
    }
    const ParsedValue bad = parseParameterValue(flip, "Flop");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error.find("Off, On"), std::string::npos) << bad.error;
    EXPECT_FALSE(parseParameterValue(flip, "2").ok());
    EXPECT_EQ(displayValue(flip, 0.0f), "Off");
    EXPECT_EQ(displayValue(flip, 1.0f), "On");
    EXPECT_EQ(valueListText(flip), "Off, On");
    // A two-string switch and an Indexed row with one string keep their strings.
    const auto master = row("Master On/Off", kAudioUnitParameterUnit_Boolean, 0, 1, {"Off", "On"});
    // An Indexed row from 0 to 0 keeps its one string: Round is shown, and it parses in any case
    // as 0.
    const auto single = row("Shape", kAudioUnitParameterUnit_Indexed, 0, 0, {"Round"});
    EXPECT_EQ(displayValue(master, 1.0f), "On");
    EXPECT_EQ(displayValue(single, 0.0f), "Round");
    EXPECT_EQ(parseParameterValue(single, "round").value, 0.0f);
}
