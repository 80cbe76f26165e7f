/*
 * Turns an editor configuration and a parsed manual source into the flat list of styled blocks of
 * a ManualDocument. composeManual first checks that the source's parameter sections and the
 * configuration's parameters match one to one. A Composer then appends blocks in reading order:
 * the title, the lead text, the author's chapters with the parameters and presets chapters filled
 * from the configuration, and the shortcuts chapters last. Author text passes through inlineMarkup
 * and configuration text through escaped, so every block holds Pango markup.
 */
#include "ManualDocument.h"

#include <cmath>
#include <set>

#include "ValueText.h"

namespace qsd::manual {
namespace {

// Escapes the five XML special characters so that no text can open a Pango tag; for example "A&B"
// becomes "A&amp;B".
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Replaces each pair of marker by the tag around the text between them; an unpaired marker stays.
std::string paired(const std::string& text, const std::string& marker, const std::string& tag) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t open = text.find(marker, at);
        const size_t close = open == std::string::npos ? open : text.find(marker, open + marker.size());
        // Two adjacent markers, an empty pair, end the scan: they and all text after them stay as
        // written, as does a final unpaired marker. For example, "a **b** c" with "**" and tag "b"
        // gives "a <b>b</b> c".
        if (close == std::string::npos || close == open + marker.size()) break;
        out += text.substr(at, open - at) + "<" + tag + ">" +
               text.substr(open + marker.size(), close - open - marker.size()) + "</" + tag + ">";
        // Scanning resumes past the closing marker, so pairs never overlap.
        at = close + marker.size();
    }
    return out + text.substr(at);
}

// Appends to the document it was given and reads the configuration it keeps by reference; both
// must outlive it.
class Composer {
public:
    Composer(const EffectConfig& config, ManualDocument& document) : mConfig(config), mDoc(document) {}

    void add(Style style, const std::string& markup, int outlineLevel = -1, const std::string& dest = "") {
        mDoc.blocks.push_back({style, markup, dest, outlineLevel});
    }
    void text(const std::vector<TextBlock>& blocks) {
        for (const TextBlock& b : blocks) {
            // An author's heading inside a chapter joins the outline at section level.
            if (b.kind == TextBlock::Heading)
                add(Style::Section, inlineMarkup(b.text), 1);
            else
                add(b.kind == TextBlock::Bullet ? Style::Bullet : Style::Body, inlineMarkup(b.text));
        }
    }

    void parameters(const Chapter& chapter) {
        add(Style::Chapter, escaped(chapter.title), 0);
        text(chapter.blocks);
        for (const ConfigClump& clump : mConfig.clumps) {
            if (clump.parameters.empty()) continue;
            add(Style::Section, escaped(clump.name), 1);
            for (const ConfigParameter& p : clump.parameters) {
                add(Style::Parameter, escaped(p.name), 2, p.codename);
                add(Style::Details, escaped(details(p)));
                // The author's text follows the generated details line; composeManual has checked
                // that each parameter has its section.
                for (const ParameterSection& s : chapter.parameters)
                    if (s.codename == p.codename) text(s.blocks);
            }
        }
    }

    void presets(const std::string& title, const std::vector<TextBlock>& intro) {
        add(Style::Chapter, escaped(title), 0);
        text(intro);
        std::string section;
        for (const ConfigPreset& preset : mConfig.presets) {
            // A section heading is written only when the section changes to a non-empty one, so
            // the unsectioned presets, which come first, sit directly under the chapter.
            if (preset.section != section && !preset.section.empty()) add(Style::Section, escaped(preset.section), 1);
            section = preset.section;
            add(Style::Bullet, "<b>" + escaped(preset.name) + "</b>: " + escaped(settings(preset)));
        }
    }

private:
    static std::string details(const ConfigParameter& p) {
        const std::string range = rangeText(p), value = valueText(p, p.initialValue);
        // A choice parameter shows its choices and no unit.
        if (!choiceTexts(p).empty()) return "Choices: " + range + "  ·  Default: " + value;
        return "Range: " + range + "  ·  Default: " + value + "  ·  Unit: " + unitName(p);
    }

    std::string settings(const ConfigPreset& preset) const {
        std::string line;
        for (const ConfigClump& clump : mConfig.clumps)
            for (const ConfigParameter& p : clump.parameters) {
                const double* v = preset.value(p.codename);
                // A parameter the preset leaves out, or holds within 1e-9 of its default, is
                // skipped; a preset that matches every default gives "every parameter at its
                // default."
                if (!v || std::fabs(*v - p.initialValue) < 1e-9) continue;
                line += (line.empty() ? "" : ", ") + p.name + " " + valueText(p, *v);
            }
        return line.empty() ? "every parameter at its default." : line + ".";
    }

    const EffectConfig& mConfig;
    ManualDocument& mDoc;
};

}  // namespace

// Escaping runs first because asterisks need no escape, and bold runs before italic so that "**"
// is never read as two italic markers; "**x** *y*" gives "<b>x</b> <i>y</i>".
std::string inlineMarkup(const std::string& text) { return paired(paired(escaped(text), "**", "b"), "*", "i"); }

bool composeManual(const EffectConfig& config, const ManualSource& manual, const std::string& source,
                   const ManualSource& shortcuts, ManualDocument& document, std::string& error) {
    const Chapter* parameterChapter = nullptr;
    // The last Parameters chapter is the one used; the parser refuses a second one anyway.
    for (const Chapter& c : manual.chapters)
        if (c.kind == Chapter::Parameters) parameterChapter = &c;
    std::set<std::string> written;
    if (parameterChapter)
        for (const ParameterSection& s : parameterChapter->parameters) {
            if (!config.parameter(s.codename)) {
                error = source + ":" + std::to_string(s.line) + ": a section for " + s.codename +
                        ", which is no parameter of " + config.classPrefix;
                return false;
            }
            written.insert(s.codename);
        }
    // With no Parameters chapter nothing is in written, so any configuration that has a parameter
    // fails here.
    for (const ConfigClump& clump : config.clumps)
        for (const ConfigParameter& p : clump.parameters)
            if (!written.count(p.codename)) {
                error = source + ": no section \"## " + p.codename + "\" for parameter \"" + p.name +
                        "\" (under \"# Parameters\")";
                return false;
            }

    document.title = config.pluginLongName + " manual";
    document.footer = config.pluginLongName + " " + config.version;
    Composer compose(config, document);
    compose.add(Style::Title, escaped(config.pluginLongName));
    compose.add(Style::Subtitle, escaped("Manual for version " + config.version));
    compose.text(manual.lead);
    bool presetsWritten = false;
    for (const Chapter& c : manual.chapters) {
        if (c.kind == Chapter::Parameters) {
            compose.parameters(c);
        } else if (c.kind == Chapter::Presets) {
            compose.presets(c.title, c.blocks);
            presetsWritten = true;
        } else {
            compose.add(Style::Chapter, escaped(c.title), 0);
            compose.text(c.blocks);
        }
    }
    // A source without a Presets chapter still gets one, after the author's chapters and with no
    // introduction.
    if (!presetsWritten) compose.presets("Presets", {});
    compose.text(shortcuts.lead);
    // Shortcut chapters are copied as they stand, and none is treated as a Parameters or Presets
    // chapter.
    for (const Chapter& c : shortcuts.chapters) {
        compose.add(Style::Chapter, escaped(c.title), 0);
        compose.text(c.blocks);
    }
    return true;
}

}  // namespace qsd::manual
