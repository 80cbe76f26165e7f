// A private X server for the tests that drive real X11 windows (label x11): Xvfb on a display it
// picks itself, stopped when the test ends however it ends.
#pragma once
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(QSD_SANITIZED) && !defined(QSD_TSAN)
// Full stacks for the leak checker: Cairo is built without frame pointers, and the suppression of
// its X11 shared-memory cache names our caller, which only a full unwind reaches.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace qsd::test {

// Starts Xvfb on a display it picks itself (-displayfd) and stops it at the end. `screen` is the
// screen's width x height x depth.
class XvfbServer {
public:
    explicit XvfbServer(const char* screen = "640x480x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        _pid = fork();
        if (_pid == 0) {
            // The server dies with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (_pid < 0) {
            _pid = 0;
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~XvfbServer() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    std::string name;

private:
    pid_t _pid = 0;
};

}  // namespace qsd::test
