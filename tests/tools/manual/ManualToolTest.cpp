// The built qsd-manual run as the build runs it, on PX9's built configuration and manual source:
// the same inputs give the same bytes, and a source that does not match the configuration, an
// unreadable configuration or a wrong output name stop it with one line and no output.
#include "QSDTestPrograms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using qsd::test::quoted;
using qsd::test::readFile;
using RunResult = qsd::test::ProcessResult;

namespace {

// Fixture that gives each test its own empty scratch directory and the PX9 manual source as text,
// and runs the built tool with the build's shortcuts and fonts.
class ManualTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep parallel processes and the two tests
        // from sharing a directory.
        mDir = fs::temp_directory_path() / ("qsd-manual-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left there by an earlier run before the directory is made again.
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        mSource = readFile(QSD_PX9_MANUAL_SOURCE);
        // A fatal failure in SetUp skips the test body, so no test runs on an empty source.
        ASSERT_FALSE(mSource.empty());
    }
    void TearDown() override { fs::remove_all(mDir); }

    // The temporary stream is flushed and closed at the end of its statement, so the file is
    // complete when the path is returned.
    fs::path writeSource(const std::string& name, const std::string& text) {
        std::ofstream(mDir / name) << text;
        return mDir / name;
    }

    // Only the configuration, source and output vary between calls. The shortcuts and fonts are
    // always the build's own, and stdout and stderr are written to files in the scratch directory.
    RunResult run(const fs::path& config, const fs::path& source, const fs::path& output) {
        std::string cmd = quoted(QSD_MANUAL_EXE);
        cmd += " --config " + quoted(config) + " --source " + quoted(source) + " --shortcuts " +
               quoted(QSD_MANUAL_SHORTCUTS) + " --fonts " + quoted(QSD_FONTS_DIR) + " --output " + quoted(output);
        return qsd::test::runProgram(cmd, mDir / "stdout", mDir / "stderr");
    }

    // The PX9 source with the section of codename cut out (heading and text up to the next heading).
    std::string without(const std::string& codename) const {
        // Searching for the whole line "\n## name\n" matches only that level-two heading, not a
        // longer codename that starts with the same text.
        const size_t at = mSource.find("\n## " + codename + "\n");
        // The search starts past "\n## " and stops at the next heading of any level. Joining the
        // two parts leaves one newline between the text before the section and that next heading.
        const size_t end = mSource.find("\n#", at + 4);
        return mSource.substr(0, at) + mSource.substr(end);
    }

    fs::path mDir;
    std::string mSource;
};

// The two outputs share a file name in separate directories, so the file name cannot make the
// bytes differ.
TEST_F(ManualTool, SameInputsGiveTheSameBytes) {
    fs::create_directories(mDir / "a");
    fs::create_directories(mDir / "b");
    const fs::path a = mDir / "a" / "QSDPX9_Manual.pdf", b = mDir / "b" / "QSDPX9_Manual.pdf";
    ASSERT_EQ(run(QSD_PX9_CONFIG, QSD_PX9_MANUAL_SOURCE, a).status, 0);
    ASSERT_EQ(run(QSD_PX9_CONFIG, QSD_PX9_MANUAL_SOURCE, b).status, 0);
    const std::string first = readFile(a);
    // rfind at position 0 succeeds only when the file starts with the PDF header.
    EXPECT_EQ(first.rfind("%PDF-", 0), 0u);
    EXPECT_TRUE(first == readFile(b)) << "two runs wrote different files";
    // No temporary file is left beside the manual.
    EXPECT_EQ(std::distance(fs::directory_iterator(mDir / "a"), fs::directory_iterator()), 1);
}

// Every case must fail with status 1 and exactly one stderr line starting "qsd-manual: ". That
// line must name the problem, and no output file may be left.
TEST_F(ManualTool, RefusesWithOneLineAndWritesNothing) {
    const fs::path output = mDir / "QSDPX9_Manual.pdf";
    const fs::path garbage = writeSource("garbage.plist", "this is not a property list");
    const fs::path missing = writeSource("missing.md", without("LoFiCrunch"));
    // Appends a second chapter heading "Parameters" after the whole source.
    const fs::path unknown = writeSource("unknown.md", mSource + "\n# Parameters\n");
    std::string extra = mSource;
    // The extra section goes just before the InputGain heading, among the parameter sections.
    extra.insert(extra.find("\n## InputGain\n"), "\n## LoFiSparkle\nAdds sparkle.\n");
    const fs::path stray = writeSource("stray.md", extra);
    struct Case {
        const char* what;
        fs::path config, source, output;
        std::string mentions;
    } cases[] = {
        {"a visible parameter without a section", QSD_PX9_CONFIG, missing, output, "no section \"## LoFiCrunch\""},
        {"a section for an unknown codename", QSD_PX9_CONFIG, stray, output, "LoFiSparkle, which is no parameter"},
        {"a second parameters chapter", QSD_PX9_CONFIG, unknown, output, "a second chapter \"Parameters\""},
        {"a configuration that is not a property list", garbage, QSD_PX9_MANUAL_SOURCE, output, "garbage.plist"},
        {"a configuration that does not exist", mDir / "none.plist", QSD_PX9_MANUAL_SOURCE, output, "none.plist"},
        {"a source that does not exist", QSD_PX9_CONFIG, mDir / "none.md", output, "none.md"},
        {"an output not named for the class prefix", QSD_PX9_CONFIG, QSD_PX9_MANUAL_SOURCE, mDir / "Manual.pdf",
         "is named QSDPX9_Manual.pdf"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.config, c.source, c.output);
        EXPECT_EQ(r.status, 1) << c.what;
        // Counting newlines checks for a single line of error text, not for several lines.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("qsd-manual: ", 0), 0u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(c.output)) << c.what;
    }
    // The missing-section message must also name the source file. The case table can check only
    // one text per case, so this is checked separately.
    EXPECT_NE(run(QSD_PX9_CONFIG, missing, output).err.find("missing.md"), std::string::npos);
}

}  // namespace
