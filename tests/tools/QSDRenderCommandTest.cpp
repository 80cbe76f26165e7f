// Runs the built qsd-render as a user would, on small generated files, through the test effect
// bundle of the build tree.
#include "AudioFileReader.h"
#include "WavFileWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>


using namespace qsd::render;
namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;
    std::string out, err;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t lineCount(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

class QSDRenderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = fs::temp_directory_path() /
               ("qsd-render-e2e-" + std::to_string(::getpid()) + "-" +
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
        cmd.append(" >").append(quoted((mDir / "stdout").string()));
        cmd.append(" 2>").append(quoted((mDir / "stderr").string()));
        RunResult r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(mDir / "stdout");
        r.err = slurp(mDir / "stderr");
        return r;
    }

    static AudioBuffer tone(uint32_t channels, double rate, size_t frames) {
        AudioBuffer b;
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

    fs::path write(const std::string& name, const AudioBuffer& b) {
        const size_t frames = b.frameCount();
        const uint32_t channels = static_cast<uint32_t>(b.channels.size());
        const double rate = b.sampleRate;
        const fs::path p = mDir / name;
        std::string error;
        auto w = WavFileWriter::create(p, channels, rate, error);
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

AudioBuffer readAll(const fs::path& p) {
    std::string error;
    auto reader = AudioFileReader::open(p, error);
    EXPECT_TRUE(reader) << error;
    AudioBuffer b;
    if (!reader) return b;
    b.sampleRate = reader->sampleRate();
    b.channels.assign(reader->channelCount(), std::vector<float>(reader->frameCount().value_or(0)));
    std::vector<float*> ptrs;
    for (auto& ch : b.channels) ptrs.push_back(ch.data());
    reader->read(ptrs.data(), b.frameCount());
    return b;
}

// Largest difference between out and in scaled by gain and delayed by delay samples.
float largestError(const AudioBuffer& out, const AudioBuffer& in, float gain, size_t delay) {
    float worst = 0;
    for (size_t c = 0; c < in.channels.size(); ++c)
        for (size_t i = 0; i < in.frameCount(); ++i) {
            const float expected = i >= delay ? gain * in.channels[c][i - delay] : 0.0f;
            worst = std::max(worst, std::fabs(out.channels[c][i] - expected));
        }
    return worst;
}

}  // namespace

TEST_F(QSDRenderCommand, OutputLinesUpWithTheInputWhateverTheReportedLatency) {
    // The test effect delays by its Latency parameter and reports that delay as its latency.
    const AudioBuffer in = tone(2, 48000, 5000);
    const fs::path inPath = write("in.wav", in);
    struct Case {
        const char* latency;
        const char* block;
        bool compensate;
        size_t expectedDelay;
    } cases[] = {{"0", "512", true, 0},    {"300", "512", true, 0},   {"1000", "64", true, 0},
                 {"4096", "512", true, 0}, {"300", "512", false, 300}, {"1000", "64", false, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("latency ") + c.latency + " block " + c.block + (c.compensate ? "" : " raw"));
        const fs::path out = mDir / "out.wav";
        std::vector<std::string> args = {kBundle, inPath, out, "--set", std::string("Latency=") + c.latency, "--block", c.block};
        if (!c.compensate) args.push_back("--no-compensate");
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("latency ") + c.latency + " samples"), std::string::npos) << r.err;
        const AudioBuffer result = readAll(out);
        ASSERT_EQ(result.frameCount(), in.frameCount());
        EXPECT_EQ(largestError(result, in, 1.0f, c.expectedDelay), 0.0f);
    }
}

TEST_F(QSDRenderCommand, ParameterSettingsReachTheEffect) {
    const AudioBuffer in = tone(1, 44100, 4410);
    const fs::path inPath = write("in.wav", in);
    struct Case {
        std::vector<std::string> sets;
        float gain;
    } cases[] = {{{"Gain=-6"}, 0.50118723f},
                 {{"gain=+12"}, 3.9810717f},
                 {{"Mode=Inverted"}, -1.0f},
                 {{"mode=muted"}, 0.0f},
                 {{"Mode=1", "Gain=-20"}, -0.1f},
                 {{"Mode=Muted", "OnOff=off"}, 1.0f}};  // off passes the input through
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
    const AudioBuffer in = tone(2, 48000, 2400);
    const fs::path inPath = write("in.wav", in);
    const std::string preset = (mDir / "inverted.aupreset").string();
    const std::string out = (mDir / "out.wav").string();
    ASSERT_EQ(run({kBundle, inPath, out, "--set", "Gain=-12", "--set", "Mode=Inverted", "--save-state", preset}).status, 0);
    ASSERT_TRUE(fs::exists(preset));
    EXPECT_NE(slurp(preset).find("<plist"), std::string::npos) << "an XML property list";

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
    for (const char* text : {"OnOff", "Gain", "Mode", "Latency", "dB", "-60 to 12", "Normal, Inverted, Muted", "0 to 4096"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST_F(QSDRenderCommand, EffectsAreFoundByNameOnTheSearchPath) {
    const std::string folder = fs::path(kBundle).parent_path().string();
    const fs::path inPath = writeTone("in.wav", 1, 48000, 480);
    for (const char* name : {"Test Effect", "QSD: Test Effect", "qsd: test effect", "TestEffect", "QSDTestEffect",
                             "qsd-TestEffect"}) {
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
    const RunResult r = run({kBundle, out, "--rate", "44100", "--seconds", "0.5"});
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
        const char* says;
    } cases[] = {
        {{}, 2, "missing"},
        {{kBundle, stereo, out, "--block", "0"}, 2, "--block"},
        {{kBundle, out, "--bogus"}, 2, "unknown option"},
        {{"NoSuchEffect", stereo, out}, 1, "unknown effect 'NoSuchEffect'"},
        {{"/nonexistent/Thing.component", stereo, out}, 1, "/nonexistent/Thing.component"},
        {{kBundle, three, out}, 1, "unsupported channel layout: 3 channels"},
        {{kBundle, (mDir / "text.wav").string(), out}, 1, "cannot read"},
        {{kBundle, (mDir / "missing.wav").string(), out}, 1, "cannot read"},
        {{kBundle, stereo, out, "--set", "NoSuchParameter=1"}, 1, "unknown parameter 'NoSuchParameter'"},
        {{kBundle, stereo, out, "--state", (mDir / "missing.aupreset").string()}, 1, "missing.aupreset"},
        {{kBundle, stereo, stereo}, 1, "INPUT"},
        {{kBundle, stereo, (mDir / "no-such-folder" / "out.wav").string()}, 1, "cannot write"},
    };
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
    // The input survived the attempt to overwrite it.
    std::string error;
    EXPECT_TRUE(AudioFileReader::open(stereo, error)) << error;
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
    AudioBuffer in;
    in.sampleRate = 48000;
    in.channels.assign(1, std::vector<float>(24000, 0.0f));
    uint32_t state = 12345;
    for (size_t i = 2000; i < 22000; ++i) {  // noise, band-limited by a short average
        state = state * 1664525u + 1013904223u;
        in.channels[0][i] = 0.5f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    for (size_t i = in.frameCount() - 1; i >= 4; --i)
        in.channels[0][i] = 0.25f * (in.channels[0][i] + in.channels[0][i - 1] + in.channels[0][i - 2] + in.channels[0][i - 3]);
    const fs::path inPath = write("noise.wav", in);
    const fs::path out = mDir / "out.wav";
    for (const char* hq : {"Off", "On"}) {
        SCOPED_TRACE(std::string("HQ ") + hq);
        const RunResult r = run({QSD_ENGINE_HQ_BUNDLE, inPath, out, "--set", std::string("HQMode=") + hq});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("gain reduction deepest"), std::string::npos) << "the meter is reported: " << r.err;
        const AudioBuffer result = readAll(out);
        ASSERT_EQ(result.frameCount(), in.frameCount());
        int bestLag = 0;
        double best = -1e300;
        for (int lag = -200; lag <= 200; ++lag) {
            double sum = 0;
            for (size_t i = 2500; i < 21500; ++i) sum += static_cast<double>(in.channels[0][i]) * result.channels[0][i + lag];
            if (sum > best) best = sum, bestLag = lag;
        }
        EXPECT_EQ(bestLag, 0);
    }
}

