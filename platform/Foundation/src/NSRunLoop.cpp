/*
 * A run loop per thread that runs queued blocks, timed work and input-source callbacks in passes,
 * and sleeps in poll between them. performBlock queues under blocksMutex and writes to a self-pipe
 * whose read end wait always polls; the rest of State has no lock. runPass runs, in order, blocks,
 * main-queue dispatch work, due scheduled entries, input sources and before-waiting observers.
 * runUntilDate, runModeBeforeDate and run combine passes with wait, which sleeps until the next
 * due date, a readable fd or a wake-up.
 */
#include <Foundation/NSRunLoop.h>

#include <Foundation/NSTimer.h>
#include <Foundation/QSDClock.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Modes are taken by name only: addTimerForMode and runModeBeforeDate ignore them, so every mode
// shares the same queues.
const NSRunLoopMode NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
const NSRunLoopMode NSRunLoopCommonModes = "kCFRunLoopCommonModes";
const CFRunLoopMode kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
const CFRunLoopMode kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

namespace {

// work is what runPass calls. Entries made by scheduleAt keep a null target, so cancelPerforms,
// which needs a non-null target, never removes them.
struct Scheduled {
    std::function<void()> work;
    // Delayed messages only: what cancelPerforms compares.
    Ref<NSObject> target;
    SEL selector;
    Ref<NSObject> object;
};

// An fd that wait polls, paired with the callback runPass calls.
struct Source {
    int fd;
    std::function<void()> ready;
};

}  // namespace

struct NSRunLoop::State {
    bool isMain = false;
    bool stopped = false;
    int wakeRead = -1, wakeWrite = -1;
    // One counter serves scheduled entries and observers, so a token is unique across both.
    // runPass also uses it to tell which entries were made during the pass.
    NSRunLoop::Token nextToken = 1;
    // Keyed by (due date, token): earliest first, equal dates in scheduling order.
    std::map<std::pair<NSTimeInterval, Token>, Scheduled> scheduled;
    std::vector<std::pair<Token, std::function<void()>>> observers;
    std::vector<Source> sources;
    std::mutex blocksMutex;
    std::vector<std::function<void()>> blocks;
};

namespace {

// mainOnce lets exactly one thread become the main loop, even if two threads ask at once.
std::once_flag mainOnce;
NSRunLoop* mainLoop = nullptr;
// Each thread's own loop, dropped when the thread ends. The main loop carries an extra retain, so
// it outlives its thread's slot.
thread_local Ref<NSRunLoop> threadLoop;

void wakeMain(void* loop) { static_cast<NSRunLoop*>(loop)->wakeUp(); }

}  // namespace

NSRunLoop::NSRunLoop() : _state(std::make_unique<State>()) {
    int fds[2];
    // The pipe is non-blocking, so wakeUp never stalls on a full pipe and wait can drain it to
    // empty. If pipe2 fails, both ends stay -1 and the loop wakes only on timeouts and sources.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        _state->wakeRead = fds[0];
        _state->wakeWrite = fds[1];
    }
}

NSRunLoop::~NSRunLoop() {
    if (_state->wakeRead >= 0) close(_state->wakeRead);
    if (_state->wakeWrite >= 0) close(_state->wakeWrite);
}

NSRunLoop* NSRunLoop::currentRunLoop() {
    if (!threadLoop) {
        // The first thread to ask for any run loop is the main thread.
        std::call_once(mainOnce, [] {
            threadLoop = Ref<NSRunLoop>::adopt(new NSRunLoop());
            threadLoop->_state->isMain = true;
            mainLoop = threadLoop.get();
            mainLoop->retain();  // the main run loop lives as long as the process
            QSDDispatchSetMainQueueWakeup(wakeMain, mainLoop);
        });
        // Every thread after the first gets an ordinary loop here, because call_once has already
        // run.
        if (!threadLoop) threadLoop = Ref<NSRunLoop>::adopt(new NSRunLoop());
    }
    return threadLoop.get();
}

NSRunLoop* NSRunLoop::mainRunLoop() {
    // If no loop exists yet, the thread asking for the main loop becomes the main thread.
    if (!mainLoop) currentRunLoop();
    return mainLoop;
}

void NSRunLoop::performBlock(std::function<void()> block) {
    {
        std::lock_guard lock(_state->blocksMutex);
        _state->blocks.push_back(std::move(block));
    }
    wakeUp();
}

void NSRunLoop::wakeUp() {
    if (_state->wakeWrite < 0) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(_state->wakeWrite, &byte, 1);  // a full pipe is awake already
}

NSRunLoop::Token NSRunLoop::scheduleAt(NSTimeInterval date, std::function<void()> work) {
    const Token token = _state->nextToken++;
    // Keys never collide, because each token is new even when two entries share a date.
    _state->scheduled.emplace(std::make_pair(date, token), Scheduled{std::move(work), nullptr, SEL{}, nullptr});
    return token;
}

void NSRunLoop::cancelScheduled(Token token) {
    // Linear scan, because the map is ordered by date rather than by token.
    std::erase_if(_state->scheduled, [token](const auto& entry) { return entry.first.second == token; });
}

void NSRunLoop::schedulePerform(NSTimeInterval date, NSObject* target, SEL selector, NSObject* object) {
    const Token token = _state->nextToken++;
    Scheduled entry{nullptr, target, selector, object};
    // The closure keeps target and object alive until the entry runs or is cancelled.
    entry.work = [target = Ref<NSObject>(target), selector, object = Ref<NSObject>(object)] {
        selector.imp(target.get(), object.get());
    };
    _state->scheduled.emplace(std::make_pair(date, token), std::move(entry));
}

void NSRunLoop::cancelPerforms(NSObject* target, const SEL* selector, NSObject* object) {
    // The removed entries are destroyed after the map is consistent again: releasing the last
    // reference to a target may run its teardown, which may cancel or schedule again.
    std::vector<Scheduled> removed;
    for (auto it = _state->scheduled.begin(); it != _state->scheduled.end();) {
        Scheduled& entry = it->second;
        // A null target matches nothing. With a selector, both selector and argument must be
        // equal, and object compares by pointer, so a null argument matches only entries scheduled
        // with null.
        const bool match = entry.target.get() == target && target &&
                           (!selector || (entry.selector == *selector && entry.object.get() == object));
        if (match) {
            removed.push_back(std::move(entry));
            it = _state->scheduled.erase(it);
        } else {
            ++it;
        }
    }
}

NSTimeInterval NSRunLoop::nextDueDate() const {
    return _state->scheduled.empty() ? std::numeric_limits<double>::infinity() : _state->scheduled.begin()->first.first;
}

NSRunLoop::Token NSRunLoop::addObserver(std::function<void()> beforeWaiting) {
    const Token token = _state->nextToken++;
    _state->observers.emplace_back(token, std::move(beforeWaiting));
    return token;
}

void NSRunLoop::removeObserver(Token token) {
    std::erase_if(_state->observers, [token](const auto& o) { return o.first == token; });
}

void NSRunLoop::addInputSource(int fd, std::function<void()> ready) {
    removeInputSource(fd);
    _state->sources.push_back(Source{fd, std::move(ready)});
}

void NSRunLoop::removeInputSource(int fd) {
    std::erase_if(_state->sources, [fd](const Source& s) { return s.fd == fd; });
}

// The mode is ignored; the timer arms itself on this loop.
void NSRunLoop::addTimerForMode(NSTimer* timer, const NSRunLoopMode&) { timer->scheduleOn(this); }

bool NSRunLoop::runPass() {
    bool ran = false;
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard lock(_state->blocksMutex);
        // Swapping under the lock takes exactly the blocks queued so far. Blocks posted while
        // these run wait for the next pass.
        blocks.swap(_state->blocks);
    }
    for (auto& block : blocks) {
        block();
        ran = true;
    }
    // Only the main loop drains the main dispatch queue here.
    if (_state->isMain && QSDDispatchDrainMainQueue(0) > 0) ran = true;

    // Only work due when the pass began runs now; what it schedules for "now" runs next pass.
    const NSTimeInterval now = QSDNow();
    const Token last = _state->nextToken;
    for (;;) {
        // Finds the first entry in date order that existed when the pass began (token below last).
        // The loop stops at the first such entry not yet due, and an entry added during the pass
        // for "now" waits.
        auto it = std::find_if(_state->scheduled.begin(), _state->scheduled.end(),
                               [&](const auto& e) { return e.first.second < last; });
        if (it == _state->scheduled.end() || it->first.first > now) break;
        // The entry is moved out and erased before it runs, so its work may schedule or cancel
        // freely. A repeating timer re-arms with a new token, which this pass no longer takes.
        Scheduled entry = std::move(it->second);
        _state->scheduled.erase(it);
        entry.work();
        ran = true;
    }

    // Each source's ready is called on every pass, whether or not poll saw its fd readable. The
    // copy lets callbacks add or remove sources.
    const std::vector<Source> sources = _state->sources;
    for (const Source& source : sources) source.ready();

    const auto observers = _state->observers;
    for (const auto& observer : observers) observer.second();
    // Only blocks, dispatch work and scheduled entries count as work done; sources and observers
    // do not.
    return ran;
}

void NSRunLoop::wait(NSTimeInterval until) {
    QSDClock& clock = QSDClock::current();
    std::vector<pollfd> fds;
    if (_state->wakeRead >= 0) fds.push_back({_state->wakeRead, POLLIN, 0});
    for (const Source& s : _state->sources) fds.push_back({s.fd, POLLIN, 0});
    // Nothing sleeps on a manual clock: the clock jumps to until, and an infinite until leaves
    // time unchanged.
    if (clock.isManual()) {
        // Events from outside (other threads, a display server) still count; time jumps.
        if (!fds.empty()) poll(fds.data(), fds.size(), 0);
        if (!std::isinf(until)) clock.advanceTo(until);
    } else {
        if (_state->isMain) {
            const dispatch_time_t due = QSDDispatchMainQueueNextDue();
            if (due != DISPATCH_TIME_FOREVER) {
                const dispatch_time_t nowNs = dispatch_time(DISPATCH_TIME_NOW, 0);
                // The dispatch due time is converted from nanoseconds to seconds and shortens the
                // wait when it comes first.
                const double delay = due > nowNs ? (double)(due - nowNs) * 1e-9 : 0.0;
                until = std::min(until, clock.now() + delay);
            }
        }
        const double delay = until - clock.now();
        // Rounds up to whole milliseconds so the wake is never early: 1.5 ms becomes 2 ms. A past
        // date gives 0, and an infinite one blocks with -1.
        const int timeout = std::isinf(delay) ? -1 : (int)std::clamp(std::ceil(delay * 1000.0), 0.0, 1e9);
        poll(fds.data(), fds.size(), timeout);
    }
    if (_state->wakeRead >= 0) {
        char buffer[64];
        // Drains every wake byte so the next wait sleeps again; the pipe is non-blocking, so read
        // stops once it is empty.
        while (read(_state->wakeRead, buffer, sizeof buffer) > 0) {}
    }
}

void NSRunLoop::runUntilDate(NSTimeInterval date) {
    for (;;) {
        runPass();
        // At least one pass runs even when date has already passed.
        if (QSDNow() >= date) break;
        bool pending;
        {
            std::lock_guard lock(_state->blocksMutex);
            pending = !_state->blocks.empty();
        }
        // Queued blocks skip the sleep, so they run on the next pass without delay.
        if (!pending) wait(std::min(nextDueDate(), date));
    }
}

bool NSRunLoop::runModeBeforeDate(const NSRunLoopMode&, NSTimeInterval date) {
    // Returns true as soon as one pass did work. Otherwise it waits once and reports whether the
    // second pass did any.
    if (runPass()) return true;
    wait(std::min(nextDueDate(), date));
    return runPass();
}

void NSRunLoop::run() {
    _state->stopped = false;
    while (!_state->stopped) runModeBeforeDate(NSDefaultRunLoopMode, std::numeric_limits<double>::infinity());
}

void NSRunLoop::stop() {
    // run reads the flag between passes, and wakeUp makes a sleeping wait return so the flag is
    // seen.
    _state->stopped = true;
    wakeUp();
}
