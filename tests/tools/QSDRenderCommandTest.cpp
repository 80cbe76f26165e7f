// Runs the built qsd-render as a user would, on small generated files, through the test effect
// bundle of the build tree.
#include "AudioFileReader.h"
#include "CFSupport.h"
#include "QSDTestPrograms.h"
#include "AudioFileWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qsd::render;
using qsd::test::quoted;
using qsd::test::readFile;
using RunResult = qsd::test::ProcessResult;
namespace fs = std::filesystem;

namespace {

size_t lineCount(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

class QSDRenderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = fs::temp_directory_path() / ("qsd-render-e2e-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir / "empty");
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Runs qsd-render with args; installed bundles stay out of the way (an empty search path, then
    // the build tree).
    RunResult run(const std::vector<std::string>& args, const std::string& componentsPath = "") {
        const std::string path = componentsPath.empty() ? (mDir / "empty").string() : componentsPath;
        std::string cmd = "QSD_COMPONENTS_PATH=";
        cmd.append(quoted(path)).append(" ").append(quoted(QSD_RENDER_EXE));
        for (const auto& a : args) cmd.append(" ").append(quoted(a));
        return qsd::test::runProgram(cmd, mDir / "stdout", mDir / "stderr");
    }

    static PlanarAudio tone(uint32_t channels, double rate, size_t frames) {
        PlanarAudio b;
        b.sampleRate = rate;
        b.channels.assign(channels, std::vector<float>(frames));
        for (uint32_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < frames; ++i)
                b.channels[c][i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * (440.0 + 110 * c) * i / rate));
        return b;
    }

    fs::path writeTone(const std::string& name, uint32_t channels, double rate, size_t frames) {
        return write(name, tone(channels, rate, frames));
    }

    fs::path write(const std::string& name, const PlanarAudio& b) {
        const size_t frames = b.frameCount();
        const uint32_t channels = static_cast<uint32_t>(b.channels.size());
        const double rate = b.sampleRate;
        const fs::path p = mDir / name;
        std::string error;
        auto w = AudioFileWriter::create(p, channels, rate, error);
        EXPECT_TRUE(w) << error;
        std::vector<const float*> ptrs;
        for (const auto& ch : b.channels) ptrs.push_back(ch.data());
        w->write(ptrs.data(), frames);
        EXPECT_TRUE(w->close());
        return p;
    }

    fs::path mDir;
};

const std::string kBundle = QSD_TEST_EFFECT_BUNDLE;

PlanarAudio readAll(const fs::path& p) {
    std::string error;
    auto reader = AudioFileReader::open(p, error);
    EXPECT_TRUE(reader) << error;
    PlanarAudio b;
    if (!reader) return b;
    b.sampleRate = reader->sampleRate();
    b.channels.assign(reader->channelCount(), std::vector<float>(reader->frameCount().value_or(0)));
    std::vector<float*> ptrs;
    for (auto& ch : b.channels) ptrs.push_back(ch.data());
    reader->read(ptrs.data(), b.frameCount());
    return b;
}

// Largest difference between out and in scaled by gain and delayed by delay samples.
float largestError(const PlanarAudio& out, const PlanarAudio& in, float gain, size_t delay) {
    float worst = 0;
    for (size_t c = 0; c < in.channels.size(); ++c)
        for (size_t i = 0; i < in.frameCount(); ++i) {
            const float expected = i >= delay ? gain * in.channels[c][i - delay] : 0.0f;
            worst = std::max(worst, std::fabs(out.channels[c][i] - expected));
        }
    return worst;
}

// A 16-bit stereo WAV file of a few silent frames whose header claims any sample rate.
std::string wavClaimingRate(uint32_t rate) {
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int k = 0; k < bytes; ++k) out += static_cast<char>(v >> (8 * k));
        return out;
    };
    const std::string data(64, '\0');
    return "RIFF" + le(36 + static_cast<uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
           le(rate, 4) + le(rate * 4u, 4) + le(4, 2) + le(16, 2) + "data" + le(static_cast<uint32_t>(data.size()), 4) +
           data;
}

}  // namespace

TEST_F(QSDRenderCommand, OutputLinesUpWithTheInputWhateverTheReportedLatency) {
    // The test effect delays by its Latency parameter and reports that delay as its latency.
    const PlanarAudio in = tone(2, 48000, 5000);
    const fs::path inPath = write("in.wav", in);
    struct Case {
        const char* latency;
        const char* block;
        bool compensate;
        size_t expectedDelay;
    } cases[] = {{"0", "512", true, 0},    {"300", "512", true, 0},    {"1000", "64", true, 0},
                 {"4096", "512", true, 0}, {"300", "512", false, 300}, {"1000", "64", false, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("latency ") + c.latency + " block " + c.block + (c.compensate ? "" : " raw"));
        const fs::path out = mDir / "out.wav";
        std::vector<std::string> args = {kBundle,   inPath, out, "--set", std::string("Latency=") + c.latency,
                                         "--block", c.block};
        if (!c.compensate) args.push_back("--no-compensate");
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("latency ") + c.latency + " samples"), std::string::npos) << r.err;
        const PlanarAudio result = readAll(out);
        ASSERT_EQ(result.frameCount(), in.frameCount());
        EXPECT_EQ(largestError(result, in, 1.0f, c.expectedDelay), 0.0f);
    }
}

TEST_F(QSDRenderCommand, ParameterSettingsReachTheEffect) {
    const PlanarAudio in = tone(1, 44100, 4410);
    const fs::path inPath = write("in.wav", in);
    struct Case {
        std::vector<std::string> sets;
        float gain;
    } cases[] = {{{"Gain=-6"}, 0.50118723f},      {{"gain=+12"}, 3.9810717f},
                 {{"Mode=Inverted"}, -1.0f},      {{"mode=muted"}, 0.0f},
                 {{"Mode=1", "Gain=-20"}, -0.1f}, {{"Mode=Muted", "OnOff=off"}, 1.0f}};  // off passes the input through
    for (const Case& c : cases) {
        std::string joined;
        std::vector<std::string> args = {kBundle, inPath, (mDir / "out.wav").string()};
        for (const auto& s : c.sets) {
            args.insert(args.end(), {"--set", s});
            joined += s + " ";
        }
        SCOPED_TRACE(joined);
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(largestError(readAll(mDir / "out.wav"), in, c.gain, 0), 1e-5f);
    }
}

TEST_F(QSDRenderCommand, SavedStateIsRestoredAndSetOptionsOverrideIt) {
    const PlanarAudio in = tone(2, 48000, 2400);
    const fs::path inPath = write("in.wav", in);
    const std::string preset = (mDir / "inverted.aupreset").string();
    const std::string out = (mDir / "out.wav").string();
    ASSERT_EQ(run({kBundle, inPath, out, "--set", "Gain=-12", "--set", "Mode=Inverted", "--save-state", preset}).status,
              0);
    ASSERT_TRUE(fs::exists(preset));
    EXPECT_NE(readFile(preset).find("<plist"), std::string::npos) << "an XML property list";

    RunResult r = run({kBundle, inPath, out, "--state", preset});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(largestError(readAll(out), in, -0.25118864f, 0), 1e-5f);

    r = run({kBundle, inPath, out, "--state", preset, "--set", "Gain=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(largestError(readAll(out), in, -1.0f, 0), 1e-6f);

    const RunResult params = run({"--params", kBundle, "--state", preset});
    ASSERT_EQ(params.status, 0) << params.err;
    EXPECT_NE(params.out.find("Inverted"), std::string::npos) << params.out;
    EXPECT_NE(params.out.find("-12"), std::string::npos) << params.out;

    // A file that is not a saved state is refused with one line.
    std::ofstream(mDir / "junk.aupreset") << "<plist><dict><key>x</key>";
    r = run({kBundle, inPath, out, "--state", (mDir / "junk.aupreset").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
}

TEST_F(QSDRenderCommand, ParametersAreListedWithUnitsRangesAndValueStrings) {
    const RunResult r = run({"--params", kBundle});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* text : {"OnOff", "Gain", "Mode", "Latency", "dB", "-60 dB to 12 dB", "Normal, Inverted, Muted",
                             "0 samples to 4096 samples"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST_F(QSDRenderCommand, EffectsAreFoundByNameOnTheSearchPath) {
    const std::string folder = fs::path(kBundle).parent_path().string();
    const fs::path inPath = writeTone("in.wav", 1, 48000, 480);
    for (const char* name :
         {"Test Effect", "QSD: Test Effect", "qsd: test effect", "TestEffect", "QSDTestEffect", "qsd-TestEffect"}) {
        SCOPED_TRACE(name);
        const RunResult r = run({name, inPath, (mDir / "out.wav").string()}, folder);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(QSDRenderCommand, BadParameterValuesAreRefused) {
    const fs::path inPath = writeTone("in.wav", 2, 48000, 480);
    const std::string out = (mDir / "out.wav").string();
    for (const char* set : {"Gain=20", "Gain=loud", "Mode=Shouting", "Mode=1.5", "Latency=5000"}) {
        SCOPED_TRACE(set);
        const RunResult r = run({kBundle, inPath, out, "--set", set});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(QSDRenderCommand, RendersFilesOfTheInputsLengthRateAndChannels) {
    struct Case {
        uint32_t channels;
        double rate;
        size_t frames;
        std::vector<std::string> extra;
    } cases[] = {{2, 48000, 48000, {}},
                 {1, 44100, 10007, {"--block", "100"}},
                 {2, 96000, 3000, {"--no-compensate"}},
                 {1, 48000, 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.frames) + " frames");
        const fs::path in = writeTone("in.wav", c.channels, c.rate, c.frames);
        const fs::path out = mDir / "out.wav";
        std::vector<std::string> args = {kBundle, in, out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("latency"), std::string::npos) << r.err;

        SF_INFO info{};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(static_cast<size_t>(info.frames), c.frames);
        EXPECT_EQ(static_cast<uint32_t>(info.channels), c.channels);
        EXPECT_EQ(info.samplerate, static_cast<int>(c.rate));
        sf_close(f);
    }
}

TEST_F(QSDRenderCommand, BuiltInExampleAtTheAskedRateAndLength) {
    const fs::path out = mDir / "example.wav";
    const RunResult r = run({kBundle, "--example", out, "--rate", "44100", "--seconds", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    auto reader = AudioFileReader::open(out, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->sampleRate(), 44100.0);
    EXPECT_EQ(reader->channelCount(), 2u);
    EXPECT_EQ(reader->frameCount(), std::optional<uint64_t>(22050));
}

TEST_F(QSDRenderCommand, ErrorsAreOneLineWithTheirExitStatus) {
    const fs::path stereo = writeTone("stereo.wav", 2, 48000, 4800);
    const fs::path three = writeTone("three.wav", 3, 48000, 4800);
    std::ofstream(mDir / "text.wav") << "not audio";
    const std::string out = (mDir / "out.wav").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{}, 2, "missing"},
        {{kBundle, stereo, out, "--block", "0"}, 2, "--block"},
        {{kBundle, stereo, out, "--bogus"}, 2, "unknown option '--bogus'"},
        // A lone path is INPUT with OUTPUT missing: nothing is rendered into it.
        {{kBundle, stereo}, 2, "missing OUTPUT after INPUT '" + stereo.string() + "'"},
        {{kBundle, "--example"}, 2, "missing OUTPUT"},
        // OUTPUT's type comes from its extension; an unknown one is refused before anything is done.
        {{kBundle, stereo, (mDir / "out.mp3").string()}, 2, "out.mp3': the file type is not known by its name"},
        {{"NoSuchEffect", stereo, out}, 1, "unknown effect 'NoSuchEffect'"},
        {{"/nonexistent/Thing.component", stereo, out}, 1, "no effect bundle at '/nonexistent/Thing.component'"},
        {{kBundle, three, out}, 1, "unsupported channel layout: 3 channels"},
        {{kBundle, (mDir / "text.wav").string(), out}, 1, "cannot read"},
        // Library reasons read as ours: no "System error :" and no full stop.
        {{kBundle, (mDir / "missing.wav").string(), out},
         1,
         "cannot read '" + (mDir / "missing.wav").string() + "': no such file or directory\n"},
        {{kBundle, stereo, out, "--set", "NoSuchParameter=1"}, 1, "unknown parameter 'NoSuchParameter'"},
        {{kBundle, stereo, out, "--state", (mDir / "missing.aupreset").string()}, 1, "missing.aupreset"},
        {{kBundle, stereo, stereo}, 1, "INPUT"},
        {{kBundle, stereo, (mDir / "no-such-folder" / "out.wav").string()}, 1, "cannot write"},
        // An empty argument is a usage error, never "not given".
        {{kBundle, "", out}, 2, "empty argument"},
        {{kBundle, stereo, out, "--state", ""}, 2, "--state"},
        {{kBundle, stereo, out, "--save-state="}, 2, "--save-state"},
        // Rates: refused before any effect is built, naming the rates that are supported.
        {{kBundle, (mDir / "rate4000.wav").string(), out},
         1,
         "sample rate 4000 Hz is not supported (supported: from 8000 to 768000 Hz)"},
        {{kBundle, (mDir / "rateMax.wav").string(), out}, 1, "sample rate 2147483647 Hz is not supported"},
        // States that are special files say so, without reading or blocking.
        {{kBundle, stereo, out, "--state", "/dev/zero"}, 1, "'/dev/zero': not a regular file"},
        {{kBundle, stereo, out, "--state", (mDir / "fifo").string()}, 1, "fifo': not a regular file"},
        {{kBundle, stereo, out, "--state", mDir.string()}, 1, "not a regular file"},
        // A state file is never the input or the output, and never a special file.
        {{kBundle, stereo, out, "--save-state", stereo}, 1, "is the INPUT file"},
        {{kBundle, stereo, out, "--save-state", out}, 1, "is the OUTPUT file"},
        {{kBundle, stereo, out, "--save-state", (mDir / "fifo").string()}, 1, "not a regular file"},
        {{"--params", kBundle, "--save-state", (mDir / "fifo").string()}, 1, "not a regular file"},
        // A bundle that cannot be used: the reason is in the one line.
        {{(mDir / "Broken.component").string(), stereo, out}, 1, "cannot load effect bundle"},
    };
    std::ofstream(mDir / "rate4000.wav", std::ios::binary) << wavClaimingRate(4000);
    std::ofstream(mDir / "rateMax.wav", std::ios::binary) << wavClaimingRate(2147483647u);
    ASSERT_EQ(mkfifo((mDir / "fifo").c_str(), 0644), 0);
    fs::create_directories(mDir / "Broken.component" / "Contents");
    std::ofstream(mDir / "Broken.component" / "Contents" / "Info.plist") << "not a property list";
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        fs::remove(out);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("qsd-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << "no output is left behind by a failed run";
    }
    // The input survived the attempts to overwrite it.
    std::string error;
    EXPECT_TRUE(AudioFileReader::open(stereo, error)) << error;
    EXPECT_EQ(readAll(stereo).frameCount(), 4800u);
}

// INPUT and OUTPUT that are one file, by any name, are refused before anything is read or written.
TEST_F(QSDRenderCommand, InputAndOutputAreNeverTheSameFile) {
    const fs::path in = writeTone("in.wav", 2, 48000, 4800);
    const std::string before = readFile(in);
    fs::create_directories(mDir / "sub");
    fs::create_directory_symlink(mDir, mDir / "sub" / "here");
    fs::create_hard_link(in, mDir / "hard.wav");
    fs::create_symlink(in, mDir / "soft.wav");
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {in, in},
        {in, mDir / "sub" / ".." / "in.wav"},
        {in, mDir / "sub" / "here" / "in.wav"},  // through a linked folder
        {in, mDir / "hard.wav"},                 // a second name of the same file
        {mDir / "soft.wav", in},                 // INPUT is a link to OUTPUT
    };
    for (const auto& [input, output] : cases) {
        SCOPED_TRACE(input.string() + " -> " + output.string());
        const RunResult r = run({kBundle, input, output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("is the INPUT file"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(in), before);
    }
}

// A lone path names INPUT: the run stops with a usage error and the file is left as it was, and
// the built-in example is rendered only on --example.
TEST_F(QSDRenderCommand, ALonePathIsNeverWritten) {
    const fs::path song = writeTone("song.wav", 2, 48000, 4800);
    const std::string before = readFile(song);
    const RunResult r = run({kBundle, song});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("--example"), std::string::npos) << "says how to render the example: " << r.err;
    EXPECT_EQ(readFile(song), before);
    const RunResult example = run({kBundle, "--example", (mDir / "example.wav").string(), "--seconds", "0.1"});
    ASSERT_EQ(example.status, 0) << example.err;
    EXPECT_EQ(readAll(mDir / "example.wav").frameCount(), 4800u);
}

// The type of OUTPUT follows its extension, and the same render gives the same bytes.
TEST_F(QSDRenderCommand, OutputTypeFollowsTheExtensionAndRendersAreByteIdentical) {
    const PlanarAudio in = tone(2, 44100, 6000);
    const fs::path inPath = write("in.wav", in);
    struct Case {
        const char* name;
        int format;
        float tolerance;  // of the samples read back
    } cases[] = {{"out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
                 {"out.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
                 {"OUT.AIFF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
                 {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608},
                 {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = mDir / c.name;
        std::string first;
        for (int pass = 0; pass < 2; ++pass) {
            const RunResult r = run({kBundle, inPath, out, "--set", "Gain=-6", "--quiet"});
            ASSERT_EQ(r.status, 0) << r.err;
            if (pass == 0) first = readFile(out);
        }
        EXPECT_EQ(readFile(out), first) << "two renders, two different files";
        SF_INFO info{};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        sf_close(f);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        const PlanarAudio result = readAll(out);
        ASSERT_EQ(result.frameCount(), in.frameCount());
        EXPECT_LE(largestError(result, in, 0.50118723f, 0), c.tolerance + 1e-6f);
    }
}

// Nothing this run did not create is written through, replaced or removed, and a state is left
// only by a render that succeeded.
TEST_F(QSDRenderCommand, FilesNotMadeByTheRunAreLeftAlone) {
    const fs::path stereo = writeTone("stereo.wav", 2, 48000, 4800);
    const fs::path precious = mDir / "precious.wav", link = mDir / "link.wav", fifo = mDir / "fifo.wav";
    std::ofstream(precious) << "not to be touched";
    fs::create_symlink(precious, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const fs::path& output : {link, fifo}) {
        SCOPED_TRACE(output.string());
        const RunResult r = run({kBundle, stereo, output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(readFile(precious), "not to be touched");

    // The render fails after the parameters were set (the output folder is missing): no state.
    const fs::path state = mDir / "state.aupreset";
    const RunResult failed = run({kBundle, stereo, (mDir / "missing" / "out.wav").string(), "--save-state", state});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(fs::exists(state));
    // A state that cannot be written stops the run before OUTPUT is replaced.
    const fs::path out = mDir / "out.wav";
    std::ofstream(out) << "an older render";
    for (const fs::path& badState : {mDir / "missing" / "s.aupreset", mDir / "empty"}) {
        SCOPED_TRACE(badState.string());
        const RunResult r = run({kBundle, stereo, out, "--save-state", badState});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("qsd-render: cannot write state '" + badState.string() + "': ", 0), 0u) << r.err;
        EXPECT_EQ(readFile(out), "an older render");
    }
    // A successful one replaces an existing output and leaves the state, and nothing else.
    const RunResult ok = run({kBundle, stereo, out, "--save-state", state});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(fs::exists(state));
    EXPECT_EQ(readAll(out).frameCount(), 4800u);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(mDir)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"empty", "fifo.wav", "link.wav", "out.wav", "precious.wav",
                                               "state.aupreset", "stderr", "stdout", "stereo.wav"}))
        << "no temporary file is left behind";
}

// Numbers in a state file are decimal: a malformed one is ignored like a value of the wrong type,
// never read as another number.
TEST_F(QSDRenderCommand, MalformedNumbersInAStateAreIgnored) {
    const std::string preset = (mDir / "saved.aupreset").string();
    ASSERT_EQ(run({"--params", kBundle, "--set", "Gain=-12", "--set", "Latency=7", "--save-state", preset}).status, 0);
    std::string text = readFile(preset);
    for (const char* key : {"<key>Gain</key>", "<key>Latency</key>"}) {
        const size_t at = text.find(key, text.find("QSDSavedNamedParameters"));
        ASSERT_NE(at, std::string::npos) << text;
        const size_t open = text.find("<real>", at), close = text.find("</real>", open);
        text.replace(open + 6, close - open - 6, std::string(key) == "<key>Gain</key>" ? "5abc" : "0x10");
    }
    std::ofstream(preset) << text;
    const RunResult r = run({"--params", kBundle, "--state", preset});
    ASSERT_EQ(r.status, 0) << r.err;
    // The malformed named values are skipped, so the values the state also holds by parameter id
    // stand: -12 and 7, not 5 or 16.
    std::istringstream lines(r.out);
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
        if (line.find(" Gain ") != std::string::npos) {
            EXPECT_TRUE(line.ends_with("  0 dB       -12 dB")) << line;
            ++seen;
        } else if (line.find(" Latency ") != std::string::npos) {
            EXPECT_TRUE(line.ends_with("  0 samples  7 samples")) << line;
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2) << r.out;
}

// qsd-render is a host whose transport plays from the first sample; --no-transport is a host
// without transport callbacks. The test effect, following the transport, is silent unless told
// the host is playing.
TEST_F(QSDRenderCommand, TransportPlaysFromTheFirstBlockUnlessSwitchedOff) {
    const PlanarAudio in = tone(2, 48000, 1000);
    const fs::path inPath = write("in.wav", in);
    const fs::path out = mDir / "out.wav";
    struct Case {
        std::vector<std::string> extra;
        float gain;
    } cases[] = {{{}, 1.0f}, {{"--block", "1"}, 1.0f}, {{"--no-transport"}, 0.0f}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {kBundle, inPath, out, "--set", "FollowTransport=On", "--block", "64"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.extra.empty() ? "default" : c.extra.front());
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(largestError(readAll(out), in, c.gain, 0), 0.0f);
    }
}

// Ambrin asks the host's transport: qsd-render plays from the first sample, so the soft start fades
// the render in; a host without transport never starts it, and the input comes through unchanged.
TEST_F(QSDRenderCommand, AmbrinsSoftStartFollowsTheTransport) {
    const PlanarAudio in = tone(2, 48000, 24000);
    const fs::path inPath = write("in.wav", in);
    const fs::path out = mDir / "out.wav";
    auto largestErrorFrom = [&in](const PlanarAudio& result, size_t first, size_t end) {
        float worst = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = first; i < end; ++i)
                worst = std::max(worst, std::fabs(result.channels[c][i] - in.channels[c][i]));
        return worst;
    };
    RunResult r = run({QSD_AMBRIN_BUNDLE, inPath, out, "--set", "Amount=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    PlanarAudio result = readAll(out);
    ASSERT_EQ(result.frameCount(), in.frameCount());
    float early = 0;  // the first 10 ms, well inside the default 250 ms fade
    for (size_t i = 0; i < 480; ++i) early = std::max(early, std::fabs(result.channels[0][i]));
    EXPECT_LT(early, 0.1f);
    EXPECT_LT(largestErrorFrom(result, 14400, in.frameCount()), 1e-5f) << "unchanged once the fade is over";

    r = run({QSD_AMBRIN_BUNDLE, inPath, out, "--set", "Amount=0", "--no-transport"});
    ASSERT_EQ(r.status, 0) << r.err;
    result = readAll(out);
    EXPECT_LT(largestErrorFrom(result, 0, in.frameCount()), 1e-5f);
}

// Ambrin's monitoring switches carry one value string, their own name: they read as the switches
// they are, Off/On, and their name sets them on.
TEST_F(QSDRenderCommand, AmbrinsLabelledSwitchesShowAndSetAsOffOn) {
    auto valueOf = [](const std::string& listing, const std::string& codename) {
        std::istringstream lines(listing);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string id, name, unit, from, to, value, def;
            words >> id >> name;
            if (name != codename) continue;
            words >> unit >> from >> to >> to >> def >> value;  // unit, "0 to 1", default, value
            return value;
        }
        return std::string("missing");
    };
    RunResult r = run({"--params", QSD_AMBRIN_BUNDLE});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* codename : {"Mono", "FlipLR", "Polarity", "Dim"})
        EXPECT_EQ(valueOf(r.out, codename), "Off") << r.out;
    EXPECT_NE(r.out.find("Off, On"), std::string::npos) << r.out;

    r = run({"--params", QSD_AMBRIN_BUNDLE, "--set", "Mono=Mono", "--set", "FlipLR=On", "--set", "Polarity=1", "--set",
             "Dim=Off"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(valueOf(r.out, "Mono"), "On") << r.out;
    EXPECT_EQ(valueOf(r.out, "FlipLR"), "On") << r.out;
    EXPECT_EQ(valueOf(r.out, "Polarity"), "On") << r.out;
    EXPECT_EQ(valueOf(r.out, "Dim"), "Off") << r.out;
    EXPECT_EQ(valueOf(r.out, "Angle"), "60°") << "other rows as before\n" << r.out;

    r = run({"--params", QSD_AMBRIN_BUNDLE, "--set", "Mono=Stereo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Off, On"), std::string::npos) << r.err;
}

// Rows flagged values-have-strings are shown and set through the effect's own text properties:
// the test effect's Cutoff is a slider position shown in hertz.
TEST_F(QSDRenderCommand, ValuesWithStringsGoThroughTheEffectsText) {
    const std::string preset = (mDir / "cutoff.aupreset").string();
    const RunResult r = run({"--params", kBundle, "--set", "Cutoff=1000", "--save-state", preset});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line, cutoff;
    while (std::getline(lines, line))
        if (line.find(" Cutoff ") != std::string::npos) cutoff = line;
    // Range and default in hertz, and the value set in hertz reads back as such.
    for (const char* shown : {" Hz ", " 20.00 Hz to 20000.00 Hz ", " 632.46 Hz ", " 1000.00 Hz"})
        EXPECT_NE(cutoff.find(shown), std::string::npos) << shown << "\n" << r.out;

    // The effect stored the slider position its own text conversion gave for 1000 Hz.
    CFOwned<CFURLRef> url(createFileURL(preset));
    CFOwned<CFPropertyListRef> state(
        QSDCFPropertyListCreateWithContentsOfURL(nullptr, url.get(), kCFPropertyListImmutable, nullptr, nullptr));
    ASSERT_TRUE(state);
    const auto named = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state.get()), CFSTR("QSDSavedNamedParameters")));
    ASSERT_TRUE(named);
    float position = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(named, CFSTR("Cutoff"))), kCFNumberFloat32Type,
                     &position);
    EXPECT_NEAR(position, 20.0 + 19980.0 * std::log(1000.0 / 20.0) / std::log(1000.0), 0.01);

    // Hertz outside the row's range and text that is no number are refused in the same terms.
    for (const auto& [text, says] :
         {std::pair{"Cutoff=10", "out of range: expected a number from 20.00 Hz to 20000.00 Hz"},
          std::pair{"Cutoff=30 kHz", "out of range"},
          std::pair{"Cutoff=1 dB", "expected a number from 20.00 Hz to 20000.00 Hz, with or without Hz"}}) {
        const RunResult bad = run({"--params", kBundle, "--set", text});
        EXPECT_EQ(bad.status, 1) << text;
        EXPECT_NE(bad.err.find(says), std::string::npos) << bad.err;
    }
    // Kilohertz as --params would show them, and "k" alone, mean the same 1000 Hz.
    for (const char* text : {"Cutoff=1kHz", "Cutoff=1 KHZ", "Cutoff=1k", "Cutoff=1000 hz"}) {
        const RunResult same = run({"--params", kBundle, "--set", text});
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_NE(same.out.find(" 632.46 Hz  1000.00 Hz"), std::string::npos) << text << "\n" << same.out;
    }
}

TEST_F(QSDRenderCommand, HelpAndListing) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: qsd-render"), std::string::npos);

    EXPECT_EQ(run({"--list"}).status, 0);
    const RunResult list = run({"--list"}, fs::path(kBundle).parent_path().string());
    EXPECT_EQ(list.status, 0) << list.err;
    for (const char* text : {"QSD: Test Effect", "TestEffect", "aufx/tst1/QSDx"})
        EXPECT_NE(list.out.find(text), std::string::npos) << text << "\n" << list.out;
    EXPECT_NE(list.out.find(kBundle), std::string::npos) << list.out;
}

// The skeleton's HQ test effect changes its latency when HQ Mode is switched on (oversampling adds
// the converters' delay). The latency must be read after the parameters are set, or the output
// would be shifted by the difference.
TEST_F(QSDRenderCommand, LatencyIsReadAfterTheParametersAreSet) {
    PlanarAudio in;
    in.sampleRate = 48000;
    in.channels.assign(1, std::vector<float>(24000, 0.0f));
    uint32_t state = 12345;
    for (size_t i = 2000; i < 22000; ++i) {  // noise, band-limited by a short average
        state = state * 1664525u + 1013904223u;
        in.channels[0][i] = 0.5f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    for (size_t i = in.frameCount() - 1; i >= 4; --i)
        in.channels[0][i] =
            0.25f * (in.channels[0][i] + in.channels[0][i - 1] + in.channels[0][i - 2] + in.channels[0][i - 3]);
    const fs::path inPath = write("noise.wav", in);
    const fs::path out = mDir / "out.wav";
    for (const char* hq : {"Off", "On"}) {
        SCOPED_TRACE(std::string("HQ ") + hq);
        const RunResult r = run({QSD_ENGINE_HQ_BUNDLE, inPath, out, "--set", std::string("HQMode=") + hq});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("gain reduction deepest"), std::string::npos) << "the meter is reported: " << r.err;
        const PlanarAudio result = readAll(out);
        ASSERT_EQ(result.frameCount(), in.frameCount());
        int bestLag = 0;
        double best = -1e300;
        for (int lag = -200; lag <= 200; ++lag) {
            double sum = 0;
            for (size_t i = 2500; i < 21500; ++i)
                sum += static_cast<double>(in.channels[0][i]) * result.channels[0][i + lag];
            if (sum > best) best = sum, bestLag = lag;
        }
        EXPECT_EQ(bestLag, 0);
    }
}
