/*
 * Turns SIGINT, SIGTERM and SIGHUP into a callback on the main run loop through a pipe. noteSignal
 * writes a byte to the write end held in gWriteEnd, and the run loop's input source drains the
 * read end and calls the callback. holdUntilCaught blocks the signals early, and the constructor
 * unblocks them only after installing the handler.
 */
#include "CloseSignals.h"

#include <Foundation/NSRunLoop.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace qsd::editortool {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gWriteEnd = -1;

void noteSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (gWriteEnd >= 0) (void)!write(gWriteEnd, &byte, 1);  // a full pipe already holds a request
    errno = saved;
}

sigset_t closeSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

void CloseSignals::holdUntilCaught() {
    const sigset_t set = closeSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

CloseSignals::CloseSignals(std::function<void()> requested) {
    // The non-blocking ends keep the handler from stalling on a full pipe and let the drain loop
    // stop when the pipe is empty. If the pipe cannot be made, no handler is installed and the
    // signal mask is left as it is.
    if (pipe2(mPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        mPipe[0] = mPipe[1] = -1;
        return;
    }
    gWriteEnd = mPipe[1];
    const int readEnd = mPipe[0];
    NSRunLoop::mainRunLoop()->addInputSource(readEnd, [readEnd, requested] {
        char bytes[64];
        bool any = false;
        while (read(readEnd, bytes, sizeof bytes) > 0) any = true;
        if (any) requested();
    });
    struct sigaction action {};
    action.sa_handler = &noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
    // A signal held back since start-up is delivered now, to the handler.
    const sigset_t set = closeSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

CloseSignals::~CloseSignals() {
    for (int s : kSignals) signal(s, SIG_DFL);
    gWriteEnd = -1;
    if (mPipe[0] < 0) return;
    NSRunLoop::mainRunLoop()->removeInputSource(mPipe[0]);
    close(mPipe[0]);
    close(mPipe[1]);
}

}  // namespace qsd::editortool
