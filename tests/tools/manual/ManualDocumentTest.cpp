// Composing a manual from a configuration and a source: parameters in the editor's clump order
// with their details and destinations, the author's text after each, and one settings line per
// preset listing only what differs from the defaults.
#include "ManualDocument.h"

#include <gtest/gtest.h>

using namespace qsd::manual;

namespace {

// Sets only the four fields every test parameter needs; each caller then adds choices, range or
// default to the copy it gets back.
ConfigParameter parameter(long pid, const char* codename, const char* name, const char* unit) {
    ConfigParameter p;
    p.pid = pid;
    p.codename = codename;
    p.name = name;
    p.unit = unit;
    return p;
}

// The pids (0, 2, 1) and the clump grouping differ from each other and from the source's order, so
// the test can tell clump order from pid or source order.
EffectConfig smallConfig() {
    EffectConfig c;
    c.classPrefix = "QSDTest";
    c.version = "2.0.1";
    c.pluginLongName = "QSD Test";
    ConfigParameter power = parameter(0, "MasterOnOff", "Master On/Off", "Boolean");
    power.stringValues = {"Off", "On"};
    // The default is index 1 of the two choices, so the details read "Default: On".
    power.maxValue = power.initialValue = 1;
    ConfigParameter gain = parameter(2, "InputGain", "Input Gain", "Decibels");
    gain.formatString = "%.1f";
    gain.minValue = -24;
    gain.maxValue = 12;
    ConfigParameter type = parameter(1, "LoFiType", "Lo-Fi Type", "Indexed");
    // The apostrophe must come out escaped as &apos; in both the details and the preset bullets.
    type.stringValues = {"Analog", "1990's Digital"};
    type.maxValue = 1;
    c.clumps = {{"Power", "PowerBox", {power, gain}}, {"Lo-Fi", "Normal", {type}}};
    // Default matches every default and has no section, Crunch changes both parameters, and Hot
    // changes only Input Gain because its LoFiType 0 is the default; Crunch and Hot share the
    // "Digital" section.
    c.presets = {{"Default", "", {{"InputGain", 0}, {"LoFiType", 0}}},
                 {"Crunch", "Digital", {{"InputGain", 6}, {"LoFiType", 1}}},
                 {"Hot", "Digital", {{"InputGain", 3}, {"LoFiType", 0}}}};
    return c;
}

// The parameter sections run opposite to the clump order, MasterOnOff, InputGain, LoFiType.
const char* kSource =
    "Lead.\n"
    "# Parameters\n"
    "## LoFiType\nChooses the era.\n"
    "## InputGain\nDrives the chain.\n"
    "## MasterOnOff\nSwitches it.\n"
    "# Presets\nIntro.\n";

// Gathers the markup of every block of one style, in document order.
std::vector<std::string> texts(const ManualDocument& d, Style style) {
    std::vector<std::string> out;
    for (const DocBlock& b : d.blocks)
        if (b.style == style) out.push_back(b.markup);
    return out;
}

}  // namespace

TEST(ManualDocument, ParametersFollowTheClumpsAndPresetsListTheirChanges) {
    ManualSource source, shortcuts;
    std::string error;
    ASSERT_TRUE(parseManualSource(kSource, "t.md", source, error)) << error;
    // The shortcuts come from a second source; their chapter and bullet follow the main source's
    // chapters.
    ASSERT_TRUE(parseManualSource("# Keyboard\n- **Ctrl-Z**: undo.\n", "k.md", shortcuts, error)) << error;
    ManualDocument doc;
    ASSERT_TRUE(composeManual(smallConfig(), source, "t.md", shortcuts, doc, error)) << error;

    EXPECT_EQ(doc.footer, "QSD Test 2.0.1");
    EXPECT_EQ(texts(doc, Style::Title), std::vector<std::string>{"QSD Test"});
    EXPECT_EQ(texts(doc, Style::Chapter), (std::vector<std::string>{"Parameters", "Presets", "Keyboard"}));
    // Clump order, not source order; each heading is the destination of its codename.
    std::vector<std::string> dests;
    for (const DocBlock& b : doc.blocks)
        if (b.style == Style::Parameter) dests.push_back(b.dest);
    EXPECT_EQ(dests, (std::vector<std::string>{"MasterOnOff", "InputGain", "LoFiType"}));
    EXPECT_EQ(texts(doc, Style::Details),
              (std::vector<std::string>{"Choices: Off, On  ·  Default: On",
                                        "Range: -24.0 dB to 12.0 dB  ·  Default: 0.0 dB  ·  Unit: decibels",
                                        "Choices: Analog, 1990&apos;s Digital  ·  Default: Analog"}));
    // Each parameter yields a heading, then its details, so the author's text sits two blocks
    // after the heading.
    for (size_t i = 0; i < doc.blocks.size(); ++i)
        if (doc.blocks[i].dest == "InputGain") {
            EXPECT_EQ(doc.blocks[i + 2].markup, "Drives the chain.");
        }
    // Clump names come first, then each distinct preset section once; the empty section of Default
    // makes no heading.
    EXPECT_EQ(texts(doc, Style::Section), (std::vector<std::string>{"Power", "Lo-Fi", "Digital"}));
    const std::vector<std::string> bullets = texts(doc, Style::Bullet);
    ASSERT_EQ(bullets.size(), 4u);
    // With nothing differing from the defaults, the bullet says so instead of listing values.
    EXPECT_EQ(bullets[0], "<b>Default</b>: every parameter at its default.");
    EXPECT_EQ(bullets[1], "<b>Crunch</b>: Input Gain 6.0 dB, Lo-Fi Type 1990&apos;s Digital.");
    EXPECT_EQ(bullets[2], "<b>Hot</b>: Input Gain 3.0 dB.");
    EXPECT_EQ(bullets[3], "<b>Ctrl-Z</b>: undo.");
}
