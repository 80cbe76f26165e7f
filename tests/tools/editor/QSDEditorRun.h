// Runs the built qsd-editor as a user would, on the effects of the build only, with a private home
// folder (the interface flag's file) and no display: everything drawn headless.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "QSDProcess.h"

namespace qsd::test {

// A command line qsd-editor refuses: its exit status and a part of its one message line.
struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string message;
};

class EditorRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) mHome = home;
        setenv("HOME", (mDir.path / "home").c_str(), 1);
        std::filesystem::create_directories(mDir.path / "home");
        setenv("QSD_COMPONENTS_PATH", QSD_COMPONENTS_DIR, 1);
        if (const char* display = std::getenv("DISPLAY")) mDisplay = display;
        unsetenv("DISPLAY");
        quietSuppressionReports();
    }
    void TearDown() override {
        setenv("HOME", mHome.c_str(), 1);
        if (!mDisplay.empty()) setenv("DISPLAY", mDisplay.c_str(), 1);
    }

    ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), QSD_EDITOR_EXE);
        return runProcess(args);
    }
    // Runs a refusal: one "qsd-editor: " line with the message, and the status.
    void expectRefusal(const Refusal& c) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind("qsd-editor: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    std::string path(const std::string& name) const { return mDir / name; }
    std::string settingsFile() const { return mDir / "home/Music/.QLDS/Interface.interface"; }

    TemporaryFolder mDir;
    std::string mHome, mDisplay;
};

}  // namespace qsd::test
