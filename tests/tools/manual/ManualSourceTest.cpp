// The manual source reader: the Markdown subset it takes and the mistakes it names by line.
#include "ManualDocument.h"
#include "ManualSource.h"

#include <gtest/gtest.h>

using namespace qsd::manual;

// Covers a lead, a free chapter with bullets and a sub-heading, a Parameters chapter and a Presets
// chapter.
TEST(ManualSource, ReadsChaptersParagraphsBulletsAndParameterSections) {
    const std::string text =
        "Lead text\n"
        "over two lines.\n"
        "\n"
        "# What it does\n"
        "A paragraph.\n"
        "\n"
        "- first item\n"
        "  continued\n"
        "- second item\n"
        "## A heading\n"
        "# Parameters\n"
        "Intro.\n"
        "## InputGain\n"
        "Drives the chain.\n"
        "\n"
        "Second paragraph.\n"
        "## OutputGain\n"
        "Sets the level.\n"
        "# Presets\n"
        "Presets intro.\n";
    ManualSource s;
    std::string error;
    ASSERT_TRUE(parseManualSource(text, "m.md", s, error)) << error;
    // The text before the first "# " heading is the lead, and its two lines join into one
    // paragraph with a space.
    ASSERT_EQ(s.lead.size(), 1u);
    EXPECT_EQ(s.lead[0].text, "Lead text over two lines.");
    ASSERT_EQ(s.chapters.size(), 3u);
    const Chapter& what = s.chapters[0];
    EXPECT_EQ(what.kind, Chapter::Free);
    // These are a paragraph, two bullets and the "## " heading; the indented "continued" line
    // joins the first bullet.
    ASSERT_EQ(what.blocks.size(), 4u);
    EXPECT_EQ(what.blocks[1].kind, TextBlock::Bullet);
    EXPECT_EQ(what.blocks[1].text, "first item continued");
    EXPECT_EQ(what.blocks[2].text, "second item");
    EXPECT_EQ(what.blocks[3].kind, TextBlock::Heading);
    const Chapter& parameters = s.chapters[1];
    EXPECT_EQ(parameters.kind, Chapter::Parameters);
    // In the Parameters chapter only "Intro." stays a block; each "## " section becomes a
    // parameter instead.
    ASSERT_EQ(parameters.blocks.size(), 1u);
    ASSERT_EQ(parameters.parameters.size(), 2u);
    EXPECT_EQ(parameters.parameters[0].codename, "InputGain");
    // The count starts at 1 and points at the "## InputGain" heading line.
    EXPECT_EQ(parameters.parameters[0].line, 13);
    // The blank line splits the section's text into two paragraphs.
    EXPECT_EQ(parameters.parameters[0].blocks.size(), 2u);
    EXPECT_EQ(s.chapters[2].kind, Chapter::Presets);
    EXPECT_EQ(s.chapters[2].blocks.size(), 1u);
}

TEST(ManualSource, NamesTheLineOfEachMistake) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"# A\n### Deep\n", "m.md:2: only \"# \" and \"## \" headings are known"},
        {"#NoSpace\n", "m.md:1: only \"# \" and \"## \" headings are known"},
        {"# Parameters\n## InputGain\nText.\n## InputGain\nAgain.\n",
         "m.md:4: a second section for parameter InputGain"},
        {"# Parameters\n## Input Gain\nText.\n", "m.md:2: \"Input Gain\" is not a parameter codename"},
        {"# Parameters\n## InputGain\n\n## OutputGain\nText.\n",
         "m.md:2: the section for parameter InputGain has no text"},
        {"# Presets\n## Drums\n",
         "m.md:2: the Presets chapter takes paragraphs only (its list is made from the configuration)"},
        {"# Parameters\n# Parameters\n", "m.md:2: a second chapter \"Parameters\""},
    };
    for (const Case& c : cases) {
        ManualSource s;
        std::string error;
        EXPECT_FALSE(parseManualSource(c.text, "m.md", s, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(ManualSource, InlineEmphasisBecomesMarkupAndMarkupCharactersAreEscaped) {
    EXPECT_EQ(inlineMarkup("**Ctrl-Z**: undo"), "<b>Ctrl-Z</b>: undo");
    // Single asterisks give italics, and <, > and & are escaped so they show as text.
    EXPECT_EQ(inlineMarkup("a *soft* <clip> & more"), "a <i>soft</i> &lt;clip&gt; &amp; more");
    EXPECT_EQ(inlineMarkup("2 * 3 = 6"), "2 * 3 = 6");  // an unpaired marker stays text
}
