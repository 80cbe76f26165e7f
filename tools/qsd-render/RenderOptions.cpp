#include "RenderOptions.h"

#include "AudioFileWriter.h"
#include "CommandLine.h"
#include "DecimalText.h"
#include "MessageText.h"

#include <cmath>
#include <optional>

namespace qsd::render {
namespace {

bool takesValue(const std::string& name) {
    return name == "--set" || name == "--preset" || name == "--state" || name == "--save-state" || name == "--block" ||
           name == "--rate" || name == "--seconds";
}

// Applies one option that carries a value; answers an error text or "".
std::string applyValueOption(RenderOptions& o, const std::string& name, const std::string& value) {
    if (name == "--set") {
        const auto eq = value.find('=');
        if (eq == std::string::npos || eq == 0) return "--set expects Codename=value, got " + quote(value);
        o.assignments.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "--preset") {
        if (value.empty()) return "--preset needs a preset name, got an empty argument";
        o.preset = value;
    } else if (name == "--state" || name == "--save-state") {
        if (value.empty()) return name + " needs a file name, got an empty argument";
        (name == "--state" ? o.stateIn : o.stateOut) = value;
    } else if (name == "--block") {
        const auto n = parseDecimal(value);
        if (!n || *n != std::floor(*n) || *n < 1 || *n > kMaxBlockSize)
            return "--block expects a whole number of frames from 1 to " + std::to_string(kMaxBlockSize) + ", got " +
                   quote(value);
        o.blockSize = static_cast<uint32_t>(*n);
    } else if (name == "--rate") {
        const auto n = parseDecimal(value);
        if (!n || *n != std::floor(*n) || *n < kMinSampleRate || *n > kMaxSampleRate)
            return "--rate expects a whole sample rate " + sampleRateRangeText() + ", got " + quote(value);
        o.exampleRate = *n;
    } else if (name == "--seconds") {
        const auto n = parseDecimal(value);
        if (!n || *n <= 0 || *n > kMaxExampleSeconds)
            return "--seconds expects a length above 0 and at most 60 s, got " + quote(value);
        o.exampleSeconds = *n;
    }
    return "";
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& args) {
    ParsedArguments result;
    RenderOptions& o = result.options;
    std::vector<std::string> positionals;
    bool list = false, params = false, presets = false, help = false, exampleOptions = false;
    CommandLineHandlers handlers;
    handlers.takesValue = takesValue;
    handlers.positional = [&](const std::string& arg) -> std::string {
        // An empty EFFECT, INPUT or OUTPUT is a slip (an unset shell variable), never "not given".
        if (arg.empty()) return "empty argument where an effect or a file name was expected";
        positionals.push_back(arg);
        return "";
    };
    handlers.option = [&](const std::string& name, const std::string* value) -> std::string {
        if (value) {
            if (name == "--rate" || name == "--seconds") exampleOptions = true;
            return applyValueOption(o, name, *value);
        }
        if (name == "--help" || name == "-h")
            help = true;
        else if (name == "--list")
            list = true;
        else if (name == "--params")
            params = true;
        else if (name == "--presets")
            presets = true;
        else if (name == "--no-compensate")
            o.compensate = false;
        else if (name == "--no-transport")
            o.transport = false;
        else if (name == "--quiet" || name == "-q")
            o.quiet = true;
        else if (name == "--example")
            o.example = true;
        else
            return "unknown option " + quote(name) + " (see --help)";
        return "";
    };
    result.error = scanCommandLine(args, handlers);
    if (!result.error.empty()) return result;

    if (help) {
        o.mode = Mode::Help;
        return result;
    }
    if ((int)list + (int)params + (int)presets > 1) {
        result.error = "--list, --params and --presets exclude each other";
        return result;
    }
    if (o.example && (list || params || presets)) {
        result.error = "--example renders the built-in example; it does not go with --list, --params or --presets";
        return result;
    }
    if (list) {
        o.mode = Mode::List;
        if (!positionals.empty()) result.error = "--list takes no effect or file";
        return result;
    }
    if (params || presets) {
        o.mode = params ? Mode::Params : Mode::Presets;
        if (positionals.size() != 1)
            result.error = std::string(params ? "--params" : "--presets") + " expects exactly one EFFECT";
        else
            o.effect = positionals[0];
        return result;
    }

    o.mode = Mode::Render;
    // A lone path is INPUT with OUTPUT forgotten, never an output: nothing is written without the
    // two names, or --example and one.
    const size_t wanted = o.example ? 2 : 3;
    if (positionals.size() != wanted) {
        if (positionals.empty())
            result.error = "missing EFFECT, INPUT and OUTPUT (see --help)";
        else if (positionals.size() > wanted)
            result.error = o.example ? "--example renders the built-in example: give EFFECT and OUTPUT only"
                                     : "too many arguments (see --help)";
        else if (o.example)
            result.error = "missing OUTPUT after EFFECT (see --help)";
        else if (positionals.size() == 2)
            result.error = "missing OUTPUT after INPUT " + quote(positionals[1]) +
                           " (to render the built-in example, use --example OUTPUT)";
        else
            result.error = "missing INPUT and OUTPUT (see --help)";
        return result;
    }
    o.effect = positionals.front();
    o.output = positionals.back();
    if (!o.example) o.input = positionals[1];
    if (exampleOptions && !o.example) {
        result.error = "--rate and --seconds apply to --example only";
        return result;
    }
    if (!outputFormatFor(o.output))
        result.error = "cannot write " + quote(o.output) + ": the file type is not known by its name (use " +
                       kOutputExtensions + ")";
    return result;
}

std::string sampleRateRangeText() {
    return "from " + std::to_string(static_cast<long>(kMinSampleRate)) + " to " +
           std::to_string(static_cast<long>(kMaxSampleRate)) + " Hz";
}

std::string usageText() {
    return R"(Usage: qsd-render EFFECT INPUT OUTPUT [options]
       qsd-render EFFECT --example OUTPUT [--rate R] [--seconds S] [options]
       qsd-render --params EFFECT [--state FILE] [--preset NAME] [--set Codename=value ...] [--save-state FILE]
       qsd-render --presets EFFECT
       qsd-render --list

Renders INPUT (any file libsndfile reads; mono or stereo) through the Audio Unit effect EFFECT into
OUTPUT at the input's rate and channel count. The type of OUTPUT follows its extension: .wav and
.aif/.aiff (32-bit float), .flac (24-bit) or .ogg (Vorbis). With --example, a built-in example
signal (plucked chord, drum hits, sine sweep; stereo) is rendered instead of INPUT.

EFFECT is a code name (PX9), a product name (Pexmoor) or the path of a .component bundle. Bundles
are searched in the folders of $QSD_COMPONENTS_PATH (separated by ':'), then in
~/.local/lib/qsd/Components and /usr/local/lib/qsd/Components, then in the Components folder of
the installation qsd-render belongs to (or of its build tree).

Options:
  --list                   list the installed effects and exit
  --params                 list the parameters of EFFECT (codename, unit, range, default, values)
  --presets                list the factory presets of EFFECT (those its editor offers) and exit
  --preset NAME            apply the factory preset NAME (ignoring case) after --state, before --set
  --set Codename=value     set a parameter (repeatable) to a value as --params shows it: a number
                           with or without its unit (-6 dB, 1 kHz, 2.5k, 70%), or a value string
                           (Off, 20:1) or its index; codenames, units and value strings ignore case
  --state FILE             restore a saved state (.aupreset property list) before --set is applied
  --save-state FILE        save the state used for the render as an .aupreset property list
  --block N                frames per render call (default 512, at most 16384)
  --no-compensate          keep the effect's delay: output is the raw output of the input's length
  --no-transport           render as a host without transport (effects that follow the host's
                           play state, such as a soft start, see it stopped); by default the
                           transport plays from the first sample
  --example                render the built-in example signal instead of an INPUT file
  --rate R                 sample rate of the example in Hz (default 48000; 8000 to 768000)
  --seconds S              length of the example in seconds (default 4, at most 60)
  -q, --quiet              no progress and no summary line
  -h, --help               show this text

Exit status: 0 on success, 2 for a usage error, 1 for any other error. A run that fails leaves
no output or state file behind and changes no existing file.
)";
}

}  // namespace qsd::render
