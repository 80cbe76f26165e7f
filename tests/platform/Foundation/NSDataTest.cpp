// Reading a file into NSData: what a resource's place may hold instead of a regular file (a folder,
// a link to a device, a FIFO, a file larger than any resource) answers at once with no data and a
// reason, and property lists read through it fail the same way.
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CoreFoundation/CFPropertyList.h>
#include <filesystem>
#include <fstream>

#include "QSDProcess.h"

namespace {

using qsd::test::TemporaryFolder;

TEST(NSData, ReadsARegularFileWhole) {
    TemporaryFolder folder;
    const std::string bytes("config\0with a zero", 18);
    std::ofstream(folder / "file", std::ios::binary) << bytes;
    std::ofstream(folder / "empty", std::ios::binary);
    std::string error = "left over";
    Ref<NSData> data = NSData::dataWithContentsOfFile(folder / "file", &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string((const char*)data->bytes(), data->length()), bytes);
    EXPECT_EQ(error, "");
    Ref<NSData> empty = NSData::dataWithContentsOfFile(folder / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);
}

TEST(NSData, WhatIsNotARegularFileOfResourceSizeGivesNoDataAndAReason) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "folder");
    std::filesystem::create_symlink("/dev/zero", folder / "zeros");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);  // no writer: opening it to read would wait
    { std::ofstream huge(folder / "huge", std::ios::binary); }
    std::filesystem::resize_file(folder / "huge", kQSDCFMaxFileSize + 1);  // sparse: nothing is written
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing", "couldn\u2019t be opened"},
        {"folder", "not a regular file"},
        {"zeros", "not a regular file"},
        {"fifo", "not a regular file"},
        {"huge", "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(NSData::dataWithContentsOfFile(folder / c.name, &error));
        EXPECT_NE(error.find(folder / c.name), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        EXPECT_FALSE(NSData::dataWithContentsOfFile(folder / c.name));  // no error wanted: none written
        EXPECT_FALSE(NSDictionary::dictionaryWithContentsOfFile(folder / c.name));
    }
}

}  // namespace
