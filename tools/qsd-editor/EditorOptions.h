// Command line of qsd-editor: what the user asked for, parsed without touching any effect or file.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qsd::editortool {

struct EditorOptions {
    std::string effect;        // code name, product name or bundle path
    std::string stateIn;       // --state FILE, restored before the editor opens
    std::string preset;        // --preset NAME, a factory preset applied after --state
    std::string stateOut;      // --save-state FILE, written when the editor closes
    std::optional<bool> dark;  // --theme light|dark for this run; none: the stored choice
    int scale = 1;             // --scale 1|2: device pixels per point
    std::string snapshot;      // --snapshot PNG: draw the editor without a display, then exit
    std::string drawer;        // --drawer presets|advanced: opened once the editor has the keyboard
    std::string input;         // --input FILE: played through the effect in a loop while the editor shows
    unsigned block = 512;      // --block N: frames per render call of --input
    double seconds = 2;        // --seconds S: of --input rendering before a --snapshot is taken
    bool help = false;
};

struct ParsedEditorArguments {
    EditorOptions options;
    std::string error;  // non-empty: a usage error, to print as one line (exit status 2)
    bool ok() const { return error.empty(); }
};

// args excludes the program name.
ParsedEditorArguments parseEditorArguments(const std::vector<std::string>& args);

// The text of --help.
std::string editorUsageText();

}  // namespace qsd::editortool
