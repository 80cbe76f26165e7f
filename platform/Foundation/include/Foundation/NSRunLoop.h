// The run loop: where delayed messages, timers, display-link frames, blocks queued from other
// threads, the dispatch main queue and window events are served, one at a time, on one thread.
//
// Each pass runs, in this order: blocks performed from other threads, the dispatch main queue's
// due blocks, every timer and delayed message due by now (earliest first; equal times in the
// order they were scheduled), ready input sources (a window's X11 connection), then the observers
// that run before the loop waits (the layer transaction commit, window redisplay).
//
// Waiting follows the clock (QSDClock.h): with the system clock the loop sleeps in poll() until
// the next due time, an input source or a wake-up; with a manual clock it moves the clock straight
// to the next due time, so `runUntilDate(now + 10)` plays ten seconds of editor life at once.
//
// Modes: one mode only. NSDefaultRunLoopMode and NSRunLoopCommonModes name it.
//
// Threads: a run loop belongs to the thread that first asked for it (currentRunLoop); the main run
// loop belongs to the first thread that asks for either. performBlock and wakeUp may be called
// from any thread; everything else on the run loop's own thread.
#pragma once
#include <Foundation/NSObject.h>

#include <memory>
#include <string>

typedef std::string NSRunLoopMode;
extern const NSRunLoopMode NSDefaultRunLoopMode;
extern const NSRunLoopMode NSRunLoopCommonModes;

class NSTimer;

class NSRunLoop final : public NSObject {
public:
    static NSRunLoop* mainRunLoop();
    static NSRunLoop* currentRunLoop();

    // Runs passes until the clock reaches `date` (the platform's runUntilDate:).
    void runUntilDate(NSTimeInterval date);
    // One pass, waiting first (at most until `date`) when nothing is ready. Answers whether
    // anything ran (runMode:beforeDate:).
    bool runModeBeforeDate(const NSRunLoopMode& mode, NSTimeInterval date);
    // Runs passes until stop() is called (a viewer's main loop).
    void run();
    void stop();

    void addTimerForMode(NSTimer* timer, const NSRunLoopMode& mode);

    // Queues a block for the next pass (any thread; wakes the loop).
    void performBlock(std::function<void()> block);
    void wakeUp();

    // Timed work: a handle that can cancel it. Delayed messages and timers are built on these.
    using Token = uint64_t;
    Token scheduleAt(NSTimeInterval date, std::function<void()> work);
    void cancelScheduled(Token token);
    // Delayed messages (NSObject's perform family).
    void schedulePerform(NSTimeInterval date, NSObject* target, SEL selector, NSObject* object);
    void cancelPerforms(NSObject* target, const SEL* selector, NSObject* object);
    // The earliest due time of timed work (infinity when none).
    NSTimeInterval nextDueDate() const;

    // Called once at the end of every pass, before waiting (layer commits, window display).
    Token addObserver(std::function<void()> beforeWaiting);
    void removeObserver(Token token);

    // A readable file descriptor served in each pass (an X11 connection). `ready` runs on this
    // loop's thread whenever the descriptor polls readable, and also once per pass so buffered
    // events are never left behind.
    void addInputSource(int fd, std::function<void()> ready);
    void removeInputSource(int fd);

    ~NSRunLoop() override;

private:
    struct State;
    NSRunLoop();
    bool runPass();
    void wait(NSTimeInterval until);
    std::unique_ptr<State> _state;
};

// The plain-C face of the same run loop, used by the host-side listener API.
typedef NSRunLoop* CFRunLoopRef;
typedef const char* CFRunLoopMode;
extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;
inline CFRunLoopRef CFRunLoopGetCurrent() { return NSRunLoop::currentRunLoop(); }
inline CFRunLoopRef CFRunLoopGetMain() { return NSRunLoop::mainRunLoop(); }
inline void CFRunLoopPerformBlock(CFRunLoopRef loop, CFRunLoopMode, std::function<void()> block) {
    loop->performBlock(std::move(block));
}
inline void CFRunLoopWakeUp(CFRunLoopRef loop) { loop->wakeUp(); }
