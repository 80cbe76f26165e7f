#include "QSDRenderCommand.h"

#include "AudioFileReader.h"
#include "AudioUnitEffect.h"
#include "EffectCatalog.h"
#include "ExampleSignal.h"
#include "FactoryPresets.h"
#include "RenderLoop.h"
#include "RenderOptions.h"
#include "RenderSummary.h"
#include "AudioFileWriter.h"
#include "MessageText.h"
#include "ReplacingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <memory>

namespace qsd::render {
namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

int fail(const std::string& message, int status = kExitError) {
    std::fprintf(stderr, "qsd-render: %s\n", message.c_str());
    return status;
}

std::string descriptionText(const AudioComponentDescription& d) {
    return fourCharCode(d.componentType) + "/" + fourCharCode(d.componentSubType) + "/" +
           fourCharCode(d.componentManufacturer);
}

int listInstalledEffects() {
    const std::vector<EffectRecord> effects = listEffects();
    if (effects.empty()) {
        std::printf(
            "No effects found in $QSD_COMPONENTS_PATH, ~/.local/lib/qsd/Components, /usr/local/lib/qsd/Components"
            " or qsd-render's own Components folder.\n");
        return 0;
    }
    size_t nameWidth = 4, codeWidth = 4;
    for (const auto& e : effects) {
        nameWidth = std::max(nameWidth, e.name.size());
        codeWidth = std::max(codeWidth, codeOf(e).size());
    }
    const int nw = static_cast<int>(nameWidth), cw = static_cast<int>(codeWidth);
    std::printf("%-*s  %-*s  %-14s  %s\n", nw, "name", cw, "code", "type/sub/maker", "bundle");
    for (const auto& e : effects)
        std::printf("%-*s  %-*s  %-14s  %s\n", nw, e.name.c_str(), cw, codeOf(e).c_str(),
                    descriptionText(e.description).c_str(), e.bundlePath.c_str());
    return 0;
}

int listFactoryPresets(const RenderOptions& o) {
    const EffectLookup found = lookUpEffect(o.effect);
    if (!found.ok()) return fail(found.error);
    const FactoryPresetList list = readFactoryPresets(found.effect.bundlePath, codeOf(found.effect));
    if (!list.ok()) return fail(list.error);
    std::printf("%s (%s): %zu factory presets\n", found.effect.name.c_str(), codeOf(found.effect).c_str(),
                list.presets.size());
    for (size_t i = 0; i < list.presets.size(); ++i) {
        const FactoryPreset& p = list.presets[i];
        std::printf("%2zu  %-24s %s\n", i, p.name.c_str(), p.section.c_str());
    }
    return 0;
}

// --state first (it may reset every parameter), then --preset, then each --set in order. Answers an
// error line.
std::string setUpParameters(AudioUnitEffect& effect, const EffectRecord& record, const RenderOptions& o,
                            const std::vector<ParameterDescription>& params) {
    if (!o.stateIn.empty())
        if (std::string e = effect.restoreState(o.stateIn); !e.empty()) return e;
    if (!o.preset.empty())
        if (std::string e = applyFactoryPreset(effect, record, o.preset, params); !e.empty()) return e;
    for (const auto& [name, text] : o.assignments) {
        const ParameterDescription* p = findParameter(params, name);
        if (!p) return "unknown parameter " + quote(name) + " (qsd-render --params EFFECT lists them)";
        const ParsedValue v = parseParameterValue(*p, text);
        if (!v.ok()) return v.error;
        if (std::string e = effect.setParameter(p->id, v.value); !e.empty()) return e;
    }
    return "";
}

void printParameters(AudioUnitEffect& effect, const EffectRecord& record,
                     const std::vector<ParameterDescription>& params) {
    std::printf("%s (%s): %zu parameters\n", record.name.c_str(), codeOf(record).c_str(), params.size());
    std::vector<std::vector<std::string>> rows = {
        {"id", "codename", "unit", "range", "default", "value", "value strings"}};
    for (const auto& p : params) {
        // Ranges and values in the row's own text, as the editor shows them.
        rows.push_back({std::to_string(p.id), p.codename, unitOf(p), rangeText(p), displayValue(p, p.defaultValue),
                        displayValue(p, effect.parameterValue(p.id)), valueListText(p)});
    }
    // Widths in characters, not bytes: "°" is two bytes of UTF-8.
    auto width = [](const std::string& text) {
        return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], width(row[c]));
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const std::string pad(widths[c] - width(row[c]), ' ');
            if (c == 0)
                line += pad + row[0];  // ids right-aligned
            else if (c + 1 == row.size())
                line += row[c];
            else
                line += row[c] + pad;
            if (c + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

// A state file may not be any file the render reads or writes. Its temporary file is made at once,
// so that a state that cannot be written stops the run before anything is rendered or replaced.
std::unique_ptr<ReplacingFile> openStateFile(const RenderOptions& o, std::string& error) {
    if (!o.input.empty() && sameFile(o.stateOut, o.input)) {
        error = "--save-state " + quote(o.stateOut) + " is the INPUT file; choose another name";
        return nullptr;
    }
    if (!o.output.empty() && sameFile(o.stateOut, o.output)) {
        error = "--save-state " + quote(o.stateOut) + " is the OUTPUT file; choose another name";
        return nullptr;
    }
    return ReplacingFile::create(o.stateOut, error, "state");
}

// Writes the effect's state into the state file's temporary file (not yet into place).
std::string writeState(AudioUnitEffect& effect, ReplacingFile& file) {
    std::string bytes;
    if (std::string e = effect.stateData(bytes); !e.empty()) return e;
    return file.write(bytes);
}

std::string rateText(double rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", rate);
    return text;
}

int listParameters(const RenderOptions& o) {
    std::string error;
    std::unique_ptr<ReplacingFile> stateFile;
    if (!o.stateOut.empty() && !(stateFile = openStateFile(o, error))) return fail(error);
    const EffectLookup found = lookUpEffect(o.effect);
    if (!found.ok()) return fail(found.error);
    auto effect = AudioUnitEffect::open(found.effect, error);
    if (!effect) return fail(error);
    auto params = effect->parameters(error);
    if (!error.empty()) return fail(error);
    attachEditorRows(params, found.effect);
    if (std::string e = setUpParameters(*effect, found.effect, o, params); !e.empty()) return fail(e);
    if (stateFile) {
        if (std::string e = writeState(*effect, *stateFile); !e.empty()) return fail(e);
        if (std::string e = stateFile->commit(); !e.empty()) return fail(e);
    }
    printParameters(*effect, found.effect, params);
    return 0;
}

// "rendering 42%" on a terminal, once a render has run long enough for it to matter.
class ProgressLine {
public:
    ProgressLine(bool enabled, std::optional<uint64_t> total)
        : mEnabled(enabled && total && *total > 0), mTotal(total.value_or(0)) {}
    ~ProgressLine() { clear(); }
    void update(uint64_t done) {
        if (!mEnabled) return;
        const auto now = Clock::now();
        if (now - mStart < std::chrono::milliseconds(500) || now - mLast < std::chrono::milliseconds(100)) return;
        mLast = now;
        std::fprintf(stderr, "\rqsd-render: rendering %3d%%", static_cast<int>(100 * std::min(done, mTotal) / mTotal));
        mShown = true;
    }
    void clear() {
        if (mShown) std::fprintf(stderr, "\r\033[K");
        mShown = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool mEnabled;
    uint64_t mTotal;
    bool mShown = false;
    Clock::time_point mStart = Clock::now(), mLast{};
};

int renderFile(const RenderOptions& o) {
    // Nothing is read before INPUT and OUTPUT are known to be two files: the same file (also through
    // a link) would be replaced by its own render.
    if (!o.example && sameFile(o.input, o.output))
        return fail("OUTPUT " + quote(o.output) + " is the INPUT file; choose another name");
    // The input next: a bad file or layout is reported before any effect is loaded.
    std::string error;
    std::unique_ptr<AudioSource> source;
    PlanarAudio example;
    if (o.example) {
        example = makeExampleSignal(o.exampleRate, o.exampleSeconds);
        source = std::make_unique<BufferSource>(example);
    } else {
        source = AudioFileReader::open(o.input, error);
        if (!source) return fail(error);
    }
    const UInt32 channels = source->channelCount();
    if (channels != 1 && channels != 2)
        return fail("unsupported channel layout: " + std::to_string(channels) + " channels (mono or stereo only)");
    // Checked before anything is built: an absurd rate in a file header would otherwise cost a long
    // and large initialisation before the effect refuses it.
    if (!(source->sampleRate() >= kMinSampleRate && source->sampleRate() <= kMaxSampleRate))
        return fail("sample rate " + rateText(source->sampleRate()) +
                    " Hz is not supported (supported: " + sampleRateRangeText() + ")");
    if (std::string why = whyNotReplaceable(o.output); !why.empty())
        return fail("cannot write " + quote(o.output) + ": " + why);
    std::unique_ptr<ReplacingFile> stateFile;
    if (!o.stateOut.empty() && !(stateFile = openStateFile(o, error))) return fail(error);

    const EffectLookup found = lookUpEffect(o.effect);
    if (!found.ok()) return fail(found.error);
    auto effect = AudioUnitEffect::open(found.effect, error);
    if (!effect) return fail(error);
    if (std::string e = effect->prepare(source->sampleRate(), channels, channels, o.blockSize, o.transport); !e.empty())
        return fail(e);
    auto params = effect->parameters(error);
    if (!error.empty()) return fail(error);
    attachEditorRows(params, found.effect);
    if (std::string e = setUpParameters(*effect, found.effect, o, params); !e.empty()) return fail(e);

    auto writer = AudioFileWriter::create(o.output, channels, source->sampleRate(), error);
    if (!writer) return fail(error);

    ProgressLine progress(!o.quiet && ::isatty(STDERR_FILENO), source->frameCount());
    const auto start = std::chrono::steady_clock::now();
    const RenderResult result = renderThrough(*effect, *source, *writer, {o.blockSize, channels, o.compensate},
                                              [&progress](uint64_t done) { progress.update(done); });
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.clear();
    if (!result.ok()) return fail(result.error);  // the writer and the state file discard themselves
    // Both files are complete under their temporary names before either replaces anything.
    if (!writer->finish()) return fail(writer->error());
    if (stateFile)
        if (std::string e = writeState(*effect, *stateFile); !e.empty()) return fail(e);
    if (!writer->close()) return fail(writer->error());
    if (stateFile)
        if (std::string e = stateFile->commit(); !e.empty()) return fail(e);
    if (!o.quiet)
        std::fprintf(
            stderr, "%s\n",
            formatSummary(result, {found.effect.name, source->sampleRate(), channels, o.compensate, elapsed}).c_str());
    return 0;
}

}  // namespace

int runQSDRender(int argc, char** argv) {
    const ParsedArguments parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) return fail(parsed.error, kExitUsage);
    const RenderOptions& o = parsed.options;
    if (o.mode == Mode::Help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    routeToolboxMessages();
    addOwnSearchFolder(QSD_BUILD_BINARY_DIR);
    switch (o.mode) {
        case Mode::List:
            return listInstalledEffects();
        case Mode::Params:
            return listParameters(o);
        case Mode::Presets:
            return listFactoryPresets(o);
        default:
            return renderFile(o);
    }
}

}  // namespace qsd::render
