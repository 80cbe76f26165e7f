// Command line of qsd-render: what the user asked for, parsed without touching any effect or file.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qsd::render {

enum class Mode { Render, List, Params, Presets, Help };

struct RenderOptions {
    Mode mode = Mode::Render;
    std::string effect;  // code name, product name or bundle path
    std::string input;   // empty only with --example
    std::string output;
    bool example = false;  // --example: the built-in example signal instead of INPUT
    std::vector<std::pair<std::string, std::string>> assignments;  // --set Codename=value, in order
    std::string stateIn;                                           // --state file.aupreset
    std::string stateOut;                                          // --save-state file.aupreset
    std::string preset;                                            // --preset NAME, a factory preset
    uint32_t blockSize = 512;
    bool compensate = true;
    bool transport = true;         // --no-transport: a host without transport callbacks
    double exampleRate = 48000.0;  // --rate, built-in example only
    double exampleSeconds = 4.0;   // --seconds, built-in example only
    bool quiet = false;            // --quiet: no progress and no summary
};

struct ParsedArguments {
    RenderOptions options;
    std::string error;  // non-empty: a usage error, to print as one line (exit status 2)
    bool ok() const { return error.empty(); }
};

// args excludes the program name.
ParsedArguments parseArguments(const std::vector<std::string>& args);

// The text of --help.
std::string usageText();

// Sample rates qsd-render renders at, the example's included: what every effect of the family
// takes (HQ oversampling included); an input file at another rate is refused before any effect is
// loaded.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;
// "from 8000 to 768000 Hz", the one way every message states that range.
std::string sampleRateRangeText();

// Limits the command line accepts (bounds of --block and --seconds).
inline constexpr uint32_t kMaxBlockSize = 16384;
inline constexpr double kMaxExampleSeconds = 60.0;  // the example is made in memory

}  // namespace qsd::render
