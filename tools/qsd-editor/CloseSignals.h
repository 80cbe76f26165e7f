// Ctrl-C, a TERM signal or a hang-up close the editor as its window's close button does: the
// signal only writes a byte into a pipe, which the main run loop watches, and the close runs there
// in the ordinary way (tear-down, state saved, effect disposed). A second signal while the first
// is being served is the same request.
//
// Threads: install and the callback on the main thread; the handler is async-signal-safe.
#pragma once
#include <functional>

namespace qsd::editortool {

class CloseSignals {
public:
    // Catches SIGINT, SIGTERM and SIGHUP until destroyed; `requested` runs on the main run loop.
    explicit CloseSignals(std::function<void()> requested);
    ~CloseSignals();  // the default handlers again, the pipe closed
    // Holds the close signals back (pending, not lost) until a CloseSignals is made: a signal sent as
    // soon as the window shows must close it, not kill the program before its handler is in place.
    // Call on the main thread before any other thread starts.
    static void holdUntilCaught();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

private:
    int mPipe[2] = {-1, -1};
};

}  // namespace qsd::editortool
