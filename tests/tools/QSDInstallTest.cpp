// `cmake --install` into a temporary prefix, then the installed qsd-render and qsd-editor run as a
// user runs them, with a clean environment: they start, find the effects installed beside them,
// and render, or draw an editor. The project's libraries live in a private lib/qsd, and every
// installed binary finds what it links wherever the prefix is (the prefix is moved and used again).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QSDProcess.h"

namespace fs = std::filesystem;
using qsd::test::runProcess;

namespace {

// A clean environment, keeping only the sanitizers' settings of this run (their runtime is in the
// installed binaries of a sanitizer build).
std::vector<std::string> cleanly(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"/usr/bin/env", "-i"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) args.push_back(std::string(name) + "=" + value);
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

std::vector<fs::path> elfFilesUnder(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        if (qsd::test::readFile(entry.path())
                .rfind("\x7f"
                       "ELF",
                       0) == 0)
            files.push_back(entry.path());
    }
    return files;
}

// The installed qsd-render lists the six effects from its own prefix and renders through one, and
// the installed qsd-editor draws an editor; with allBinaries, every installed program and library
// is also checked to find every library it links.
void expectInstalledToolsWork(const fs::path& prefix, const fs::path& scratch, bool allBinaries) {
    SCOPED_TRACE(prefix.string());
    const std::string render = (prefix / "bin" / "qsd-render").string();
    const qsd::test::ProcessResult list = runProcess(cleanly({render, "--list"}));
    ASSERT_EQ(list.status, 0) << list.out << list.err;
    EXPECT_EQ(list.err, "");
    for (const char* bundle : {"Pexmoor", "Nuwelby", "Fennic", "Ambrinhall", "Orvathel", "Darvo"})
        EXPECT_NE(list.out.find((prefix / "lib/qsd/Components" / (std::string(bundle) + ".component")).string()),
                  std::string::npos)
            << bundle << "\n"
            << list.out;

    const fs::path out = scratch / "example.flac";
    fs::remove(out);
    const qsd::test::ProcessResult rendered =
        runProcess(cleanly({render, "PX9", "--example", out.string(), "--seconds", "0.25", "--quiet"}));
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.err, "");
    EXPECT_GT(fs::file_size(out), 1000u);

    // The installed qsd-editor finds the same effects and their view bundles, and draws one.
    const fs::path picture = scratch / "editor.png";
    fs::remove(picture);
    const qsd::test::ProcessResult drawn =
        runProcess(cleanly({(prefix / "bin" / "qsd-editor").string(), "Fennic", "--snapshot", picture.string()}));
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    EXPECT_GT(fs::file_size(picture), 1000u);

    if (!allBinaries) return;
    for (const fs::path& binary : elfFilesUnder(prefix)) {
        const qsd::test::ProcessResult ldd = runProcess(cleanly({"/usr/bin/ldd", binary.string()}));
        EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << binary << "\n" << ldd.out;
    }
}

}  // namespace

TEST(QSDInstall, InstalledRenderStartsAndFindsItsEffectsAnywhere) {
    qsd::test::TemporaryFolder folder;
    const fs::path prefix = folder.path / "prefix";
    const qsd::test::ProcessResult install =
        runProcess({QSD_CMAKE_COMMAND, "--install", QSD_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // The project's own libraries stay out of lib/, where generic names could meet another package's.
    std::vector<std::string> inLib;
    for (const auto& entry : fs::directory_iterator(prefix / "lib")) inLib.push_back(entry.path().filename());
    EXPECT_EQ(inLib, std::vector<std::string>{"qsd"});
    for (const char* library : {"libCoreFoundation.so", "libFoundation.so", "libAudioToolbox.so", "libAccelerate.so"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "lib/qsd" / library)) << library;

    expectInstalledToolsWork(prefix, folder.path, false);
    // Moved elsewhere, the installation still works: every path in it is relative.
    const fs::path moved = folder.path / "elsewhere" / "prefix";
    fs::create_directories(moved.parent_path());
    fs::rename(prefix, moved);
    expectInstalledToolsWork(moved, folder.path, true);
}
