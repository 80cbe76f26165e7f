/*
 * Parses qsd-editor's arguments into EditorOptions without touching any file or effect.
 * render::scanCommandLine walks the arguments with handlers that store positionals and apply
 * options, using takesValue to know which options carry a value, and its error text becomes
 * result.error. Value options are checked and stored by applyValueOption. After scanning, exactly
 * one EFFECT is required unless help was asked, and --seconds or --block without --input is
 * refused.
 */
#include "EditorOptions.h"

#include "CommandLine.h"
#include "MessageText.h"

#include <cstdlib>

namespace qsd::editortool {
namespace {

using render::quote;

// Only these names are treated as taking a value. Without a value, the option handler accepts just
// -h and --help.
bool takesValue(const std::string& name) {
    return name == "--state" || name == "--preset" || name == "--save-state" || name == "--theme" ||
           name == "--scale" || name == "--snapshot" || name == "--drawer" || name == "--input" || name == "--block" ||
           name == "--seconds";
}

// Applies one option that carries a value; answers an error text or "".
std::string applyValueOption(EditorOptions& o, const std::string& name, const std::string& value) {
    if (name == "--theme") {
        if (value != "light" && value != "dark") return "--theme expects light or dark, got " + quote(value);
        o.dark = value == "dark";
    } else if (name == "--scale") {
        if (value != "1" && value != "2") return "--scale expects 1 or 2, got " + quote(value);
        o.scale = value == "2" ? 2 : 1;
    } else if (name == "--drawer") {
        if (value != "presets" && value != "advanced")
            return "--drawer expects presets or advanced, got " + quote(value);
        o.drawer = value;
    } else if (name == "--block") {
        char* end = nullptr;
        // The end pointer rejects partial numbers: "512x" stops at 'x' and fails, and "0" or
        // "9000" fall outside 1 to 8192.
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || n < 1 || n > 8192)
            return "--block expects a whole number of frames from 1 to 8192, got " + quote(value);
        o.block = (unsigned)n;
    } else if (name == "--seconds") {
        char* end = nullptr;
        const double s = std::strtod(value.c_str(), &end);
        // Written as !(s > 0) so that a NaN, which strtod accepts from "nan", fails along with
        // zero and negative values.
        if (value.empty() || *end || !(s > 0) || s > 600)
            return "--seconds expects a number of seconds above 0 and up to 600, got " + quote(value);
        o.seconds = s;
    } else if (value.empty()) {
        return name + (name == "--preset" ? " needs a preset name" : " needs a file name") + ", got an empty argument";
    } else if (name == "--state") {
        o.stateIn = value;
    } else if (name == "--preset") {
        o.preset = value;
    } else if (name == "--save-state") {
        o.stateOut = value;
    } else if (name == "--snapshot") {
        o.snapshot = value;
    } else if (name == "--input") {
        o.input = value;
    }
    return "";
}

}  // namespace

ParsedEditorArguments parseEditorArguments(const std::vector<std::string>& args) {
    ParsedEditorArguments result;
    EditorOptions& o = result.options;
    std::vector<std::string> positionals;
    render::CommandLineHandlers handlers;
    handlers.takesValue = takesValue;
    handlers.positional = [&](const std::string& arg) -> std::string {
        // An empty EFFECT is a slip (an unset shell variable), never "not given".
        if (arg.empty()) return "empty argument where an effect was expected";
        positionals.push_back(arg);
        return "";
    };
    // The stored values start as defaults and cannot show whether an option was given, so these
    // flags record it for the check after scanning.
    bool seconds = false, block = false;  // given, so that they are not given in vain
    handlers.option = [&](const std::string& name, const std::string* value) -> std::string {
        seconds |= name == "--seconds";
        block |= name == "--block";
        if (value) return applyValueOption(o, name, *value);
        if (name != "--help" && name != "-h") return "unknown option " + quote(name) + " (see --help)";
        o.help = true;
        return "";
    };
    result.error = render::scanCommandLine(args, handlers);
    if (!result.error.empty()) return result;
    // With --help, a missing or repeated EFFECT is not an error, and the help request wins over
    // both.
    if (o.help) return result;
    if (positionals.empty()) {
        result.error = "missing EFFECT (see --help)";
        return result;
    }
    if (positionals.size() > 1) {
        result.error = "one EFFECT only, got also " + quote(positionals[1]);
        return result;
    }
    o.effect = positionals.front();
    // For example, "PX9 --seconds 3" parses but fails here with "--seconds only applies with
    // --input FILE". When both options are given, --seconds is the one named.
    if (o.input.empty() && (seconds || block))
        result.error = std::string(seconds ? "--seconds" : "--block") + " only applies with --input FILE";
    return result;
}

// A raw string literal, so the help text is printed exactly as laid out, indentation included.
std::string editorUsageText() {
    return R"(Usage: qsd-editor EFFECT [--state FILE] [--preset NAME] [--save-state FILE]
                  [--theme light|dark] [--scale 1|2] [--drawer presets|advanced] [--snapshot PNG]
                  [--input FILE [--block N] [--seconds S]]

Opens the editor of the Audio Unit effect EFFECT in a window, as a host does: the effect names its
view bundle, whose factory makes the editor bound to the effect. Closing the window (the window's
close button, Ctrl-W, or Ctrl-C or a TERM signal to the program) ends the program.

EFFECT is a code name (PX9), a product name (Pexmoor) or the path of a .component bundle, found as
qsd-render finds it (qsd-render --list shows the installed effects).

Options:
  --state FILE        restore a saved state (.aupreset property list) before the editor opens
  --preset NAME       apply the factory preset NAME (ignoring case) after --state
                      (qsd-render --presets EFFECT lists them); the editor opens on it
  --save-state FILE   save the effect's state as an .aupreset property list when the editor closes
  --theme light|dark  open the editor in this theme, for this run only (the stored choice of the
                      user's effects is left as it is)
  --scale 1|2         device pixels per point (default 1; 2 for high-density screens)
  --drawer presets|advanced
                      open the presets list or the advanced controls once the editor has the
                      keyboard, as Ctrl-P or Ctrl-A in it would (an editor without that drawer
                      shows as it opens)
  --snapshot PNG      draw the editor without a display, once it has settled, into PNG and exit
  --input FILE        play FILE (any file qsd-render reads) through the effect in a loop at
                      real-time pace while the editor shows, as a host's audio thread would
                      (no audio device is used): the meters move, and changes made in the editor,
                      HQ included, are heard by the effect at the next block. The effect runs at
                      the file's rate and channel count, its transport reported as playing
  --block N           frames per render call of --input (default 512)
  --seconds S         with --snapshot: the picture is taken after S seconds of editor life with
                      --input playing (default 2), rendered as fast as the machine allows on a
                      host clock that follows the audio, so the same input gives the same picture
  -h, --help          show this text

Exit status: 0 on success, 2 for a usage error, 1 for any other error. A run that fails writes no
state or PNG file and changes no existing file.
)";
}

}  // namespace qsd::editortool
