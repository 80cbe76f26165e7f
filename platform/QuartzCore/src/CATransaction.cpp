/*
 * Keeps a stack of transaction frames, each with animation settings and an optional completion
 * block. The settings calls work on the top frame and create an implicit frame when the stack is
 * empty; a main run loop observer then closes it through flush. begin pushes a frame that copies
 * the settings of the frame below it. Closing a frame either runs its completion at once or parks
 * it until transactionAnimationEnded has seen each of its surviving animations end.
 */
#include <QuartzCore/CATransaction.h>

#include <Foundation/NSRunLoop.h>

#include <memory>
#include <vector>

namespace {

struct Frame {
    bool implicit = false;
    bool disableActions = false;
    NSTimeInterval duration = 0.25;
    Ref<CAMediaTimingFunction> timing;
    std::function<void()> completion;
    // Held weakly, so a frame does not keep its animations alive.
    std::vector<Weak<CAAnimation>> animations;
};

// A completion block waiting for its transaction's animations.
struct PendingCompletion {
    // Held strongly, so each animation stays alive until it is reported ended.
    std::vector<Ref<CAAnimation>> animations;
    std::function<void()> block;
};

std::vector<Frame> frames;
std::vector<PendingCompletion> pending;
bool observerInstalled = false;

Frame& top() {
    if (frames.empty()) {
        // The implicit transaction: committed at the end of the run loop's pass.
        Frame frame;
        frame.implicit = true;
        frames.push_back(std::move(frame));
        if (!observerInstalled) {
            observerInstalled = true;
            NSRunLoop::mainRunLoop()->addObserver([] { CATransaction::flush(); });
        }
    }
    return frames.back();
}

void close() {
    // The frame is popped before its block runs, so a block that begins or commits transactions
    // works on the stack below.
    Frame frame = std::move(frames.back());
    frames.pop_back();
    if (!frame.completion) return;
    PendingCompletion waiting{{}, std::move(frame.completion)};
    // Animations that are already gone are dropped; if none remain, the block runs now.
    for (const auto& weak : frame.animations)
        if (Ref<CAAnimation> animation = weak.lock()) waiting.animations.push_back(animation);
    if (waiting.animations.empty())
        waiting.block();
    else
        pending.push_back(std::move(waiting));
}

}  // namespace

namespace qsd::quartz {
// Called by the animation machinery whenever an animation ends or is removed: runs the
// completion blocks that no longer wait for anything.
void transactionAnimationEnded(CAAnimation* animation) {
    std::vector<std::function<void()>> ready;
    for (auto it = pending.begin(); it != pending.end();) {
        // A completion waiting on A and B waits on B alone once A ends, and runs when B ends.
        std::erase_if(it->animations, [&](const Ref<CAAnimation>& a) { return a.get() == animation; });
        if (it->animations.empty()) {
            ready.push_back(std::move(it->block));
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    // The blocks run after the loop, so a block that changes pending cannot invalidate the
    // iterator.
    for (auto& block : ready) block();
}
}  // namespace qsd::quartz

void CATransaction::begin() {
    Frame frame;
    // A nested frame, including one opened over the implicit frame, inherits its settings; its
    // completion and animations start empty.
    if (!frames.empty()) {
        frame.disableActions = frames.back().disableActions;
        frame.duration = frames.back().duration;
        frame.timing = frames.back().timing;
    }
    frames.push_back(std::move(frame));
}

void CATransaction::commit() {
    // With only the implicit frame open, or none, commit does nothing; the implicit frame closes
    // only in flush.
    if (frames.empty() || frames.back().implicit) return;
    close();
}

void CATransaction::flush() {
    // Only the implicit transaction closes here; explicit ones still open stay open.
    if (frames.size() == 1 && frames.back().implicit) close();
}

bool CATransaction::disableActions() { return top().disableActions; }
void CATransaction::setDisableActions(bool disable) { top().disableActions = disable; }
NSTimeInterval CATransaction::animationDuration() { return top().duration; }
void CATransaction::setAnimationDuration(NSTimeInterval duration) { top().duration = duration; }
CAMediaTimingFunction* CATransaction::animationTimingFunction() { return top().timing.get(); }
void CATransaction::setAnimationTimingFunction(CAMediaTimingFunction* function) { top().timing = function; }
void CATransaction::setCompletionBlock(std::function<void()> block) { top().completion = std::move(block); }
void CATransaction::animationAdded(CAAnimation* animation) { top().animations.push_back(animation); }
