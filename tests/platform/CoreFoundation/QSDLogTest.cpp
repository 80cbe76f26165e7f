// NSLog: formatting, line shape, capture through the sink.
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// The context is the vector handed to QSDSetLogSink, so that vector must stay alive until the sink
// is reset below.
void capture(const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

// The message of a line shaped "YYYY-MM-DD hh:mm:ss.mmm name[pid:tid] message"; "<bad line>" otherwise.
std::string messageOf(const std::string& line) {
    // Each 'd' must be a digit and every other character must match exactly, so the timestamp's
    // shape is checked but not its value.
    const std::string digits = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() < digits.size()) return "<bad line>";
    for (size_t i = 0; i < digits.size(); ++i) {
        const bool ok =
            digits[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == digits[i];
        if (!ok) return "<bad line>";
    }
    // After the timestamp comes a non-empty name (open == digits.size() would mean none), then
    // brackets holding only digits around one colon. For a tail of "app[12:34] hi" the result is
    // "hi".
    const size_t open = line.find('[', digits.size());
    const size_t colon = line.find(':', open);
    const size_t close = line.find("] ", colon);
    if (open == std::string::npos || open == digits.size() || colon == std::string::npos || close == std::string::npos)
        return "<bad line>";
    for (size_t i = open + 1; i < close; ++i)
        if (i != colon && !std::isdigit(static_cast<unsigned char>(line[i]))) return "<bad line>";
    return line.substr(close + 2);
}

}  // namespace

TEST(QSDLog, LinesCarryTimeProcessAndMessage) {
    std::vector<std::string> lines;
    QSDSetLogSink(capture, &lines);
    CFOwned<CFStringRef> error = cfString("disk full");
    NSLog(CFSTR("write err: %@"), error.get());
    // The %08X of -10878 prints as FFFFD582. In the expected text, each of the first two bytes for
    // %4.4s becomes a replacement sequence, while the last two are kept.
    NSLog(CFSTR("%s:%d: %s result %d %08X %4.4s\n"), "QSDHostView.mm", 88, "AudioUnitSetParameter", -10878, -10878,
          "\xFF\xFF\xD5\x82");
    // A null %@ argument prints as "(null)".
    NSLog(CFSTR("Could not create file, err: %@"), nullptr);
    QSDSetLogSink(nullptr, nullptr);
    NSLog(CFSTR("after the sink is removed (goes to stderr)"));

    // Only three lines arrive, because the line logged after the sink was removed never reached
    // the vector.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(messageOf(lines[0]), "write err: disk full");
    // One line each: the trailing newline of the format is not doubled; invalid bytes are replaced.
    EXPECT_EQ(messageOf(lines[1]),
              "QSDHostView.mm:88: AudioUnitSetParameter result -10878 FFFFD582 \xEF\xBF\xBD\xEF\xBF\xBD\xD5\x82");
    EXPECT_EQ(lines[1].find('\n'), std::string::npos);
    EXPECT_EQ(messageOf(lines[2]), "Could not create file, err: (null)");
}
