// Every effect bundle of the build ships its manual beside its editor configuration, and the PDF
// says what the configuration says: read back with poppler's pdftotext and pdfinfo, it holds the
// long name and version, each parameter's name with its range and a named destination for its
// codename (the editor's "Read about" anchor), each factory preset and the keyboard shortcuts.
#include "EffectConfig.h"
#include "QSDTestPrograms.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

using namespace qsd::manual;
namespace fs = std::filesystem;
using qsd::test::quoted;

namespace {

std::string output(const std::string& command) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
    return text;
}

// Runs of white space as one space, so text that wrapped across lines still matches.
std::string flattened(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

struct Manual {
    fs::path config, pdf;
};

std::vector<Manual> builtManuals() {
    std::vector<Manual> found;
    for (const auto& bundle : fs::directory_iterator(QSD_COMPONENTS_DIR)) {
        if (bundle.path().extension() != ".component") continue;
        for (const auto& view : fs::directory_iterator(bundle.path() / "Contents" / "Resources")) {
            const fs::path resources = view.path() / "Contents" / "Resources";
            if (view.path().extension() != ".bundle" || !fs::exists(resources / "config.plist")) continue;
            std::string prefix = view.path().stem().string();  // QSD<code>_CocoaViewFactory
            prefix = prefix.substr(0, prefix.find('_'));
            found.push_back({resources / "config.plist", resources / (prefix + "_Manual.pdf")});
        }
    }
    return found;
}

}  // namespace

TEST(BuiltManuals, EachManualHoldsWhatItsConfigurationSays) {
    const std::vector<Manual> manuals = builtManuals();
    EXPECT_GE(manuals.size(), 6u);
    for (const Manual& m : manuals) {
        SCOPED_TRACE(m.pdf.string());
        ASSERT_TRUE(fs::exists(m.pdf));
        EffectConfig config;
        std::string error;
        ASSERT_TRUE(readEffectConfig(m.config, config, error)) << error;
        EXPECT_EQ(m.pdf.filename().string(), config.classPrefix + "_Manual.pdf");

        const std::string text = flattened(output("pdftotext -enc UTF-8 " + quoted(m.pdf) + " -"));
        ASSERT_FALSE(text.empty());
        const std::string dests = output("pdfinfo -dests " + quoted(m.pdf));
        auto holds = [&](const std::string& wanted) { return text.find(flattened(wanted)) != std::string::npos; };
        EXPECT_TRUE(holds(config.pluginLongName));
        EXPECT_TRUE(holds("version " + config.version));
        for (const ConfigClump& clump : config.clumps)
            for (const ConfigParameter& p : clump.parameters) {
                EXPECT_TRUE(holds(p.name)) << p.codename;
                EXPECT_TRUE(holds(rangeText(p))) << p.codename << ": " << rangeText(p);
                EXPECT_TRUE(holds("Default: " + valueText(p, p.initialValue))) << p.codename;
                EXPECT_NE(dests.find("\"" + p.codename + "\""), std::string::npos) << p.codename;
            }
        std::set<std::string> sections;
        for (const ConfigPreset& preset : config.presets) {
            EXPECT_TRUE(holds(preset.name + ":")) << preset.name;
            if (!preset.section.empty()) sections.insert(preset.section);
        }
        EXPECT_GE(config.presets.size(), 9u);
        for (const std::string& section : sections) EXPECT_TRUE(holds(section)) << section;
        for (const char* key : {"Ctrl-Z", "Ctrl-Y", "Shift-Ctrl-Z", "Ctrl-C", "Ctrl-V", "Ctrl-R", "Ctrl-P", "Ctrl-A",
                                "Ctrl-O", "Ctrl-T", "Ctrl-M", "Shift-Tab", "Escape", "Return"})
            EXPECT_TRUE(holds(key)) << key;
        EXPECT_FALSE(holds("Cmd-")) << "the keys on Linux are Ctrl, not Command";
    }
}
