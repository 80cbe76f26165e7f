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
    std::string input;   // empty: the built-in example signal
    std::string output;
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

// Limits the command line accepts (bounds of --block, --rate, --seconds).
inline constexpr uint32_t kMaxBlockSize = 16384;
inline constexpr double kMinExampleRate = 8000.0;
inline constexpr double kMaxExampleRate = 384000.0;
inline constexpr double kMaxExampleSeconds = 60.0;  // the example is made in memory
// Sample rates qsd-render renders at: what every effect of the family takes (HQ oversampling
// included); an input file at another rate is refused before any effect is loaded.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;

}  // namespace qsd::render
