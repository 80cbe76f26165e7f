// A manual's readable source: a small subset of Markdown, described in README.md.
//   # Chapter          ## Heading          paragraphs          - bullet items
// The chapter "# Parameters" holds one "## <Codename>" section per parameter; the chapter
// "# Presets" holds paragraphs that introduce the generated list of factory presets.
#pragma once
#include <string>
#include <vector>

namespace qsd::manual {

struct TextBlock {
    enum Kind { Heading, Paragraph, Bullet };
    Kind kind;
    std::string text;  // inline **bold** and *italic* still marked
    int line;
};

struct ParameterSection {
    std::string codename;
    int line;
    std::vector<TextBlock> blocks;
};

struct Chapter {
    enum Kind { Free, Parameters, Presets };
    Kind kind;
    std::string title;
    int line;
    std::vector<TextBlock> blocks;  // for Parameters: the paragraphs before the first section
    std::vector<ParameterSection> parameters;
};

struct ManualSource {
    std::vector<TextBlock> lead;  // text before the first chapter
    std::vector<Chapter> chapters;
};

// Parses text; on failure answers false with "name:line: reason" in error.
bool parseManualSource(const std::string& text, const std::string& name, ManualSource& source, std::string& error);

}  // namespace qsd::manual
