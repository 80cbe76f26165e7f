// The manual as a list of styled blocks: the title, the author's chapters, the parameters chapter
// (each parameter's range, default and unit from the configuration, then the author's text), the
// factory presets by section and the keyboard shortcuts. Composing refuses a source whose
// parameter sections do not match the configuration's parameters one to one.
#pragma once
#include <string>
#include <vector>

#include "EffectConfig.h"
#include "ManualSource.h"

namespace qsd::manual {

using namespace qsd::config;  // the configuration the manual is written from

enum class Style { Title, Subtitle, Chapter, Section, Parameter, Details, Body, Bullet };

struct DocBlock {
    Style style;
    std::string markup;  // Pango markup
    std::string dest;    // named destination at this block ("" for none)
    int outlineLevel;    // 0 chapter, 1 section, 2 parameter; -1 not in the outline
};

struct ManualDocument {
    std::string title;   // for the document's metadata
    std::string footer;  // left of the page number on every page
    std::vector<DocBlock> blocks;
};

// source names the manual source in messages (its file path).
bool composeManual(const EffectConfig& config, const ManualSource& manual, const std::string& source,
                   const ManualSource& shortcuts, ManualDocument& document, std::string& error);

// Pango markup of a source text: markup characters escaped, **bold** and *italic* applied.
std::string inlineMarkup(const std::string& text);

}  // namespace qsd::manual
