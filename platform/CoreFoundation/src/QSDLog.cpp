// NSLog: one timestamped line per message on stderr, or to the sink a test installed.
#include "CFRuntime.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Sink and context are read and written only under the mutex, so a sink always gets its matching
// context.
struct LogState {
    std::mutex mutex;
    QSDLogSink sink = nullptr;
    void* context = nullptr;
};

LogState& state() {
    static auto* s = new LogState;  // never destroyed: messages may be logged during static destruction
    return *s;
}

std::string prefix() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    char text[256];
    // Milliseconds come from tv_nsec, e.g. 123456789 ns prints "123"; snprintf truncates the
    // prefix to 255 characters.
    std::snprintf(text, sizeof text, "%s.%03ld %s[%ld:%ld] ", stamp, now.tv_nsec / 1000000L,
                  program_invocation_short_name, static_cast<long>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    return text;
}

}  // namespace

extern "C" {

void NSLogv(CFStringRef format, va_list args) {
    va_list copy;
    // Formatting consumes a copy, leaving the caller's va_list as it was.
    va_copy(copy, args);
    std::string message = qsdcf::formatString(qsdcf::stringText(format), &copy);
    va_end(copy);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    const std::string line = prefix() + message;
    LogState& s = state();
    // Held through the write, so lines from different threads never interleave.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.sink) {
        // The sink receives the line without a trailing newline.
        s.sink(line.c_str(), s.context);
    } else {
        const std::string out = line + "\n";
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    }
}

void NSLog(CFStringRef format, ...) {
    va_list args;
    va_start(args, format);
    NSLogv(format, args);
    va_end(args);
}

void QSDSetLogSink(QSDLogSink sink, void* context) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = sink;
    s.context = context;
}

}  // extern "C"
