// Ambrin through the built qsd-render, as a user runs it on files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AudioFileReader.h"
#include "AudioFileWriter.h"

namespace {

namespace fs = std::filesystem;
using qsd::render::AudioFileReader;
using qsd::render::AudioFileWriter;
using Channels = std::vector<std::vector<float>>;

// Wraps the argument in single quotes for the shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and the shell passes every character through
// unchanged.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class AmbrinRender : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and the tests of one run from
        // sharing a directory; remove_all first clears anything a crashed earlier run left behind.
        std::string name = "qsd-ambrin-render-";
        name.append(std::to_string(::getpid()))
            .append("-")
            .append(::testing::UnitTest::GetInstance()->current_test_info()->name());
        mDir = fs::temp_directory_path() / name;
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Runs qsd-render on the bundle of the build tree; answers the exit status, stderr in mErr.
    int run(const std::vector<std::string>& args) {
        // The variable is set only in the environment of this one command line, not in the test
        // process.
        std::string cmd = "QSD_COMPONENTS_PATH=";
        cmd.append(quoted(QSD_COMPONENTS_DIR)).append(" ").append(quoted(QSD_RENDER_EXE));
        for (const auto& a : args) cmd.append(" ").append(quoted(a));
        // Only stderr goes to a file for mErr; stdout is left to the terminal.
        cmd.append(" 2>").append(quoted((mDir / "stderr").string()));
        const int raw = std::system(cmd.c_str());
        std::ifstream in(mDir / "stderr");
        std::stringstream s;
        s << in.rdbuf();
        mErr = s.str();
        // std::system answers a wait status, not the exit code; a run killed by a signal gives -1,
        // which matches neither 0 nor 1 in the tests.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // Writes a 48 kHz file and answers its path; the frame count comes from channel 0, so every
    // channel must be as long as the first and there must be at least one.
    std::string write(const std::string& name, const Channels& channels) {
        const std::string p = (mDir / name).string();
        std::string error;
        auto w = AudioFileWriter::create(p, uint32_t(channels.size()), 48000, error);
        EXPECT_TRUE(w) << error;
        std::vector<const float*> planes;
        for (const auto& c : channels) planes.push_back(c.data());
        EXPECT_TRUE(w->write(planes.data(), channels[0].size()));
        EXPECT_TRUE(w->close());
        return p;
    }
    // Answers one vector per channel, each sized from the file's frame count; a file that fails to
    // open gives an empty result after the failed expectation.
    Channels read(const std::string& p) {
        std::string error;
        auto r = AudioFileReader::open(p, error);
        EXPECT_TRUE(r) << error;
        if (!r) return {};
        Channels out(r->channelCount(), std::vector<float>(size_t(*r->frameCount())));
        std::vector<float*> planes;
        for (auto& c : out) planes.push_back(c.data());
        r->read(planes.data(), out[0].size());
        return out;
    }

    fs::path mDir;
    std::string mErr;
};

TEST_F(AmbrinRender, MonoFileIsRefusedWithOneLineBeforeAnythingIsWritten) {
    const std::string in = write("mono.wav", Channels{std::vector<float>(4800, 0.25f)});
    const std::string out = (mDir / "out.wav").string();
    EXPECT_EQ(run({"Ambrin", in, out}), 1);
    // Exactly one newline means the refusal is a single line.
    EXPECT_EQ(std::count(mErr.begin(), mErr.end(), '\n'), 1) << mErr;
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // the prefix.
    EXPECT_EQ(mErr.rfind("qsd-render:", 0), 0u) << mErr;
    EXPECT_NE(mErr.find("-10868"), std::string::npos) << mErr;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(AmbrinRender, StereoFileKeepsItsLengthAndAmountZeroKeepsItsSound) {
    // One second at 48 kHz: 440 Hz at 0.3 on the left and 660 Hz at 0.2 on the right, so a swapped
    // or mixed channel would show.
    Channels input(2, std::vector<float>(48000));
    for (size_t i = 0; i < input[0].size(); ++i) {
        input[0][i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / 48000));
        input[1][i] = float(0.2 * std::sin(2 * M_PI * 660 * double(i) / 48000));
    }
    const std::string in = write("stereo.wav", input), out = (mDir / "out.wav").string();
    // Amount=0 with the soft start turned off should give back the input within 1e-5, sample for
    // sample and at the same length.
    ASSERT_EQ(run({"Ambrin", in, out, "--set", "Amount=0", "--set", "SoftStartTime=0", "--quiet"}), 0) << mErr;
    const Channels rendered = read(out);
    ASSERT_EQ(rendered.size(), 2u);
    ASSERT_EQ(rendered[0].size(), input[0].size());
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i) ASSERT_NEAR(rendered[c][i], input[c][i], 1e-5) << c << " " << i;
}

// qsd-render is a host with a transport that plays from its first block: the default soft start
// fades the render in over 250 ms. With --no-transport it is a host without transport callbacks,
// and the soft start never comes.
TEST_F(AmbrinRender, SoftStartFadesInWithTheHostTransportOnly) {
    // A constant 0.5 makes the fade's gain readable straight from each output sample.
    const Channels input(2, std::vector<float>(48000, 0.5f));
    const std::string in = write("stereo.wav", input);
    struct Case {
        std::vector<std::string> options;
        bool fades;
    } cases[] = {{{}, true}, {{"--no-transport"}, false}};
    for (const Case& c : cases) {
        // Both cases write to the same path; the second run overwrites the first.
        const std::string out = (mDir / "out.wav").string();
        std::vector<std::string> args = {"Ambrin", in, out, "--set", "Amount=0", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run(args), 0) << mErr;
        const Channels rendered = read(out);
        ASSERT_EQ(rendered.size(), 2u);
        const size_t fade = 12000;  // 250 ms at 48 kHz
        for (int ch = 0; ch < 2; ++ch) {
            if (c.fades) {
                EXPECT_LT(rendered[ch][0], 1e-4f);
                // Halfway through the fade, at frame 6000, the level is expected near half of 0.5.
                EXPECT_NEAR(rendered[ch][fade / 2], 0.25f, 0.005f);
                EXPECT_LT(rendered[ch][fade - 500], 0.5f);
            }
            // With the fade the check starts at frame 12000; without it every frame must already
            // be 0.5.
            for (size_t i = c.fades ? fade : 0; i < rendered[ch].size(); ++i)
                ASSERT_NEAR(rendered[ch][i], 0.5f, 1e-5) << (c.fades ? "after the fade " : "no fade ") << i;
        }
    }
}

}  // namespace
