/*
 * Parses the manual's line-based source into a ManualSource: lead text before the first chapter,
 * "# " chapters, and, under "# Parameters", one "## codename" section per parameter. The Parser
 * remembers the open paragraph or bullet, so each following non-blank line joins it until a blank
 * line or a new block. It stops at the first error, with the message "name:line: reason". finish
 * then refuses any parameter section that has no text.
 */
#include "ManualSource.h"

#include <sstream>

namespace qsd::manual {
namespace {

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// A codename is one or more characters, each a letter or digit as isalnum sees it.
bool isCodename(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c)) return false;
    return true;
}

class Parser {
public:
    Parser(const std::string& name, ManualSource& source, std::string& error)
        : mName(name), mSource(source), mError(error) {}

    bool line(const std::string& raw, int number) {
        mLine = number;
        const std::string text = trimmed(raw);
        if (text.empty()) {
            // A blank line closes the open block, so the next text line starts a new paragraph.
            mOpen = nullptr;
            return true;
        }
        if (text[0] == '#') return heading(text);
        // A bullet marker counts only when the raw line has at most one leading space; a more
        // indented "- " line continues the open block instead.
        if ((text.starts_with("- ") || text.starts_with("* ")) && raw.find_first_not_of(' ') < 2)
            return add(TextBlock::Bullet, trimmed(text.substr(2)));
        if (mOpen) {
            mOpen->text += " " + text;
            return true;
        }
        return add(TextBlock::Paragraph, text);
    }

    bool finish() {
        for (const Chapter& c : mSource.chapters)
            for (const ParameterSection& s : c.parameters)
                if (s.blocks.empty()) return fail(s.line, "the section for parameter " + s.codename + " has no text");
        return true;
    }

private:
    bool heading(const std::string& text) {
        mOpen = nullptr;
        const size_t level = text.find_first_not_of('#');
        // level counts the leading '#'; "### x", "#x" and a line of only '#' are refused.
        if (level == std::string::npos || level > 2 || text[level] != ' ')
            return fail(mLine, "only \"# \" and \"## \" headings are known");
        const std::string title = trimmed(text.substr(level));
        if (title.empty()) return fail(mLine, "empty heading");
        if (level == 1) {
            Chapter::Kind kind = title == "Parameters" ? Chapter::Parameters
                                 : title == "Presets"  ? Chapter::Presets
                                                       : Chapter::Free;
            // Free chapters may repeat; only Parameters and Presets must be unique.
            for (const Chapter& c : mSource.chapters)
                if (kind != Chapter::Free && c.kind == kind) return fail(mLine, "a second chapter \"" + title + "\"");
            mSource.chapters.push_back({kind, title, mLine, {}, {}});
            return true;
        }
        // A "## " heading before any chapter, or in a free chapter, becomes a Heading text block.
        Chapter* chapter = mSource.chapters.empty() ? nullptr : &mSource.chapters.back();
        if (chapter && chapter->kind == Chapter::Parameters) {
            if (!isCodename(title)) return fail(mLine, "\"" + title + "\" is not a parameter codename");
            for (const ParameterSection& s : chapter->parameters)
                if (s.codename == title) return fail(mLine, "a second section for parameter " + title);
            chapter->parameters.push_back({title, mLine, {}});
            return true;
        }
        if (chapter && chapter->kind == Chapter::Presets)
            return fail(mLine, "the Presets chapter takes paragraphs only (its list is made from the configuration)");
        return add(TextBlock::Heading, title);
    }

    bool add(TextBlock::Kind kind, const std::string& text) {
        std::vector<TextBlock>* blocks = &mSource.lead;
        if (!mSource.chapters.empty()) {
            Chapter& c = mSource.chapters.back();
            // Text before a chapter's first parameter section is the chapter's introduction; after
            // it, text goes to the latest section.
            blocks = c.parameters.empty() ? &c.blocks : &c.parameters.back().blocks;
        }
        blocks->push_back({kind, text, mLine});
        // A heading cannot be continued, so the next line starts a new paragraph.
        mOpen = kind == TextBlock::Heading ? nullptr : &blocks->back();
        return true;
    }

    bool fail(int line, const std::string& what) {
        mError = mName + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    const std::string& mName;
    ManualSource& mSource;
    std::string& mError;
    TextBlock* mOpen = nullptr;  // the paragraph or bullet that a following line continues
    int mLine = 0;
};

}  // namespace

bool parseManualSource(const std::string& text, const std::string& name, ManualSource& source, std::string& error) {
    Parser parser(name, source, error);
    std::istringstream in(text);
    std::string raw;
    // Lines are numbered from 1 for messages; parsing stops at the first bad line, and source
    // keeps what was parsed before it.
    for (int number = 1; std::getline(in, raw); ++number)
        if (!parser.line(raw, number)) return false;
    return parser.finish();
}

}  // namespace qsd::manual
