#include "QSDPublicDSP.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QSDRealtimeAllowance.h>

namespace {
// Zeroes a host buffer list: the answer of a render call that meets a host thread holding the engine.
void silence(AudioBufferList* out, UInt32 frames) {
    for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
        AudioBuffer& buf = out->mBuffers[b];
        if (!buf.mData) continue;
        const size_t bytes = std::min<size_t>(buf.mDataByteSize, size_t(frames) * sizeof(float) * buf.mNumberChannels);
        std::memset(buf.mData, 0, bytes);
    }
}

void multiplyChannels(QSDAudioBuffer<float>& buffer, UInt32 channels, const float* gains, UInt32 frames) {
    for (UInt32 c = 0; c < channels; ++c) vDSP_vmul(buffer.mData[c], 1, gains, 1, buffer.mData[c], 1, frames);
}
}  // namespace

QSDPublicDSP::QSDPublicDSP(const QSDEngineConfig& config) : mConfig(config) {}

QSDPublicDSP::~QSDPublicDSP() { cleanup(); }

QSDAbstractDSP* QSDPublicDSP::buildInstance(bool hq) {
    std::unique_ptr<QSDAbstractDSP> dsp(mConfig.makeProcessor());
    if (hq)
        dsp->init(mHQFactor * mMaxFramesPerSlice, mHQFactor * mSampleRate, mInChannels, mOutChannels, mHQFactor);
    else
        dsp->init(mMaxFramesPerSlice, mSampleRate, mInChannels, mOutChannels, 1);
    // Latency is fixed once an instance is built; keeping it here lets host threads answer latency
    // queries without touching an instance that the render thread may be swapping out.
    (hq ? mHQLatency : mNormalLatency).store(dsp->getLatencyInSamps(), std::memory_order_relaxed);
    return dsp.release();
}

OSStatus QSDPublicDSP::init(UInt32 maxFramesPerSlice, double sampleRate, UInt32 inChannels, UInt32 outChannels) {
    mMaxFramesPerSlice = maxFramesPerSlice;
    mSampleRate = sampleRate;
    mInChannels = inChannels;
    mOutChannels = outChannels;
    mHQFactor = (!mConfig.hq || sampleRate <= mConfig.hqFactorFourUpTo) ? 4 : 2;
    mRunning.store(false, std::memory_order_relaxed);
    if (!mConfig.makeProcessor || maxFramesPerSlice == 0 || inChannels == 0 || outChannels == 0)
        return kAudioUnitErr_FormatNotSupported;
    if (!mGroup) mGroup = dispatch_group_create();
    try {
        mCoercer.reset(mConfig.makeProcessor());
        QSDAbstractDSP* normal = buildInstance(false);
        mNormalDSP.store(normal, std::memory_order_release);
        mActiveDSP.store(normal, std::memory_order_release);
        mMetered = normal->isMetered();
        UInt32 maxLatency = normal->getMaxLatencyInSamps();
        if (mConfig.hq) {
            const double f = mHQFactor;
            mUpSRC = std::make_unique<QSDSRC<float>>();
            mDownSRC = std::make_unique<QSDSRC<float>>();
            if (mUpSRC->setup(sampleRate, f * sampleRate, inChannels, mHQFactor * maxFramesPerSlice, 0, false, false) != 0 ||
                mDownSRC->setup(f * sampleRate, sampleRate, outChannels, mHQFactor * maxFramesPerSlice, 0, false, false) != 0) {
                tearDown();
                // Within the converters' rates a failed setup is a resource failure, not a format one.
                const bool served = sampleRate >= QSDSRC<float>::kMinRate && f * sampleRate <= QSDSRC<float>::kMaxRate;
                return served ? kAudioUnitErr_FailedInitialization : kAudioUnitErr_FormatNotSupported;
            }
            mSRCLatency = mUpSRC->getLatenctyInSamps() / f + mDownSRC->getLatenctyInSamps();
            QSDAbstractDSP* hq = buildInstance(true);
            mHQDSP.store(hq, std::memory_order_release);
            maxLatency = std::max(maxLatency, UInt32(hq->getMaxLatencyInSamps() / f) + UInt32(mSRCLatency));
            mUpsampled = QSDAudioBuffer<float>::makeOwning(inChannels, mHQFactor * maxFramesPerSlice);
            mHQOutput = QSDAudioBuffer<float>::makeOwning(outChannels, mHQFactor * maxFramesPerSlice);
            mSwitchRamp = std::make_unique<QSDEasingFloat<float>>(maxFramesPerSlice, &mSampleRate);
            mSwitchRamp->setRampTime(50);
            mSwitchRamp->setRange(1);
            mSwitchRamp->jumpTo(1);
            mSwitchPending.store(false, std::memory_order_relaxed);
            mUpcomingReady.store(true, std::memory_order_release);
            mHQActive.store(false, std::memory_order_relaxed);
            mHQRequested.store(false, std::memory_order_relaxed);
        }
        mInput = QSDAudioBuffer<float>::makeOwning(inChannels, maxFramesPerSlice);
        mOutput = std::make_unique<QSDAudioBuffer<float>>(outChannels);  // a view: no arrays of its own
        mOnOff = std::make_unique<QSDOnOff<float>>(outChannels, maxFramesPerSlice, maxLatency, &mSampleRate);
        mMaxDryDelay = maxLatency;
    } catch (const std::bad_alloc&) {
        tearDown();
        return kAudioUnitErr_FailedInitialization;
    }
    mFadeRequest.store(kNoFade, std::memory_order_relaxed);
    mResetRequested.store(false, std::memory_order_relaxed);
    mImmediateSwap = false;
    getLatencyInSamps();
    return noErr;
}

bool QSDPublicDSP::beginRender() {
    int expected = kFree;
    if (!mClaim.compare_exchange_strong(expected, kRendering, std::memory_order_acquire)) return false;
    if (mResetRequested.exchange(false, std::memory_order_acq_rel)) resetState();
    return true;
}

void QSDPublicDSP::endRender() { mClaim.store(kFree, std::memory_order_release); }

bool QSDPublicDSP::claimForHost() {
    int expected = kFree;
    return mClaim.compare_exchange_strong(expected, kHostClaim, std::memory_order_acquire);
}

void QSDPublicDSP::releaseHost() { mClaim.store(kFree, std::memory_order_release); }

void QSDPublicDSP::render(const AudioBufferList* in, AudioBufferList* out, UInt32 frames, const float* parameterValues,
                          UInt32 parameterCount) {
    if (!mInput) {
        silence(out, frames);
        return;
    }
    if (!beginRender()) {
        silence(out, frames);
        return;
    }
    for (UInt32 id = 0; id < parameterCount; ++id) setParameter(id, parameterValues[id]);
    process(in, out, frames, nullptr);
    endRender();
}

void QSDPublicDSP::process(const AudioBufferList* in, AudioBufferList* out, UInt32 frames, const AudioTimeStamp*) {
    mRunning.store(true, std::memory_order_relaxed);
    mInput->copyFromABL(in, frames);
    for (UInt32 c = 0; c < mOutChannels; ++c) {
        const UInt32 b = std::min(c, out->mNumberBuffers - 1);
        mOutput->mData[c] = static_cast<float*>(out->mBuffers[b].mData);
    }
    mOnOff->mDryDelay.fillAndTap(mInput.get(), frames, true);

    bool ramped = false;
    if (mConfig.hq) {
        applyFadeRequest();
        if (mSwitchPending.load(std::memory_order_acquire) && mUpcomingReady.load(std::memory_order_acquire) &&
            (mImmediateSwap || mSwitchRamp->mValue == 0.0)) {
            changeCurrentHQMode(true, !mImmediateSwap);
            mImmediateSwap = false;
        }
        mSwitchRamp->vRamp(frames);
        if (mSwitchRamp->isMoving() || mSwitchRamp->mValue != 1.0) {
            multiplyChannels(*mInput, mInChannels, mSwitchRamp->mRampBuf, frames);
            ramped = true;
        }
    }

    QSDAbstractDSP* dsp = active();
    if (mConfig.hq && mHQActive.load(std::memory_order_relaxed)) {
        UInt32 upFrames = 0, downFrames = 0;
        mUpSRC->process(mInput.get(), frames, mUpsampled.get(), &upFrames);
        dsp->process(*mUpsampled, *mHQOutput, upFrames, nullptr);
        mDownSRC->process(mHQOutput.get(), upFrames, mOutput.get(), &downFrames);
        // A whole-number ratio always gives back the host block; guard the tail all the same.
        for (UInt32 c = 0; c < mOutChannels && downFrames < frames; ++c)
            std::memset(mOutput->mData[c] + downFrames, 0, (frames - downFrames) * sizeof(float));
        dsp->postProcess(*mOutput, frames, nullptr);
    } else {
        dsp->process(*mInput, *mOutput, frames, nullptr);
        dsp->postProcess(*mOutput, frames, nullptr);
    }
    mOnOff->process(mOutput.get(), frames, std::min(mCachedLatency.load(std::memory_order_relaxed), mMaxDryDelay));
    if (ramped) multiplyChannels(*mOutput, mOutChannels, mSwitchRamp->mRampBuf, frames);
    publishMeter();
}

void QSDPublicDSP::setParameter(UInt32 id, float value) {
    QSDAbstractDSP* dsp = active();
    dsp->setParameter(id, value);
    const QSDParameterRecord& record = dsp->parameter(id);
    if (id == QSDAbstractDSP::masterOnOffParameter() && record.changed) mOnOff->setDest(record.value);
    if (mConfig.hq && id == mConfig.hqParameter) requestSwitch(record.value == 1.0f, true);
}

void QSDPublicDSP::requestHQ(float value) {
    if (!mConfig.hq || !mCoercer) return;
    requestSwitch(mCoercer->coerceParameterValue(mConfig.hqParameter, value) == 1.0f, false);
}

void QSDPublicDSP::requestSwitch(bool wantHQ, bool onRenderThread) {
    if (wantHQ == mHQRequested.load(std::memory_order_acquire)) return;
    bool expected = false;
    // One requester at a time: the render thread's push and a host thread's forward may race here.
    if (!mSwitchPending.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    mHQRequested.store(wantHQ, std::memory_order_release);
    const bool ready = mUpcomingReady.load(std::memory_order_acquire);

    if (onRenderThread) {
        // Inside a render cycle: never swap in the middle of the push (later rows are not pushed yet)
        // and never build here. process() swaps once the push is complete.
        if (mRunning.load(std::memory_order_relaxed)) {
            mSwitchRamp->setDestWithMinPerc(0, 0.25);
        } else if (ready) {
            mImmediateSwap = true;  // nothing has been heard yet: no fade needed
        } else {
            mSwitchRamp->jumpTo(0);
        }
        if (!ready) initUpcomingDSP();
        return;
    }

    if (!mRunning.load(std::memory_order_acquire) && claimForHost()) {
        // Idle swap: no render call can start until we release the engine.
        if (!ready) {
            try {
                QSDAbstractDSP* dsp = buildInstance(wantHQ);
                (wantHQ ? mHQDSP : mNormalDSP).store(dsp, std::memory_order_release);
            } catch (const std::bad_alloc&) {
                mHQRequested.store(!wantHQ, std::memory_order_release);
                mSwitchPending.store(false, std::memory_order_release);
                releaseHost();
                return;
            }
        }
        changeCurrentHQMode(false, false);
        releaseHost();
        return;
    }
    mFadeRequest.store(kFadeOut, std::memory_order_release);
    if (!ready) initUpcomingDSP();
}

void QSDPublicDSP::initUpcomingDSP() {
    // Queueing may allocate; on the render thread this happens once per switch, like the deletion.
    qsd::ScopedRealtimeAllowance allowance;
    dispatch_group_async(mGroup, dispatch_get_global_queue(0, 0), [this] {
        const bool hq = mHQRequested.load(std::memory_order_acquire);
        QSDAbstractDSP* dsp = nullptr;
        try {
            dsp = buildInstance(hq);
        } catch (const std::bad_alloc&) {
            // Give the switch up: fade back in on the instance that is still active.
            mHQRequested.store(!hq, std::memory_order_release);
            mFadeRequest.store(kFadeIn, std::memory_order_release);
            mSwitchPending.store(false, std::memory_order_release);
            return;
        }
        (hq ? mHQDSP : mNormalDSP).store(dsp, std::memory_order_release);
        mUpcomingReady.store(true, std::memory_order_release);
        if (mConfig.callback) mConfig.callback(mConfig.callbackData, kAudioUnitProperty_Latency);
    });
}

void QSDPublicDSP::changeCurrentHQMode(bool running, bool fadeIn) {
    mUpcomingReady.store(false, std::memory_order_release);
    const bool hq = mHQRequested.load(std::memory_order_acquire);
    QSDAbstractDSP* previous = active();
    QSDAbstractDSP* next = (hq ? mHQDSP : mNormalDSP).load(std::memory_order_acquire);
    if (hq) {
        // The converters' history belongs to the last HQ period: start the new one from silence.
        mUpSRC->clear();
        mDownSRC->clear();
    }
    if (running) {
        const UInt32 n = previous->parameterCount();
        for (UInt32 id = 0; id < n; ++id) next->setParameter(id, previous->parameter(id).value);
    }
    mHQActive.store(hq, std::memory_order_release);
    mActiveDSP.store(next, std::memory_order_release);
    getLatencyInSamps();  // the dry path follows the new latency at once
    if (mConfig.callback) mConfig.callback(mConfig.callbackData, kAudioUnitProperty_Latency);
    if (fadeIn)
        mSwitchRamp->setDestWithMinPerc(1, 0.25);
    else
        mSwitchRamp->jumpTo(1);
    queueDeletion();
}

void QSDPublicDSP::queueDeletion() {
    // The one place the render path allocates: handing the replaced instance to the queue.
    qsd::ScopedRealtimeAllowance allowance;
    dispatch_group_async(mGroup, dispatch_get_global_queue(0, 0), [this] {
        const bool hq = mHQActive.load(std::memory_order_acquire);
        destroyInstance(hq ? mNormalDSP : mHQDSP);
        mSwitchPending.store(false, std::memory_order_release);
    });
}

void QSDPublicDSP::destroyInstance(std::atomic<QSDAbstractDSP*>& slot) {
    if (QSDAbstractDSP* dsp = slot.exchange(nullptr, std::memory_order_acq_rel)) {
        dsp->cleanup();
        delete dsp;
    }
}

void QSDPublicDSP::applyFadeRequest() {
    const int request = mFadeRequest.exchange(kNoFade, std::memory_order_acq_rel);
    if (request != kNoFade) mSwitchRamp->setDestWithMinPerc(request == kFadeIn ? 1 : 0, 0.25);
}

void QSDPublicDSP::publishMeter() {
    if (!mMetered) return;
    const QSDMeteringResult& r = active()->meteringResult();
    if (!r.value) return;
    storeMeterValue(&mMeterValue, *r.value);
    storeMeterTime(&mMeterTime, r.timestamp);
}

QSDMeteringResult QSDPublicDSP::getMeteringResult() const {
    return QSDMeteringResult{loadMeterTime(&mMeterTime), &mMeterValue, 0};
}

UInt32 QSDPublicDSP::getLatencyInSamps() {
    bool hq;
    if (mSwitchPending.load(std::memory_order_acquire) && mUpcomingReady.load(std::memory_order_acquire))
        hq = mHQRequested.load(std::memory_order_acquire);
    else
        hq = mHQActive.load(std::memory_order_acquire);
    UInt32 latency;
    if (hq)
        latency = UInt32(mHQLatency.load(std::memory_order_relaxed) / mHQFactor + mSRCLatency);
    else
        latency = mNormalLatency.load(std::memory_order_relaxed);
    mCachedLatency.store(latency, std::memory_order_relaxed);
    return latency;
}

Float64 QSDPublicDSP::getLatencyInSecs() { return mSampleRate > 0 ? getLatencyInSamps() / mSampleRate : 0; }

void QSDPublicDSP::resetState() {
    mRunning.store(false, std::memory_order_relaxed);
    mImmediateSwap = false;
    if (mConfig.hq) {
        mUpSRC->clear();
        mDownSRC->clear();
        if (mSwitchPending.load(std::memory_order_acquire) && mUpcomingReady.load(std::memory_order_acquire))
            changeCurrentHQMode(false, false);
    }
    mOnOff->mDryDelay.clear();
    active()->reset();
}

void QSDPublicDSP::reset() {
    if (!mInput) return;
    if (claimForHost()) {
        resetState();
        releaseHost();
    } else {
        // A render call is running: it picks the reset up at the start of its next cycle.
        mResetRequested.store(true, std::memory_order_release);
    }
}

void QSDPublicDSP::setIsPlaying(bool playing) {
    if (QSDAbstractDSP* dsp = active()) dsp->setIsPlaying(playing);
}

void QSDPublicDSP::waitForQueuedBlocks() {
    if (mGroup) dispatch_group_wait(mGroup, DISPATCH_TIME_FOREVER);
}

void QSDPublicDSP::tearDown() {
    waitForQueuedBlocks();
    mActiveDSP.store(nullptr, std::memory_order_release);
    destroyInstance(mNormalDSP);
    destroyInstance(mHQDSP);
    mCoercer.reset();
    mInput.reset();
    mOutput.reset();
    mOnOff.reset();
    mUpsampled.reset();
    mHQOutput.reset();
    mUpSRC.reset();
    mDownSRC.reset();
    mSwitchRamp.reset();
    mUpcomingReady.store(false, std::memory_order_release);
    mSwitchPending.store(false, std::memory_order_release);
}

void QSDPublicDSP::cleanup() {
    tearDown();
    if (mGroup) {
        dispatch_release(mGroup);
        mGroup = nullptr;
    }
}
