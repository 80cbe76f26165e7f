#include "QSDPublicDSP.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QSDCheck.h>

namespace {
// Zeroes a host buffer list: the answer of a render call that meets a host thread holding the engine.
[[gnu::cold]] void silence(AudioBufferList* out, UInt32 frames) {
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

QSDPublicDSP::QSDPublicDSP(const QSDEngineConfig& config) : mConfig(config), mSwitch(*this, config.makeProcessor) {}

QSDPublicDSP::~QSDPublicDSP() { cleanup(); }

OSStatus QSDPublicDSP::init(UInt32 maxFramesPerSlice, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                            float hqValue) {
    tearDown();  // a second init: no block queued by the first may still touch what is replaced here
    mMaxFramesPerSlice = maxFramesPerSlice;
    mSampleRate = sampleRate;
    mInChannels = inChannels;
    mOutChannels = outChannels;
    mHQFactor = (!mConfig.hq || sampleRate <= mConfig.hqFactorFourUpTo) ? 4 : 2;
    mRunning.store(false, std::memory_order_relaxed);
    if (!mConfig.makeProcessor || maxFramesPerSlice == 0 || inChannels == 0 || outChannels == 0)
        return kAudioUnitErr_FormatNotSupported;
    try {
        const double f = mHQFactor;
        QSDZeroedMemory hqBridge;  // touched with the HQ instance, before it first plays
        if (mConfig.hq) {
            QSDZeroedMemory::Collect collect(hqBridge);
            mUpSRC = std::make_unique<QSDSRC<float>>();
            mDownSRC = std::make_unique<QSDSRC<float>>();
            if (mUpSRC->setup(sampleRate, f * sampleRate, inChannels, mHQFactor * maxFramesPerSlice, 0, false, false) !=
                    0 ||
                mDownSRC->setup(f * sampleRate, sampleRate, outChannels, mHQFactor * maxFramesPerSlice, 0, false,
                                false) != 0) {
                tearDown();
                // Within the converters' rates a failed setup is a resource failure, not a format one.
                const bool served = sampleRate >= QSDSRC<float>::kMinRate && f * sampleRate <= QSDSRC<float>::kMaxRate;
                return served ? kAudioUnitErr_FailedInitialization : kAudioUnitErr_FormatNotSupported;
            }
            mSRCLatency = mUpSRC->getLatenctyInSamps() / f + mDownSRC->getLatenctyInSamps();
            mUpsampled = QSDAudioBuffer<float>::makeOwning(inChannels, mHQFactor * maxFramesPerSlice);
            mHQOutput = QSDAudioBuffer<float>::makeOwning(outChannels, mHQFactor * maxFramesPerSlice);
        }
        mCoercer.reset(mConfig.makeProcessor());
        const bool startHQ = mConfig.hq && mCoercer->coerceParameterValue(mConfig.hqParameter, hqValue) == 1.0f;
        mSwitch.init({maxFramesPerSlice, sampleRate, inChannels, outChannels, mHQFactor}, mConfig.hq, startHQ,
                     std::move(hqBridge));
        mMetered = active()->isMetered();
        UInt32 maxLatency = mSwitch.maxLatency(false);
        if (mConfig.hq) maxLatency = std::max(maxLatency, UInt32(mSwitch.maxLatency(true) / f) + UInt32(mSRCLatency));
        QSDZeroedMemory bridge;  // used by every block from the first
        {
            QSDZeroedMemory::Collect collect(bridge);
            mInput = QSDAudioBuffer<float>::makeOwning(inChannels, maxFramesPerSlice);
            mOutput = std::make_unique<QSDAudioBuffer<float>>(outChannels);  // a view: no arrays of its own
            mOnOff = std::make_unique<QSDOnOff<float>>(outChannels, maxFramesPerSlice, maxLatency, &mSampleRate, false);
            // One input channel feeds every output channel's dry signal; otherwise they map one to one.
            mDryLine = std::make_unique<QSDBlockLine<float>>();
            mDryLine->init(inChannels == outChannels || inChannels == 1 ? outChannels : 0, maxFramesPerSlice,
                           maxLatency);
        }
        if (inChannels == outChannels) mInputInLine = std::make_unique<QSDAudioBuffer<float>>(inChannels);
        bridge.touch();
        mMaxDryDelay = maxLatency;
    } catch (const std::bad_alloc&) {
        tearDown();
        return kAudioUnitErr_FailedInitialization;
    }
    mResetRequested.store(false, std::memory_order_relaxed);
    refreshLatency();
    return noErr;
}

void QSDPublicDSP::takeRequestedReset() {
    // The exchange (a locked instruction) is paid only when a reset waits.
    if (mResetRequested.exchange(false, std::memory_order_acq_rel)) resetState();
}

bool QSDPublicDSP::claimForHost() {
    int expected = kFree;
    return mClaim.compare_exchange_strong(expected, kHostClaim, std::memory_order_acquire);
}

void QSDPublicDSP::releaseHost() { mClaim.store(kFree, std::memory_order_release); }

inline void QSDPublicDSP::processBlock(const AudioBufferList* in, AudioBufferList* out, UInt32 frames) {
    mRunning.store(true, std::memory_order_relaxed);
    pointOutput(out);
    // The switch gains fade input and output around a swap, and hold both silent while a new
    // instance is still being built. The dry line takes the input as it came, before the fade.
    const float* gains = mConfig.hq ? mSwitch.beginBlock(frames) : nullptr;
    QSDAudioBuffer<float>& input =
        !gains && inputFitsTheLine(in) ? takeInputIntoTheLine(in, frames) : copyInput(in, frames);
    if (gains) multiplyChannels(input, mInChannels, gains, frames);

    QSDAbstractDSP* dsp = active();
    if (mSwitch.hqActive()) {
        processHQ(*dsp, input, frames);
    } else {
        dsp->process(input, *mOutput, frames, nullptr);
        dsp->postProcess(*mOutput, frames, nullptr);
    }
    const UInt32 dryDelay = mDryDelay.load(std::memory_order_relaxed);
    mOnOff->processWithDry(mOutput.get(), frames, [this, dryDelay](UInt32 c) -> const float* {
        return mDryLine->channels() > 0 ? mDryLine->delayed(c, dryDelay) : nullptr;
    });
    if (gains) multiplyChannels(*mOutput, mOutChannels, gains, frames);
    if (mMetered) publishMeter();
}

void QSDPublicDSP::process(const AudioBufferList* in, AudioBufferList* out, UInt32 frames, const AudioTimeStamp*) {
    processBlock(in, out, frames);
}

void QSDPublicDSP::render(const AudioBufferList* in, AudioBufferList* out, UInt32 frames, const float* parameterValues,
                          UInt32 parameterCount) {
    if (!mInput || !beginRender()) {
        silence(out, frames);
        return;
    }
    // A contract that fails in this call must not take the host down: the block goes out silent.
    qsd::RenderContractScope contracts;
    if (QSDCheck("render", frames <= mMaxFramesPerSlice)) {
        setParameters(parameterValues, parameterCount);
        processBlock(in, out, frames);
    }
    if (contracts.failed()) silence(out, frames);
    endRender();
}

void QSDPublicDSP::processHQ(QSDAbstractDSP& dsp, QSDAudioBuffer<float>& input, UInt32 frames) {
    UInt32 upFrames = 0, downFrames = 0;
    mUpSRC->process(&input, frames, mUpsampled.get(), &upFrames);
    dsp.process(*mUpsampled, *mHQOutput, upFrames, nullptr);
    mDownSRC->process(mHQOutput.get(), upFrames, mOutput.get(), &downFrames);
    // A whole-number ratio always gives back the host block; guard the tail all the same.
    for (UInt32 c = 0; c < mOutChannels && downFrames < frames; ++c)
        std::memset(mOutput->mData[c] + downFrames, 0, (frames - downFrames) * sizeof(float));
    dsp.postProcess(*mOutput, frames, nullptr);
}

QSDAudioBuffer<float>& QSDPublicDSP::copyInput(const AudioBufferList* in, UInt32 frames) {
    mInput->copyFromABL(in, frames);
    if (mDryLine->channels() > 0) mDryLine->write(*mInput, frames);
    return *mInput;
}

void QSDPublicDSP::setParameter(UInt32 id, float value) {
    QSDAbstractDSP* dsp = active();
    dsp->setParameter(id, value);
    if (id == QSDAbstractDSP::masterOnOffParameter()) followOnOff(*dsp);
    if (mConfig.hq && id == mConfig.hqParameter) followHQ(*dsp);
}

void QSDPublicDSP::requestHQ(float value) {
    if (!mConfig.hq || !mCoercer) return;
    mSwitch.request(mCoercer->coerceParameterValue(mConfig.hqParameter, value) == 1.0f, false);
}

void QSDPublicDSP::willActivate(bool hq) {
    // The converters' history belongs to the last HQ period: start the new one from silence.
    if (hq) {
        mUpSRC->clear();
        mDownSRC->clear();
    }
}

void QSDPublicDSP::latencyChanged(bool swapped) {
    if (swapped) refreshLatency();  // the dry path follows the new latency at once
    if (mConfig.callback) mConfig.callback(mConfig.callbackData, kAudioUnitProperty_Latency);
}

void QSDPublicDSP::publishMeter() {
    const QSDMeteringResult& r = active()->meteringResult();
    if (!r.value) return;
    storeMeterValue(&mMeterValue, *r.value);
    storeMeterTime(&mMeterTime, r.timestamp);
}

QSDMeteringResult QSDPublicDSP::getMeteringResult() const {
    qsd::reportContractFailures();  // the editor polls the meter from a host thread
    return QSDMeteringResult{loadMeterTime(&mMeterTime), &mMeterValue, 0};
}

UInt32 QSDPublicDSP::refreshLatency() {
    const UInt32 latency =
        mSwitch.latencyModeIsHQ() ? UInt32(mSwitch.latency(true) / mHQFactor + mSRCLatency) : mSwitch.latency(false);
    mCachedLatency.store(latency, std::memory_order_relaxed);
    mDryDelay.store(std::min(latency, mMaxDryDelay), std::memory_order_relaxed);
    return latency;
}

UInt32 QSDPublicDSP::getLatencyInSamps() { return refreshLatency(); }

Float64 QSDPublicDSP::getLatencyInSecs() { return mSampleRate > 0 ? getLatencyInSamps() / mSampleRate : 0; }

void QSDPublicDSP::resetState() {
    mRunning.store(false, std::memory_order_relaxed);
    if (mConfig.hq) {
        mUpSRC->clear();
        mDownSRC->clear();
        mSwitch.reset();
    }
    mDryLine->clear();
    active()->reset();
}

void QSDPublicDSP::reset() {
    qsd::reportContractFailures();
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

void QSDPublicDSP::tearDown() {
    mSwitch.tearDown();
    mCoercer.reset();
    mInput.reset();
    mInputInLine.reset();
    mOutput.reset();
    mOnOff.reset();
    mDryLine.reset();
    mUpsampled.reset();
    mHQOutput.reset();
    mUpSRC.reset();
    mDownSRC.reset();
}

void QSDPublicDSP::cleanup() {
    qsd::reportContractFailures();
    tearDown();
}
