/*
 * Exercises parseArguments, which turns an argument vector into ParsedArguments holding either
 * RenderOptions or a one-line error, along with usageText and sampleRateRangeText, and the quote
 * and reasonText helpers of MessageText. Most tests are tables of argument lists checked in a loop
 * with the joined arguments as the trace. Successful parses are checked field by field, and
 * failures only by their error text staying on one line and, where named, containing the expected
 * words.
 */
#include "RenderOptions.h"

#include "MessageText.h"

#include <gtest/gtest.h>

using namespace qsd::render;

namespace {

// Expected outcome of one argument list. For cases where ok is false, the mode, effect, input,
// output and example fields are not compared.
struct Case {
    std::vector<std::string> args;
    bool ok;
    Mode mode;
    std::string effect, input, output;
    bool example = false;
};

}  // namespace

TEST(RenderOptions, PositionalsAndModes) {
    // The table shows that --example may stand anywhere, that "--" ends options so "-odd name"
    // becomes the effect, that the output extension is matched without regard to case, and that
    // --help yields Help even beside arguments that would fail alone.
    const Case cases[] = {
        {{"PX9", "--example", "out.wav"}, true, Mode::Render, "PX9", "", "out.wav", true},
        {{"PX9", "out.wav", "--example"}, true, Mode::Render, "PX9", "", "out.wav", true},
        {{"PX9", "in.flac", "out.wav"}, true, Mode::Render, "PX9", "in.flac", "out.wav"},
        {{"PX9", "in.wav", "out.WAV", "--block", "64"}, true, Mode::Render, "PX9", "in.wav", "out.WAV"},
        {{"PX9", "in.wav", "out.aif"}, true, Mode::Render, "PX9", "in.wav", "out.aif"},
        {{"PX9", "in.wav", "out.Aiff"}, true, Mode::Render, "PX9", "in.wav", "out.Aiff"},
        {{"PX9", "in.wav", "out.flac"}, true, Mode::Render, "PX9", "in.wav", "out.flac"},
        {{"PX9", "in.wav", "out.ogg"}, true, Mode::Render, "PX9", "in.wav", "out.ogg"},
        {{"--", "-odd name", "in.wav", "out.wav"}, true, Mode::Render, "-odd name", "in.wav", "out.wav"},
        // A lone path is an INPUT whose OUTPUT is missing: never written to.
        {{"PX9", "song.wav"}, false, Mode::Render, "", "", ""},
        {{"PX9", "--example"}, false, Mode::Render, "", "", ""},
        {{"PX9", "--example", "in.wav", "out.wav"}, false, Mode::Render, "", "", ""},
        {{"--params", "PX9", "--example"}, false, Mode::Render, "", "", ""},
        // OUTPUT's type is known by its extension, or the run is refused before anything is done.
        {{"PX9", "in.wav", "out.mp3"}, false, Mode::Render, "", "", ""},
        {{"PX9", "in.wav", "out"}, false, Mode::Render, "", "", ""},
        {{"PX9", "in.wav", "dir.wav/out"}, false, Mode::Render, "", "", ""},
        {{"PX9", "--example", "out.txt"}, false, Mode::Render, "", "", ""},
        {{"--list"}, true, Mode::List, "", "", ""},
        {{"--params", "Pexmoor"}, true, Mode::Params, "Pexmoor", "", ""},
        {{"PX9", "out.wav", "--help"}, true, Mode::Help, "", "", ""},
        {{"PX9", "song.wav", "--help"}, true, Mode::Help, "", "", ""},
        {{"-h"}, true, Mode::Help, "", "", ""},
        {{}, false, Mode::Render, "", "", ""},
        {{"PX9"}, false, Mode::Render, "", "", ""},
        {{"PX9", "a", "b", "c"}, false, Mode::Render, "", "", ""},
        {{"--list", "PX9"}, false, Mode::List, "", "", ""},
        {{"--params"}, false, Mode::Params, "", "", ""},
        {{"--params", "--list", "PX9"}, false, Mode::Render, "", "", ""},
        {{"PX9", "out.wav", "--frobnicate"}, false, Mode::Render, "", "", ""},
        {{"PX9", "out.wav", "--no-compensate=yes"}, false, Mode::Render, "", "", ""},
        // An empty argument is a slip, never "not given".
        {{"PX9", "", "out.wav"}, false, Mode::Render, "", "", ""},
        {{"", "out.wav"}, false, Mode::Render, "", "", ""},
        {{"PX9", "in.wav", ""}, false, Mode::Render, "", "", ""},
        {{"--params", ""}, false, Mode::Params, "", "", ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ParsedArguments p = parseArguments(c.args);
        EXPECT_EQ(p.ok(), c.ok) << p.error;
        // A refused case checks only that the error has no newline. The remaining fields are left
        // unchecked.
        if (!c.ok) {
            EXPECT_EQ(p.error.find('\n'), std::string::npos) << "errors are one line";
            continue;
        }
        EXPECT_EQ(p.options.mode, c.mode);
        EXPECT_EQ(p.options.effect, c.effect);
        EXPECT_EQ(p.options.input, c.input);
        EXPECT_EQ(p.options.output, c.output);
        EXPECT_EQ(p.options.example, c.example);
    }
}

// Value options are accepted both as "--opt value" and as "--opt=value". "--set=HQMode=On" splits
// at the '=' after the codename, and -q is the short form of quiet.
TEST(RenderOptions, ValueOptionsInBothSpellings) {
    const ParsedArguments p =
        parseArguments({"PX9", "--example", "out.wav", "--set", "InputGain=-6", "--set=HQMode=On", "--block=256",
                        "--state", "a.aupreset", "--save-state=b.aupreset", "--no-compensate", "--no-transport",
                        "--rate", "44100", "--seconds=2.5", "-q"});
    ASSERT_TRUE(p.ok()) << p.error;
    const RenderOptions& o = p.options;
    // Assignments keep the order of their --set options.
    ASSERT_EQ(o.assignments.size(), 2u);
    EXPECT_EQ(o.assignments[0], (std::pair<std::string, std::string>{"InputGain", "-6"}));
    EXPECT_EQ(o.assignments[1], (std::pair<std::string, std::string>{"HQMode", "On"}));
    EXPECT_EQ(o.blockSize, 256u);
    EXPECT_EQ(o.stateIn, "a.aupreset");
    EXPECT_EQ(o.stateOut, "b.aupreset");
    EXPECT_FALSE(o.compensate);
    EXPECT_FALSE(o.transport);
    EXPECT_EQ(o.exampleRate, 44100.0);
    EXPECT_EQ(o.exampleSeconds, 2.5);
    EXPECT_TRUE(o.quiet);
}

// With only the positionals given: block 512, compensation on, example rate 48000, a positive
// example length and no assignments.
TEST(RenderOptions, DefaultsWhenNothingIsGiven) {
    const ParsedArguments p = parseArguments({"PX9", "in.wav", "out.wav"});
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(p.options.blockSize, 512u);
    EXPECT_TRUE(p.options.compensate);
    EXPECT_EQ(p.options.exampleRate, 48000.0);
    EXPECT_GT(p.options.exampleSeconds, 0.0);
    EXPECT_TRUE(p.options.assignments.empty());
}

TEST(RenderOptions, BadOptionValuesAreUsageErrors) {
    // A block must be a plain positive decimal integer under some bound, so 0, 12.5, 99999, hex,
    // trailing letters, a leading space and 1e400 are all refused. A rate must be a whole number
    // from 8000 to 768000. Seconds must be finite, above 0 and not 61. --rate and --seconds are
    // refused without --example, and empty state paths are refused.
    const std::vector<std::vector<std::string>> cases = {
        {"PX9", "in.wav", "out.wav", "--block", "0"},
        {"PX9", "in.wav", "out.wav", "--block", "12.5"},
        {"PX9", "in.wav", "out.wav", "--block", "99999"},
        {"PX9", "in.wav", "out.wav", "--block", "many"},
        {"PX9", "in.wav", "out.wav", "--block"},
        {"PX9", "--example", "out.wav", "--rate", "100"},
        {"PX9", "--example", "out.wav", "--rate", "7999"},
        {"PX9", "--example", "out.wav", "--rate", "768001"},
        {"PX9", "--example", "out.wav", "--rate", "nan"},
        {"PX9", "--example", "out.wav", "--rate", "44100.5"},
        {"PX9", "--example", "out.wav", "--seconds", "61"},
        {"PX9", "--example", "out.wav", "--seconds", "0"},
        {"PX9", "--example", "out.wav", "--seconds", "-1"},
        {"PX9", "--example", "out.wav", "--seconds", "inf"},
        {"PX9", "--example", "out.wav", "--seconds", "1,5"},
        {"PX9", "in.wav", "out.wav", "--set", "NoEquals"},
        {"PX9", "in.wav", "out.wav", "--set", "=5"},
        {"PX9", "in.wav", "out.wav", "--rate", "44100"},
        {"PX9", "in.wav", "out.wav", "--seconds", "2"},
        {"PX9", "in.wav", "out.wav", "--block", "0x10"},
        {"PX9", "in.wav", "out.wav", "--block", "16abc"},
        {"PX9", "in.wav", "out.wav", "--block", " 16"},
        {"PX9", "in.wav", "out.wav", "--block", "1e400"},
        {"PX9", "in.wav", "out.wav", "--state", ""},
        {"PX9", "in.wav", "out.wav", "--save-state="},
        {"--params", "PX9", "--save-state", ""},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ParsedArguments p = parseArguments(args);
        EXPECT_FALSE(p.ok());
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(RenderOptions, UsageNamesEveryOption) {
    // The usage text must name every option, the environment variable and the accepted output
    // extensions.
    const std::string usage = usageText();
    for (const char* option :
         {"--list", "--params", "--set", "--state", "--save-state", "--block", "--no-compensate", "--no-transport",
          "--example", "--rate", "--seconds", "--help", "QSD_COMPONENTS_PATH", ".flac", ".ogg", ".aiff"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// The example's rates are the rates rendered, and every message states them in the same words.
TEST(RenderOptions, OneSampleRateRangeEverywhere) {
    // Both ends of the range are accepted. 7000 is refused in the same words that
    // sampleRateRangeText and the usage text use.
    for (const char* rate : {"8000", "768000"}) {
        const ParsedArguments p = parseArguments({"PX9", "--example", "out.wav", "--rate", rate});
        EXPECT_TRUE(p.ok()) << p.error;
    }
    const ParsedArguments low = parseArguments({"PX9", "--example", "out.wav", "--rate", "7000"});
    EXPECT_NE(low.error.find("from 8000 to 768000 Hz"), std::string::npos) << low.error;
    EXPECT_EQ(sampleRateRangeText(), "from 8000 to 768000 Hz");
    EXPECT_NE(usageText().find("8000 to 768000"), std::string::npos);
}

// Names typed by the user appear quoted, with control characters escaped: one line whatever they hold.
TEST(RenderOptions, NamesInMessagesAreQuotedOnOneLine) {
    // Each list fails because of a name holding a control character. The error must contain none
    // of them and must quote the name.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"PX9", "in\nput.wav"},
                                                 {"PX9", "in.wav", "out\n.wav", "--frob\nnicate"},
                                                 {"PX9", "in.wav", "out.wav", "--set", "a\tb"},
                                                 {"PX9", "in.wav", "out\x01.mp3"}}) {
        const ParsedArguments p = parseArguments(args);
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\t'), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\x01'), std::string::npos) << p.error;
        EXPECT_NE(p.error.find("'"), std::string::npos) << p.error;
    }
}

TEST(MessageText, QuotesEscapeControlCharactersAndReasonsReadAsOurs) {
    EXPECT_EQ(quote("Gentle Glue"), "'Gentle Glue'");
    // Newline and tab become backslash letters, while other control bytes and DEL become \x with
    // two hex digits. Non-ASCII UTF-8 passes through unchanged.
    EXPECT_EQ(quote("a\nb\tc\x01\x7f"), "'a\\nb\\tc\\x01\\x7f'");
    EXPECT_EQ(quote("Ünïcode/ok"), "'Ünïcode/ok'");
    // A "System error : " prefix and a final period are dropped, and the leading capital of an
    // ordinary word is lowered. The all-capital "FLAC" is kept, and a newline is escaped.
    EXPECT_EQ(reasonText("System error : No such file or directory."), "no such file or directory");
    EXPECT_EQ(reasonText("File contains data in an unknown format."), "file contains data in an unknown format");
    EXPECT_EQ(reasonText("FLAC encoder failed"), "FLAC encoder failed");
    EXPECT_EQ(reasonText("line one\nline two"), "line one\\nline two");
}
