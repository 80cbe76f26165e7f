// The artwork tool on its own (the same inputs give the same bytes; a label group shares one face
// and size; bad input fails with one line and a non-zero status) and through the configuration
// builder (which labels it adds, and that they fit a clump's own layout and tags).
#include <gtest/gtest.h>

#include <filesystem>

#include "LabelPlaces.h"
#include "QSDProcess.h"

namespace {

using qsd::test::readFile;
using qsd::test::runProcess;
using qsd::test::TemporaryFolder;

// Both come from build-time macros: the artwork tool's executable and the folder holding the fonts
// it sets text in.
const std::string kTool = QSD_ARTWORK_TOOL;
const std::string kFonts = QSD_FONTS_DIR;

// Splits on '\n' and drops only the empty piece after a final newline, so "a\nb\n" and "a\nb" both
// give {"a", "b"}, "" gives none, and "a\n\nb" keeps its empty middle line; the tests count output
// and error lines with it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    if (start < text.size()) result.push_back(text.substr(start));
    return result;
}

// A label request line has five tab-separated fields: name, style, group, width and text. The
// three commands run into two fresh folders, and each output must be non-empty before the two
// copies are compared, so two empty files cannot pass as equal.
TEST(ArtworkTool, TheSameInputsGiveTheSameBytes) {
    const std::string requests = "a\tclump\tclumps\t140\tWow/Flutter\nb\tparameter\tone\t32\tRelease\n";
    TemporaryFolder first, second;
    for (const TemporaryFolder* f : {&first, &second}) {
        ASSERT_EQ(runProcess({kTool, "textures", f->path.string()}).status, 0);
        ASSERT_EQ(runProcess({kTool, "labels", kFonts, f->path.string()}, requests).status, 0);
        ASSERT_EQ(runProcess({kTool, "logo", kFonts, "#B8562E", "PX9", *f / "logo.png"}).status, 0);
    }
    for (const char* file : {"noised-ottoman.jpg", "noise_dark.png", "a.png", "b.png", "logo.png"}) {
        EXPECT_FALSE(readFile(first / file).empty()) << file;
        EXPECT_EQ(readFile(first / file), readFile(second / file)) << file;
    }
}

// Labels x and y sit in different groups; in group g both share one setting, and b's 33-point
// width forces it below the 10 each gets alone.
TEST(ArtworkTool, LabelsOfAGroupShareTheirFaceAndSize) {
    TemporaryFolder out;
    // Alone, each is set at the style's full size; together, at the size the tighter one needs.
    const auto alone = runProcess({kTool, "labels", kFonts, out.path.string()},
                                  "a\tparameter\tx\t100\tAttack\nb\tparameter\ty\t100\tThreshold\n");
    const auto together = runProcess({kTool, "labels", kFonts, out.path.string()},
                                     "a\tparameter\tg\t100\tAttack\nb\tparameter\tg\t33\tThreshold\n");
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_EQ(together.status, 0) << together.err;
    // Splits on tabs, keeping a trailing empty field; at() throws when a line has too few fields,
    // which fails the test.
    auto field = [](const std::string& line, int index) {
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1)
            f.push_back(line.substr(start, end - start));
        f.push_back(line.substr(start));
        return f.at(index);
    };
    const auto a = lines(alone.out), t = lines(together.out);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(field(a[0], 2), "10");
    EXPECT_EQ(field(a[1], 2), "10");
    // In each output line, field 1 is read as the face and field 2 as the size.
    EXPECT_EQ(field(t[0], 1), field(t[1], 1)) << "one face";
    EXPECT_EQ(field(t[0], 2), field(t[1], 2)) << "one size";
    EXPECT_LT(std::stod(field(t[0], 2)), 10);
    Ref<CGImage> threshold = QSDCGImageCreateWithContentsOfFile(out / "b.png");
    ASSERT_TRUE(threshold);
    // The test takes the image to be drawn at twice the point size, so half its pixel width must
    // fit the 33 points given.
    EXPECT_LE(threshold->width() / 2, 33u);
}

// Status 2 marks usage errors (no command, an unknown command, a wrong argument count); status 1
// marks failures with valid usage. Every case must print exactly one stderr line with the tool's
// prefix and the expected fragment.
TEST(ArtworkTool, BadInputFailsWithOneClearLine) {
    TemporaryFolder out, noFonts;
    // A plain file where a folder is expected, so writing under it fails with "Not a directory".
    const std::string notAFolder = out / "file";
    std::ofstream(notAFolder) << "x";
    const std::string request = "a\tparameter\tg\t40\tMix\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string says;
    } cases[] = {
        {{kTool}, "", 2, "no command"},
        {{kTool, "frobnicate", out.path.string()}, "", 2, "unknown command \"frobnicate\""},
        {{kTool, "labels", kFonts}, request, 2, "wrong number of arguments"},
        {{kTool, "labels", noFonts.path.string(), out.path.string()}, request, 1, "no font NimbusSans-Bold.otf in"},
        {{kTool, "logo", noFonts.path.string(), "#102030", "X", out / "logo.png"},
         "",
         1,
         "no font NimbusSans-Bold.otf in"},
        {{kTool, "labels", kFonts, notAFolder}, request, 1, "cannot write " + notAFolder + "/a.png: Not a directory"},
        {{kTool, "textures", notAFolder}, "", 1, "cannot write"},
        {{kTool, "decoded", out / "none.plist", out.path.string()}, "", 1, "none.plist\" is not a configuration"},
        {{kTool, "decoded", notAFolder}, "", 2, "wrong number of arguments for decoded"},
        {{kTool, "logo", kFonts, "#12345", "X", out / "logo.png"}, "", 1, "colour \"#12345\" is not RRGGBB"},
        {{kTool, "labels", kFonts, out.path.string()},
         "a\tparameter\tg\t20\tCompression Amount\n",
         1,
         "label \"Compression Amount\" is"},
        // Texts far wider than any room are refused without drawing them: 2,000 characters would
        // need a canvas wider than an image can be.
        {{kTool, "labels", kFonts, out.path.string()},
         "a\tparameter\tg\t40\t" + std::string(1000, 'W') + "\n",
         1,
         "\u2026\" (1000 bytes) is"},
        {{kTool, "labels", kFonts, out.path.string()},
         "a\tclump\tg\t10000\t" + std::string(2000, 'W') + "\n",
         1,
         "points, more than the 10000 points it has: give it a shorter text"},
        {{kTool, "labels", kFonts, out.path.string()}, "../a\tparameter\tg\t40\tMix\n", 1, "bad name \"../a\""},
        {{kTool, "labels", kFonts, out.path.string()}, "a\tbanner\tg\t40\tMix\n", 1, "no style \"banner\""},
        {{kTool, "labels", kFonts, out.path.string()}, "a\tparameter\tg\twide\tMix\n", 1, "width \"wide\""},
        {{kTool, "labels", kFonts, out.path.string()}, "a\tparameter\t40\tMix\n", 1, "has not five fields"},
    };
    for (const Case& c : cases) {
        const auto result = runProcess(c.arguments, c.input);
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(result.status, c.status);
        // ASSERT here ends the whole test, skipping the remaining cases and the leftover-file
        // check.
        ASSERT_EQ(lines(result.err).size(), 1u) << result.err;
        EXPECT_TRUE(result.err.starts_with("qsd-artwork: ")) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    // Nothing half-written is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(out.path)) EXPECT_EQ(entry.path().filename(), "file");
}

// config stays null unless the builder exited with status 0.
struct ConfigRun {
    qsd::test::ProcessResult result;
    Ref<QSDConfig> config;
};

// Runs the Python configuration builder with the artwork tool and fonts, writing config.plist into
// out, then loads that file and keeps what validatedConfigWithDictionary returns.
ConfigRun buildConfig(const std::string& source, const TemporaryFolder& out) {
    const std::string plist = out / "config.plist";
    ConfigRun run{runProcess({QSD_PYTHON, QSD_CONFIG_TOOL, source, plist, "--artwork", kTool, "--fonts", kFonts}),
                  nullptr};
    if (run.result.status == 0)
        run.config = QSDConfig::validatedConfigWithDictionary(NSDictionary::dictionaryWithContentsOfFile(plist));
    return run;
}

TEST(ConfigLabels, TheBuilderLabelsClumpsTagsAndParametersAsTheSourceSays) {
    TemporaryFolder out;
    const ConfigRun run = buildConfig(std::string(QSD_FIXTURES_DIR) + "/Labels.json", out);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_TRUE(run.config);
    // A missing labelString is stored as nullopt, so comparing the whole map also catches an
    // extra, missing or wrongly unlabelled clump or parameter.
    std::map<std::string, std::optional<std::string>> shown;  // what -> labelString
    for (const auto& clump : run.config->clumps()) {
        const NSObject* text = clump->dictionary()->objectForKey("labelString");
        shown["clump " + *clump->name()] =
            text ? std::optional<std::string>(static_cast<const NSString*>(text)->string()) : std::nullopt;
        for (const auto& p : clump->parameters()) {
            const NSObject* ptext = p->dictionary()->objectForKey("labelString");
            shown["parameter " + *p->codesafeName()] =
                ptext ? std::optional<std::string>(static_cast<const NSString*>(ptext)->string()) : std::nullopt;
        }
    }
    const std::map<std::string, std::optional<std::string>> expected = {
        {"clump Power", "Power"},
        {"clump Tone", "Tone"},
        {"clump Unlabelled", std::nullopt},          // "label": null
        {"parameter MasterOnOff", "Master On/Off"},  // no short name: the name
        {"parameter DriveAmount", "Drive Amount"},   // the short name, its words spaced
        {"parameter ToneColour", "Colour"},          // the source's own text
        {"parameter Trim", std::nullopt},            // "label": ""
    };
    EXPECT_EQ(shown, expected);
    // Places are laid out in a 400 by 300 frame; every labelled place must fit, and any tag place
    // must be the Tone clump's "in" tag.
    for (const auto& place : qsd::test::labelPlaces(*run.config, CGSizeMake(400, 300))) {
        if (place.what == "clump Unlabelled" || place.what == "parameter Trim") {
            EXPECT_FALSE(place.text) << place.what;
            continue;
        }
        qsd::test::expectLabelFits(place);
        if (place.what.starts_with("tag ")) {
            EXPECT_EQ(place.what, "tag in of clump Tone");
        }
    }
    ASSERT_TRUE(run.config->metadata()->logo());
    Ref<NSImage> logo = make<QSDBase64Decoder>(*run.config->metadata()->logo())->image();
    ASSERT_TRUE(logo);
    // The logo must come back as a 100 by 100 image.
    EXPECT_EQ(logo->size(), CGSizeMake(100, 100));
}

TEST(ConfigLabels, ALabelThatCannotFitFailsTheBuildNamingIt) {
    TemporaryFolder out;
    // If the fixture lost this exact text, find would give npos and replace would throw, failing
    // the test instead of building an unchanged source.
    std::string source = readFile(std::string(QSD_FIXTURES_DIR) + "/Labels.json");
    const std::string own = "\"label\": \"Colour\"";
    source.replace(source.find(own), own.size(), "\"label\": \"A Colour Beyond Any Column\"");
    std::ofstream(out / "source.json") << source;
    const ConfigRun run = buildConfig(out / "source.json", out);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(lines(run.result.err).size(), 1u) << run.result.err;
    EXPECT_NE(run.result.err.find("\"A Colour Beyond Any Column\""), std::string::npos) << run.result.err;
    // A failed build must not leave a configuration behind.
    EXPECT_FALSE(std::filesystem::exists(out / "config.plist"));

    // Without --artwork and --fonts the builder must refuse with usage status 2.
    const auto usage = runProcess({QSD_PYTHON, QSD_CONFIG_TOOL, out / "source.json", out / "config.plist"});
    EXPECT_EQ(usage.status, 2) << "the artwork tool and fonts are required";
}

// The side panel has room only for its power strip: a power-box parameter that is not of global
// scope would sit over the panel's buttons or sketch, so the builder refuses it, naming it.
TEST(ConfigSource, APowerBoxHoldsOnlyGlobalScopeParameters) {
    // The tail of the fixture's global power parameter; inserting after it adds a second parameter
    // to the same power box.
    const std::string fixture = readFile(std::string(QSD_FIXTURES_DIR) + "/Labels.json");
    const std::string power =
        "\"scope\": \"global\", \"min\": 0, \"max\": 1, \"default\": 1, \"strings\": [\"Off\", \"On\"]}";
    // Guards the insertion point: without it, find would give npos and insert would throw.
    ASSERT_NE(fixture.find(power), std::string::npos);
    // Left without its closing brace, so each case appends its own scope field and the brace.
    const std::string gain =
        "{\"pid\": 4, \"codename\": \"OutputGain\", \"name\": \"Output Gain\", \"unit\": \"Decibels\", \"min\": -24, "
        "\"max\": 12, \"default\": 0, \"step\": 0.1, \"format\": \"%.1f\"";
    struct Case {
        const char* what;
        std::string extra;  // a second parameter of the power box
        bool refused;
    } cases[] = {
        {"no scope (its own)", gain + "}", true},
        {"clump scope", gain + ", \"scope\": \"clump\"}", true},
        {"self scope", gain + ", \"scope\": \"self\"}", true},
        {"global scope", gain + ", \"scope\": \"global\"}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so a config.plist from the accepted case cannot hide a refused
        // build that wrote nothing.
        TemporaryFolder out;
        std::string source = fixture;
        source.insert(source.find(power) + power.size(), ",\n      " + c.extra);
        std::ofstream(out / "source.json") << source;
        const ConfigRun run = buildConfig(out / "source.json", out);
        if (!c.refused) {
            EXPECT_EQ(run.result.status, 0) << run.result.err;
            EXPECT_TRUE(run.config);
            continue;
        }
        EXPECT_EQ(run.result.status, 1);
        ASSERT_EQ(lines(run.result.err).size(), 1u) << run.result.err;
        // The message must name the offending parameter by its codename.
        EXPECT_NE(run.result.err.find("parameter OutputGain: the power box holds only global-scope controls"),
                  std::string::npos)
            << run.result.err;
        EXPECT_FALSE(std::filesystem::exists(out / "config.plist"));
    }
}

}  // namespace
