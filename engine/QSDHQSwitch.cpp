#include "QSDHQSwitch.h"

#include <new>

#include <QSDRealtimeAllowance.h>

namespace {
constexpr double kFadeMs = 50;
constexpr double kMinFadeFraction = 0.25;  // every fade covers the whole range: the full 50 ms
}  // namespace

QSDHQSwitch::QSDHQSwitch(Owner& owner, QSDAbstractDSP* (*makeProcessor)())
    : mOwner(owner), mMakeProcessor(makeProcessor) {}

QSDHQSwitch::~QSDHQSwitch() {
    tearDown();
    if (mGroup) dispatch_release(mGroup);
}

QSDAbstractDSP* QSDHQSwitch::build(bool hq, bool playsAtOnce) {
    const UInt32 f = hq ? mSizes.factor : 1;
    QSDZeroedMemory memory;
    std::unique_ptr<QSDAbstractDSP> dsp;
    {
        // Every zeroed array the instance allocates, in whichever of its stages, is listed, so it can
        // be touched before the instance plays. A build that throws frees its arrays after this
        // scope: its list is dropped with it. An instance that plays at once has its arrays touched
        // right after: they take huge pages where granted (one fault instead of one a page).
        QSDZeroedMemory::Collect collect(memory, playsAtOnce);
        dsp.reset(mMakeProcessor());
        dsp->init(f * mSizes.maxFrames, f * mSizes.sampleRate, mSizes.inChannels, mSizes.outChannels, f);
    }
    // Latency is fixed once an instance is built; keeping it here lets host threads answer latency
    // queries without touching an instance that the render thread may be swapping out.
    mLatency[hq].store(dsp->getLatencyInSamps(), std::memory_order_relaxed);
    mMaxLatency[hq].store(dsp->getMaxLatencyInSamps(), std::memory_order_relaxed);
    mUntouched[hq].append(std::move(memory));
    return dsp.release();
}

void QSDHQSwitch::prepare(bool hq) {
    if (!slot(hq).load(std::memory_order_acquire)) slot(hq).store(build(hq, true), std::memory_order_release);
    // Faulted in here, off the render thread: each fresh page costs microseconds, which the render
    // thread would otherwise pay during the instance's first blocks.
    mUntouched[hq].touch();
}

void QSDHQSwitch::init(const Sizes& sizes, bool hq, bool startHQ, QSDZeroedMemory hqBridge) {
    tearDown();
    mSizes = sizes;
    mHQ = hq;
    startHQ = hq && startHQ;
    if (!mGroup) mGroup = dispatch_group_create();
    try {
        mNormalDSP.store(build(false, !startHQ), std::memory_order_release);
        if (hq) {
            mUntouched[true] = std::move(hqBridge);
            mHQDSP.store(build(true, startHQ), std::memory_order_release);
            mRamp = std::make_unique<QSDEasingFloat<float>>(sizes.maxFrames, &sizes.sampleRate);
            mRamp->setRampTime(kFadeMs);
            mRamp->setRange(1);
            mRamp->jumpTo(1);
        }
        mRampSettled = false;
    } catch (const std::bad_alloc&) {
        tearDown();
        throw;
    }
    mActiveDSP.store(slot(startHQ).load(std::memory_order_relaxed), std::memory_order_release);
    // The instance that plays is needed at once; the idle one is touched when a switch asks for it.
    mUntouched[startHQ].touch();
    mSwitchPending.store(false, std::memory_order_relaxed);
    mHQActive.store(startHQ, std::memory_order_relaxed);
    mHQRequested.store(startHQ, std::memory_order_relaxed);
    mFadeRequest.store(kNoFade, std::memory_order_relaxed);
    mFailedMode.store(kNoMode, std::memory_order_relaxed);
    mImmediateSwap = false;
    mUpcomingReady.store(false, std::memory_order_release);
}

bool QSDHQSwitch::latencyModeIsHQ() const {
    if (mSwitchPending.load(std::memory_order_acquire) && mUpcomingReady.load(std::memory_order_acquire))
        return mHQRequested.load(std::memory_order_acquire);
    return mHQActive.load(std::memory_order_acquire);
}

void QSDHQSwitch::requestChange(bool wantHQ, bool onRenderThread) {
    if (!mHQ || !mRamp) return;
    // The ticket is read before the requested mode: seen free, it shows every write of a build
    // that gave up before freeing it.
    const bool pending = mSwitchPending.load(std::memory_order_acquire);
    if (wantHQ == mHQRequested.load(std::memory_order_acquire)) {
        // Asked for the mode that plays: the next change may try the mode that failed again.
        if (!pending && mFailedMode.load(std::memory_order_relaxed) != kNoMode)
            mFailedMode.store(kNoMode, std::memory_order_relaxed);
        return;
    }
    // The per-block push keeps asking for a mode whose build failed; only a change of mode retries.
    if (mFailedMode.load(std::memory_order_acquire) == int(wantHQ)) return;
    bool expected = false;
    if (!mSwitchPending.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    mHQRequested.store(wantHQ, std::memory_order_release);
    const bool ready = mUpcomingReady.load(std::memory_order_acquire);

    if (onRenderThread) {
        // A fade-in posted by a build that gave up belongs to that switch, not to this one.
        mFadeRequest.store(kNoFade, std::memory_order_relaxed);
        // Inside a render cycle: never swap in the middle of the push (later rows are not pushed yet)
        // and never build here. beginBlock swaps once the push is complete.
        mRampSettled = false;
        if (mOwner.isRendering()) {
            mRamp->setDestWithMinPerc(0, kMinFadeFraction);
        } else if (ready) {
            mImmediateSwap = true;  // nothing has been heard yet: no fade needed
        } else {
            mRamp->jumpTo(0);
        }
        if (!ready) queuePrepare();
        return;
    }

    if (!mOwner.isRendering() && mOwner.claimForHost()) {
        // Idle swap: no render call can start until the engine is released.
        if (!ready) {
            try {
                prepare(wantHQ);
            } catch (const std::bad_alloc&) {
                giveUp(wantHQ, false);
                mOwner.releaseHost();
                return;
            }
        }
        swap(false, false);
        mOwner.releaseHost();
        return;
    }
    mFadeRequest.store(kFadeOut, std::memory_order_release);
    if (!ready) queuePrepare();
}

const float* QSDHQSwitch::beginChangingBlock(UInt32 frames) {
    if (!mRamp) return nullptr;
    // Read first: the exchange (a locked instruction) is paid only when a fade was posted.
    int fade = mFadeRequest.load(std::memory_order_acquire);
    if (fade != kNoFade) fade = mFadeRequest.exchange(kNoFade, std::memory_order_acq_rel);
    if (fade != kNoFade) mRamp->setDestWithMinPerc(fade == kFadeIn ? 1 : 0, kMinFadeFraction);
    if (mSwitchPending.load(std::memory_order_acquire) && mUpcomingReady.load(std::memory_order_acquire) &&
        (mImmediateSwap || mRamp->value() == 0.0)) {
        swap(true, !mImmediateSwap);
        mImmediateSwap = false;
    }
    mRamp->vRamp(frames);
    const bool atRest = !mRamp->isMoving() && mRamp->value() == 1.0;
    mRampSettled = atRest && frames > 0;
    return atRest ? nullptr : mRamp->rampBuffer();
}

void QSDHQSwitch::reset() {
    mImmediateSwap = false;
    if (mSwitchPending.load(std::memory_order_acquire) && mUpcomingReady.load(std::memory_order_acquire))
        swap(false, false);
}

void QSDHQSwitch::giveUp(bool hq, bool fadeIn) {
    mHQRequested.store(!hq, std::memory_order_release);
    mFailedMode.store(int(hq), std::memory_order_release);
    if (fadeIn) mFadeRequest.store(kFadeIn, std::memory_order_release);
    mSwitchPending.store(false, std::memory_order_release);
}

void QSDHQSwitch::queuePrepare() {
    // Queueing may allocate; on the render thread this happens once per switch, like the deletion.
    qsd::ScopedRealtimeAllowance allowance;
    try {
        dispatch_group_async(mGroup, dispatch_get_global_queue(0, 0), [this] {
            const bool hq = mHQRequested.load(std::memory_order_acquire);
            const bool builds = !slot(hq).load(std::memory_order_acquire);
            try {
                prepare(hq);
            } catch (const std::bad_alloc&) {
                giveUp(hq, true);  // fade back in on the instance that is still active
                return;
            }
            // Reported before the instance is ready: once it is, the render thread may swap it in
            // and report the swap, which must come after the build's report.
            if (builds) mOwner.latencyChanged(false);
            mUpcomingReady.store(true, std::memory_order_release);
        });
    } catch (const std::exception&) {
        const bool hq = mHQRequested.load(std::memory_order_acquire);
        if (slot(hq).load(std::memory_order_acquire)) {
            // Built, only not touched: better the switch with the render thread paying the first
            // touches than no switch.
            mUpcomingReady.store(true, std::memory_order_release);
        } else {
            // No thread or memory to build on: the switch is given up as if the build had failed.
            giveUp(hq, true);
        }
    }
}

void QSDHQSwitch::swap(bool running, bool fadeIn) {
    mUpcomingReady.store(false, std::memory_order_release);
    const bool hq = mHQRequested.load(std::memory_order_acquire);
    QSDAbstractDSP* previous = active();
    QSDAbstractDSP* next = slot(hq).load(std::memory_order_acquire);
    mOwner.willActivate(hq);
    if (running) {
        // The new instance's records are fresh: every adopted value counts as changed for its first block.
        next->adoptParameters(*previous);
    }
    mHQActive.store(hq, std::memory_order_release);
    mActiveDSP.store(next, std::memory_order_release);
    mOwner.latencyChanged(true);
    if (fadeIn)
        mRamp->setDestWithMinPerc(1, kMinFadeFraction);
    else
        mRamp->jumpTo(1);
    mRampSettled = false;
    queueDeletion();
}

void QSDHQSwitch::queueDeletion() {
    // The one place the render path allocates: handing the replaced instance to the queue.
    qsd::ScopedRealtimeAllowance allowance;
    try {
        dispatch_group_async(mGroup, dispatch_get_global_queue(0, 0), [this] {
            destroy(!mHQActive.load(std::memory_order_acquire));
            mSwitchPending.store(false, std::memory_order_release);
        });
    } catch (const std::exception&) {
        // Nothing can free it now: the replaced instance stays built (tear-down frees it), ready
        // for the next switch back.
        mUpcomingReady.store(true, std::memory_order_release);
        mSwitchPending.store(false, std::memory_order_release);
    }
}

void QSDHQSwitch::destroy(bool hq) {
    mUntouched[hq].clear();
    if (QSDAbstractDSP* dsp = slot(hq).exchange(nullptr, std::memory_order_acq_rel)) {
        dsp->cleanup();
        delete dsp;
    }
}

void QSDHQSwitch::waitForQueuedBlocks() {
    if (mGroup) dispatch_group_wait(mGroup, DISPATCH_TIME_FOREVER);
}

void QSDHQSwitch::tearDown() {
    waitForQueuedBlocks();
    mActiveDSP.store(nullptr, std::memory_order_release);
    destroy(false);
    destroy(true);
    mRamp.reset();
    mUpcomingReady.store(false, std::memory_order_release);
    mSwitchPending.store(false, std::memory_order_release);
}
