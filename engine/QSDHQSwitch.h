// The HQ switch of the engine: owns the processor instances (the one at the host rate and, in the
// HQ build, the one oversampled by the HQ factor), builds and frees them, and swaps the active one
// at exactly zero gain behind a fade of its switch ramp, so a change of HQ mode never clicks and
// never blocks the render thread. The engine owns the render bridge around it (buffers, converters,
// dry path, claims) and tells the switch about it through `Owner`.
//
// Threads: init and tearDown on a host thread; request on the render thread (the per-block
// parameter push) or on a host thread (the HQ forward of SetParameter); beginBlock on the render
// thread; reset on a host thread with the render thread held off by the engine, or on the render
// thread; the build and deletion blocks on the global dispatch queue; the queries on any thread.
//
// Concurrency protocol (no lock; the flags and instance slots are atomics, published with release
// and read with acquire):
//  - mSwitchPending is the ticket of one switch. A request takes it by compare-and-swap, so of the
//    render thread's push and a host thread's forward only one starts a switch; a request arriving
//    while it is taken is dropped (the next per-block push takes the stored value up). Only the
//    deletion block (or a build that gave up, or work that could not be queued) gives it back.
//  - A build that gives up (no memory, or no thread to build on) puts mHQRequested back to the
//    active mode and notes the mode in mFailedMode before giving the ticket back. Requests for
//    that mode are then ignored until one asks for the active mode again (a toggle), so the
//    per-block push does not retry a failing build every block.
//  - mHQRequested is written only by the holder of the ticket, before anything else of the switch.
//  - mUpcomingReady is set by the preparing block after the new instance is built (or found built),
//    its memory touched and stored in its slot, and cleared by the swap; so whoever sees it set sees
//    the instance with every page present.
//  - The swap (render thread, or a host thread holding the engine's claim, or reset) writes
//    mHQActive and then mActiveDSP, and only then queues the deletion of the replaced instance,
//    which empties its slot before giving the ticket back: no reader of mActiveDSP can still hold
//    an instance that is freed.
//  - The ramp belongs to the render thread. A host thread never touches it while rendering: it
//    posts a fade in mFadeRequest (one atomic word), which the render thread takes up whole at the
//    start of its next block. An idle swap happens only under the engine's host claim, which keeps
//    every render call out until it is released.
//  - tearDown waits on the dispatch group for every queued build or deletion block of this switch
//    before it frees anything.
//  - mUntouched[mode] (the zeroed arrays of that mode's instance, and of the engine's oversampling
//    bridge, that nothing has used yet) belongs to whoever builds, prepares or frees that mode's
//    instance: init, then the holder of the ticket. The render thread never touches a page first:
//    the instance that plays at init is touched by init, and every other one by the block (or the
//    idle swap) that prepares it, before it is marked ready.
#pragma once
#include <AudioUnit/AudioUnit.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <memory>

#include "QSDAbstractDSP.h"
#include "QSDEasingFloat.h"
#include "QSDZeroedMemory.h"

class QSDHQSwitch {
public:
    // What the switch needs of the engine around it.
    class Owner {
    public:
        // A render call ran since init or the last reset (swaps then fade instead of happening at once).
        virtual bool isRendering() const = 0;
        // Keeps render calls out of the engine; false when one is running.
        virtual bool claimForHost() = 0;
        virtual void releaseHost() = 0;
        // Called by the swap just before the instance of the given mode becomes active.
        virtual void willActivate(bool hq) = 0;
        // The latency the host should see changed: after a background build (swapped false) on the
        // queue, and after every swap (swapped true) on the thread that swapped.
        virtual void latencyChanged(bool swapped) = 0;

    protected:
        ~Owner() = default;
    };

    struct Sizes {
        UInt32 maxFrames = 0;  // host-rate block
        double sampleRate = 0;
        UInt32 inChannels = 0;
        UInt32 outChannels = 0;
        UInt32 factor = 1;  // the HQ oversampling factor
    };

    QSDHQSwitch(Owner& owner, QSDAbstractDSP* (*makeProcessor)());
    ~QSDHQSwitch();
    QSDHQSwitch(const QSDHQSwitch&) = delete;
    QSDHQSwitch& operator=(const QSDHQSwitch&) = delete;

    // Host thread: builds the host-rate instance and, with hq, the oversampled one and the switch
    // ramp, so the first switch needs no build. The instance of the start mode (HQ only with hq)
    // plays at once and has its memory touched here; the other stays untouched until a switch to it
    // is asked for, when `hqBridge` (the engine's oversampling arrays) is touched with the HQ one.
    // Throws std::bad_alloc (nothing then stays built).
    void init(const Sizes& sizes, bool hq, bool startHQ = false, QSDZeroedMemory hqBridge = {});
    // Waits for queued blocks, then frees both instances and the ramp.
    void tearDown();
    // Waits until no build or deletion block of this switch is queued or running.
    void waitForQueuedBlocks();

    QSDAbstractDSP* active() const { return mActiveDSP.load(std::memory_order_acquire); }
    bool hqActive() const { return mHQActive.load(std::memory_order_acquire); }
    bool switchPending() const { return mSwitchPending.load(std::memory_order_acquire); }
    // The mode latency queries answer: the requested one once its instance is ready, else the active one.
    bool latencyModeIsHQ() const;
    // Latency of the last instance built for a mode, in samples at that instance's own rate.
    UInt32 latency(bool hq) const { return mLatency[hq].load(std::memory_order_relaxed); }
    UInt32 maxLatency(bool hq) const { return mMaxLatency[hq].load(std::memory_order_relaxed); }

    // Asks for a mode (HQ build only). On the render thread it never swaps inside the push: the
    // swap waits for beginBlock.
    void request(bool wantHQ, bool onRenderThread) {
        // The mode asked last, with no failed build to forget: nothing to do. Every per-block push
        // asks, nearly always so; a request the ticket dropped left a different mode asked, so the
        // next push still gets through.
        if (wantHQ == mHQRequested.load(std::memory_order_acquire) &&
            mFailedMode.load(std::memory_order_relaxed) == kNoMode)
            return;
        requestChange(wantHQ, onRenderThread);
    }
    // Render thread, after the parameter push: takes up a fade posted by a host thread, swaps when
    // the new instance is ready and the ramp is at exactly 0, and advances the ramp by `frames`.
    // Answers the gains the engine multiplies input and output by, or null while at rest at 1.
    const float* beginBlock(UInt32 frames) {
        // At rest at 1 with no fade posted and no switch under way (nearly every block): no gains.
        if (mFadeRequest.load(std::memory_order_acquire) == kNoFade &&
            !mSwitchPending.load(std::memory_order_acquire)) {
            if (mRampSettled) return nullptr;
            if (mRamp && mRamp->isAtRest(1.0)) {
                mRamp->vRamp(frames);
                mRampSettled = frames > 0;
                return nullptr;
            }
        }
        return beginChangingBlock(frames);
    }
    // The engine's reset: a switch whose instance is ready completes at once, without a fade.
    void reset();

private:
    enum FadeRequest : int { kNoFade = -1, kFadeOut = 0, kFadeIn = 1 };
    static constexpr int kNoMode = -1;

    std::atomic<QSDAbstractDSP*>& slot(bool hq) { return hq ? mHQDSP : mNormalDSP; }
    void requestChange(bool wantHQ, bool onRenderThread);
    const float* beginChangingBlock(UInt32 frames);
    // playsAtOnce: the instance is touched as soon as it is built.
    QSDAbstractDSP* build(bool hq, bool playsAtOnce);
    // Builds the instance of `hq` unless it stands built, and touches its memory; throws std::bad_alloc.
    void prepare(bool hq);
    void queuePrepare();
    // Ends a switch to `hq` that cannot happen; with fadeIn the render thread fades back in.
    void giveUp(bool hq, bool fadeIn);
    void swap(bool running, bool fadeIn);
    void queueDeletion();
    void destroy(bool hq);

    Owner& mOwner;
    QSDAbstractDSP* (*const mMakeProcessor)();
    Sizes mSizes;
    bool mHQ = false;

    std::atomic<QSDAbstractDSP*> mNormalDSP{nullptr};
    std::atomic<QSDAbstractDSP*> mHQDSP{nullptr};
    std::atomic<QSDAbstractDSP*> mActiveDSP{nullptr};
    std::atomic<UInt32> mLatency[2] = {0, 0};     // [hq]
    std::atomic<UInt32> mMaxLatency[2] = {0, 0};  // [hq]
    QSDZeroedMemory mUntouched[2];                // [hq], see the protocol above

    std::atomic<bool> mSwitchPending{false};
    std::atomic<bool> mUpcomingReady{false};
    std::atomic<bool> mHQActive{false};
    std::atomic<bool> mHQRequested{false};
    std::atomic<int> mFadeRequest{kNoFade};
    std::atomic<int> mFailedMode{kNoMode};  // the mode whose last build failed (0 or 1)
    bool mImmediateSwap = false;            // render thread only: swap at the next block start, no fade
    // The ramp rests at 1 and a block has been made at rest (so no slope is left): until the ramp
    // moves again, every block's vRamp would change nothing. Worked out by every block that makes
    // the ramp's values, cleared wherever else the ramp is moved; owned as the ramp is.
    bool mRampSettled = false;

    std::unique_ptr<QSDEasingFloat<float>> mRamp;  // render thread only (see the protocol above)
    dispatch_group_t mGroup = nullptr;
};
