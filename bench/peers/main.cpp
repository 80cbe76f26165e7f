// qsd-lv2-host: renders a stereo file through a chain of LV2 plug-ins in fixed blocks, as a host
// would, so other plug-ins can be timed beside ours under the same conditions as qsd-render
// (whole process, same blocks, same file reading and writing). With no plug-in it only copies the
// input to the output: the host's own cost, to subtract.
//
//   qsd-lv2-host INPUT OUTPUT [--block N] [--plugin URI [--set SYMBOL=VALUE]...]...

#include "LV2HostFeatures.h"
#include "LV2Stage.h"

#include <lilv/lilv.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

using qsd::peers::LV2HostFeatures;
using qsd::peers::LV2Stage;

constexpr const char* kUsage = "usage: qsd-lv2-host INPUT OUTPUT [--block N] [--plugin URI [--set SYMBOL=VALUE]...]...";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PluginRequest {
    std::string uri;
    std::vector<std::pair<std::string, float>> controls;
};

struct Options {
    std::string input, output;
    uint32_t block = 512;
    std::vector<PluginRequest> plugins;
};

float parseNumber(const std::string& text, const std::string& what) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw UsageError(what + " '" + text + "' is not a number");
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--block") {
            const float block = parseNumber(value(), "--block");
            if (block < 1 || block > 65536 || block != float(uint32_t(block)))
                throw UsageError("--block takes a whole number of frames from 1 to 65536");
            options.block = uint32_t(block);
        } else if (arg == "--plugin") {
            options.plugins.push_back({value(), {}});
        } else if (arg == "--set") {
            const std::string setting = value();
            const auto equals = setting.find('=');
            if (options.plugins.empty()) throw UsageError("--set '" + setting + "' comes before any --plugin");
            if (equals == std::string::npos || equals == 0)
                throw UsageError("--set takes SYMBOL=VALUE, not '" + setting + "'");
            options.plugins.back().controls.emplace_back(setting.substr(0, equals),
                                                         parseNumber(setting.substr(equals + 1), "value"));
        } else if (arg.starts_with("--")) {
            throw UsageError("unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) throw UsageError(kUsage);
    options.input = files[0];
    options.output = files[1];
    return options;
}

// A libsndfile handle closed when it goes.
struct SoundFile {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    ~SoundFile() {
        if (file) sf_close(file);
    }
};

// Turns on flush-to-zero and denormals-are-zero for the render loop, as audio hosts do.
void flushDenormals() {
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
}

int run(const Options& options) {
    SoundFile input;
    input.file = sf_open(options.input.c_str(), SFM_READ, &input.info);
    if (!input.file) throw std::runtime_error("cannot read '" + options.input + "': " + sf_strerror(nullptr));
    if (input.info.channels != 2) throw std::runtime_error("'" + options.input + "' is not stereo");

    LilvWorld* world = lilv_world_new();
    std::unique_ptr<LilvWorld, void (*)(LilvWorld*)> worldOwner(world, lilv_world_free);
    lilv_world_load_all(world);
    const double rate = input.info.samplerate;
    LV2HostFeatures features(rate, options.block);
    std::vector<std::unique_ptr<LV2Stage>> stages;
    for (const PluginRequest& request : options.plugins) {
        stages.push_back(std::make_unique<LV2Stage>(world, request.uri, features, rate));
        for (const auto& [symbol, value] : request.controls) stages.back()->setControl(symbol, value);
    }

    // Two channel pairs in turn: stage k reads pair k % 2 and writes the other, so no plug-in
    // runs in place (some cannot).
    const std::size_t block = options.block;
    std::vector<float> interleaved(2 * block), channels(4 * block);
    float* pair[2][2] = {{channels.data(), channels.data() + block},
                         {channels.data() + 2 * block, channels.data() + 3 * block}};
    for (std::size_t k = 0; k < stages.size(); ++k) {
        const auto& in = pair[k % 2];
        const auto& out = pair[(k + 1) % 2];
        stages[k]->connectAudio(in[0], in[1], out[0], out[1]);
    }
    const auto& last = pair[stages.size() % 2];

    SoundFile output;
    output.info = {0, input.info.samplerate, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
    output.file = sf_open(options.output.c_str(), SFM_WRITE, &output.info);
    if (!output.file) throw std::runtime_error("cannot write '" + options.output + "': " + sf_strerror(nullptr));

    for (auto& stage : stages) stage->activate();
    flushDenormals();
    sf_count_t frames = 0;
    while ((frames = sf_readf_float(input.file, interleaved.data(), sf_count_t(block))) > 0) {
        for (sf_count_t n = 0; n < frames; ++n) {
            pair[0][0][n] = interleaved[2 * n];
            pair[0][1][n] = interleaved[2 * n + 1];
        }
        for (auto& stage : stages) stage->run(uint32_t(frames));
        for (sf_count_t n = 0; n < frames; ++n) {
            interleaved[2 * n] = last[0][n];
            interleaved[2 * n + 1] = last[1][n];
        }
        if (sf_writef_float(output.file, interleaved.data(), frames) != frames)
            throw std::runtime_error("cannot write '" + options.output + "': " + sf_strerror(output.file));
    }
    stages.clear();  // deactivated and freed before the world that described them
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parseOptions(argc, argv));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "qsd-lv2-host: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qsd-lv2-host: %s\n", error.what());
        return 1;
    }
}
