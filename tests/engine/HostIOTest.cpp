// The per-user interface flag: first run, keeping other entries, damaged files, atomic replacement.
#include <gtest/gtest.h>

#include <QSDHostIO.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace {

// Each test runs with HOME pointed at a fresh temporary directory, so QSDHostIO reads and writes
// only there; TearDown puts the old HOME back and deletes the directory.
class HostIO : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/qsd-hostio-XXXXXX";
        mHome = mkdtemp(pattern);
        // If HOME was unset, mOldHome stays empty and TearDown sets HOME to an empty string.
        if (const char* old = std::getenv("HOME")) mOldHome = old;
        setenv("HOME", mHome.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", mOldHome.c_str(), 1);
        std::filesystem::remove_all(mHome);
    }
    // The same path the write and read helpers below use.
    std::string file() const { return mHome + "/Music/.QLDS/Interface.interface"; }
    void write(const std::string& content) {
        std::filesystem::create_directories(mHome + "/Music/.QLDS");
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before QSDHostIO opens it.
        std::ofstream(file()) << content;
    }
    std::string read() const {
        std::ifstream in(file());
        // A missing file gives an empty string, since the failed stream's iterator equals the end
        // iterator.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string mHome, mOldHome;
};

// The first load creates only the folder; the file appears on the first write, and a new instance
// then reads the flag back.
TEST_F(HostIO, FirstRunCreatesTheFolderAndReadsLight) {
    QSDHostIO io;
    io.loadInterfaceSettings();
    EXPECT_EQ(io.ui().mDark, 0);
    EXPECT_TRUE(std::filesystem::is_directory(mHome + "/Music/.QLDS"));
    EXPECT_FALSE(std::filesystem::exists(file()));
    io.updateWithDarkness(1);
    QSDHostIO again;
    again.loadInterfaceSettings();
    EXPECT_EQ(again.ui().mDark, 1);
    EXPECT_NE(read().find("interfaceDark"), std::string::npos);
}

TEST_F(HostIO, ToggleKeepsTheFilesOtherEntries) {
    // windowScale stands for an entry QSDHostIO does not own; it must survive the toggle.
    write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>windowScale</key><real>1.5</real><key>interfaceDark</key><true/></dict></plist>)");
    QSDHostIO io;
    io.loadInterfaceSettings();
    EXPECT_EQ(io.ui().mDark, 1);
    io.updateWithDarkness(0);
    const std::string content = read();
    EXPECT_NE(content.find("windowScale"), std::string::npos);
    EXPECT_NE(content.find("<false/>"), std::string::npos);
    // Written through a temporary file and a rename: nothing is left beside it.
    int files = 0;
    // A bool adds as 0 or 1, so this counts regular files; only the settings file may remain.
    for (auto& entry : std::filesystem::directory_iterator(mHome + "/Music/.QLDS")) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(HostIO, DamagedOrForeignFilesReadAsLightAndAreReplaced) {
    // Covers bytes that are not a plist, a plist whose root is an array instead of a dict, and an
    // empty file.
    for (const char* content : {"\x01\x02 not a plist", "<plist><array><true/></array></plist>", ""}) {
        write(content);
        QSDHostIO io;
        io.loadInterfaceSettings();
        EXPECT_EQ(io.ui().mDark, 0) << content;
        io.updateWithDarkness(1);
        QSDHostIO again;
        again.loadInterfaceSettings();
        EXPECT_EQ(again.ui().mDark, 1) << content;
    }
}

TEST_F(HostIO, SpecialFilesAtTheSettingsPathReadAsLightWithoutBlocking) {
    // A FIFO with no writer would block a plain open forever; /dev/zero would never end.
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        {"link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(mHome + "/Music/.QLDS");
        c.make(file());
        QSDHostIO io;
        io.loadInterfaceSettings();
        EXPECT_EQ(io.ui().mDark, 0);
        // remove_all also deletes the folder case and removes the link itself, not /dev/zero.
        std::filesystem::remove_all(file());
    }
}

TEST_F(HostIO, UnwritableFolderKeepsTheFlagInMemory) {
    // A file where the folder should be: the folder cannot be made and the write fails, logged only.
    std::filesystem::create_directories(mHome + "/Music");
    // A regular file named .QLDS keeps create_directories from making the folder.
    std::ofstream(mHome + "/Music/.QLDS") << "in the way";
    QSDHostIO io;
    io.loadInterfaceSettings();
    io.updateWithDarkness(1);
    EXPECT_EQ(io.ui().mDark, 1);
}

}  // namespace
