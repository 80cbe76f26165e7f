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

#if defined(QSD_RENDER_EXE) && defined(QSD_TEST_EFFECT_BUNDLE)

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
    RunResult run(const std::vector<std::string>& args) {
        std::string cmd = "QSD_COMPONENTS_PATH=" + quoted((mDir / "empty").string()) + " " + quoted(QSD_RENDER_EXE);
        for (const auto& a : args) cmd += " " + quoted(a);
        cmd += " >" + quoted((mDir / "stdout").string()) + " 2>" + quoted((mDir / "stderr").string());
        RunResult r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(mDir / "stdout");
        r.err = slurp(mDir / "stderr");
        return r;
    }

    fs::path writeTone(const std::string& name, uint32_t channels, double rate, size_t frames) {
        AudioBuffer b;
        b.sampleRate = rate;
        b.channels.assign(channels, std::vector<float>(frames));
        for (uint32_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < frames; ++i)
                b.channels[c][i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * (440.0 + 110 * c) * i / rate));
        const fs::path p = mDir / name;
        std::string error;
        auto w = WavFileWriter::create(p, channels, rate, error);
        EXPECT_TRUE(w) << error;
        std::vector<const float*> ptrs;
        for (auto& ch : b.channels) ptrs.push_back(ch.data());
        w->write(ptrs.data(), frames);
        EXPECT_TRUE(w->close());
        return p;
    }

    fs::path mDir;
};

const std::string kBundle = QSD_TEST_EFFECT_BUNDLE;

}  // namespace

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

    const RunResult list = run({"--list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(fs::path(kBundle).filename().string()), std::string::npos) << list.out;
}

#endif
