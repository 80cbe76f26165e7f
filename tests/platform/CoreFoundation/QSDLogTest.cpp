// NSLog: formatting, line shape, capture through the sink.
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

void capture(const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

}  // namespace

TEST(QSDLog, LinesCarryTimeProcessAndMessage) {
    std::vector<std::string> lines;
    QSDSetLogSink(capture, &lines);
    CFOwned<CFStringRef> error = cfString("disk full");
    NSLog(CFSTR("write err: %@"), error.get());
    NSLog(CFSTR("%s:%d: %s result %d %08X %4.4s\n"), "QSDHostView.mm", 88, "AudioUnitSetParameter", -10878, -10878, "\xFF\xFF\xD5\x82");
    NSLog(CFSTR("Could not create file, err: %@"), nullptr);
    QSDSetLogSink(nullptr, nullptr);
    NSLog(CFSTR("after the sink is removed (goes to stderr)"));

    ASSERT_EQ(lines.size(), 3u);
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^\[\]]+\[\d+:\d+\] (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
    EXPECT_EQ(m[1].str(), "write err: disk full");
    ASSERT_TRUE(std::regex_match(lines[1], m, shape)) << lines[1];
    // One line each: the trailing newline of the format is not doubled; invalid bytes are replaced.
    EXPECT_EQ(m[1].str(), "QSDHostView.mm:88: AudioUnitSetParameter result -10878 FFFFD582 \xEF\xBF\xBD\xEF\xBF\xBD\xD5\x82");
    EXPECT_EQ(lines[1].find('\n'), std::string::npos);
    EXPECT_NE(lines[2].find("Could not create file, err: (null)"), std::string::npos);
}
