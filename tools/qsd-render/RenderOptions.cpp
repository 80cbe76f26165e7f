#include "RenderOptions.h"

#include "DecimalText.h"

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
        if (eq == std::string::npos || eq == 0) return "--set expects Codename=value, got '" + value + "'";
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
            return "--block expects a whole number of frames from 1 to " + std::to_string(kMaxBlockSize) + ", got '" +
                   value + "'";
        o.blockSize = static_cast<uint32_t>(*n);
    } else if (name == "--rate") {
        const auto n = parseDecimal(value);
        if (!n || *n != std::floor(*n) || *n < kMinExampleRate || *n > kMaxExampleRate)
            return "--rate expects a whole sample rate from 8000 to 384000 Hz, got '" + value + "'";
        o.exampleRate = *n;
    } else if (name == "--seconds") {
        const auto n = parseDecimal(value);
        if (!n || *n <= 0 || *n > kMaxExampleSeconds)
            return "--seconds expects a length above 0 and at most 60 s, got '" + value + "'";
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
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            // An empty EFFECT, INPUT or OUTPUT is a slip (an unset shell variable), never "not given".
            if (arg.empty()) {
                result.error = "empty argument where an effect or a file name was expected";
                return result;
            }
            positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg, value;
        bool hasInlineValue = false;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasInlineValue = true;
        }
        if (takesValue(name)) {
            if (!hasInlineValue) {
                if (i + 1 >= args.size()) {
                    result.error = name + " needs a value";
                    return result;
                }
                value = args[++i];
            }
            if (name == "--rate" || name == "--seconds") exampleOptions = true;
            if (std::string e = applyValueOption(o, name, value); !e.empty()) {
                result.error = e;
                return result;
            }
            continue;
        }
        if (hasInlineValue) {
            result.error = "option " + name + " takes no value";
            return result;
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
        else {
            result.error = "unknown option " + name + " (see --help)";
            return result;
        }
    }

    if (help) {
        o.mode = Mode::Help;
        return result;
    }
    if ((int)list + (int)params + (int)presets > 1) {
        result.error = "--list, --params and --presets exclude each other";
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
    if (positionals.size() < 2 || positionals.size() > 3) {
        result.error = positionals.empty()       ? "missing EFFECT and OUTPUT (see --help)"
                       : positionals.size() == 1 ? "missing OUTPUT (see --help)"
                                                 : "too many arguments (see --help)";
        return result;
    }
    o.effect = positionals.front();
    o.output = positionals.back();
    if (positionals.size() == 3) {
        o.input = positionals[1];
        if (exampleOptions) result.error = "--rate and --seconds apply to the built-in example only, not to INPUT";
    }
    return result;
}

std::string usageText() {
    return R"(Usage: qsd-render EFFECT [INPUT] OUTPUT [options]
       qsd-render --params EFFECT [--state FILE] [--preset NAME] [--set Codename=value ...] [--save-state FILE]
       qsd-render --presets EFFECT
       qsd-render --list

Renders INPUT (any file libsndfile reads; mono or stereo) through the Audio Unit effect EFFECT into
OUTPUT, a 32-bit float WAV file at the input's rate and channel count. Without INPUT, a built-in
example signal (plucked chord, drum hits, sine sweep; stereo) is rendered.

EFFECT is a code name (PX9), a product name (Pexmoor) or the path of a .component bundle. Bundles
are searched in the folders of $QSD_COMPONENTS_PATH (separated by ':'), then in
~/.local/lib/qsd/Components and /usr/local/lib/qsd/Components, then in the build tree.

Options:
  --list                   list the installed effects and exit
  --params                 list the parameters of EFFECT (codename, unit, range, default, values)
  --presets                list the factory presets of EFFECT (those its editor offers) and exit
  --preset NAME            apply the factory preset NAME (ignoring case) after --state, before --set
  --set Codename=value     set a parameter (repeatable); value strings such as On or Off are accepted,
                           codenames and value strings ignore case
  --state FILE             restore a saved state (.aupreset property list) before --set is applied
  --save-state FILE        save the state used for the render as an .aupreset property list
  --block N                frames per render call (default 512, at most 16384)
  --no-compensate          keep the effect's delay: output is the raw output of the input's length
  --no-transport           render as a host without transport (effects that follow the host's
                           play state, such as a soft start, see it stopped); by default the
                           transport plays from the first sample
  --rate R                 sample rate of the built-in example in Hz (default 48000)
  --seconds S              length of the built-in example in seconds (default 4, at most 60)
  -q, --quiet              no progress and no summary line
  -h, --help               show this text

Exit status: 0 on success, 2 for a usage error, 1 for any other error.
)";
}

}  // namespace qsd::render
