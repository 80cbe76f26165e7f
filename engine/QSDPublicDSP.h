// The host-facing signal engine each effect owns: turns host buffer lists into planar buffers, runs
// the processor at the host rate or oversampled between two converters, applies the master on/off
// crossfade against a latency-matched dry signal, and answers latency and metering queries.
//
// The processor instances and the HQ switch between them belong to `QSDHQSwitch`, whose header
// states the switch's concurrency protocol; this class is the render bridge around it.
//
// Threads: init and cleanup on a host thread; process and the per-block setParameter push on the
// render thread; requestHQ (the HQ forward of SetParameter), reset and the latency and meter queries
// on host threads; HQ instance builds and deletions on the global dispatch queue.
//
// No lock guards the render path. A host thread that must touch render state (reset, an idle HQ
// swap) claims the engine through one atomic word; a render call that finds it claimed outputs
// silence for that block instead of waiting, and a reset that finds a render running is handed to
// the next render call.
#pragma once
#include <AudioUnit/AudioUnit.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "QSDAbstractDSP.h"
#include "QSDAudioBuffer.h"
#include "QSDBlockLine.h"
#include "QSDHQSwitch.h"
#include "QSDOnOff.h"
#include "QSDSRC.h"

// What distinguishes the engines of the six effects.
struct QSDEngineConfig {
    bool hq = false;                  // HQ build: two instances, converters and a switch ramp
    UInt32 hqParameter = 0;           // the HQ parameter id (HQ build only)
    double hqFactorFourUpTo = 96000;  // factor 4 up to this host rate, 2 above
    QSDAbstractDSP* (*makeProcessor)() = nullptr;
    void (*callback)(void* data, AudioUnitPropertyID property) = nullptr;  // latency changes
    void* callbackData = nullptr;
};

class QSDPublicDSP : private QSDHQSwitch::Owner {
public:
    explicit QSDPublicDSP(const QSDEngineConfig& config);
    ~QSDPublicDSP();
    QSDPublicDSP(const QSDPublicDSP&) = delete;
    QSDPublicDSP& operator=(const QSDPublicDSP&) = delete;

    // Builds the processor instances, converters and buffers. Answers 0, kAudioUnitErr_FormatNotSupported
    // when the converters cannot serve the rate, or kAudioUnitErr_FailedInitialization when an
    // allocation fails; on failure everything built so far is torn down again. Starts in the HQ mode
    // `hqValue` (the HQ parameter's host value) asks for, so a stored HQ setting plays from the first block.
    OSStatus init(UInt32 maxFramesPerSlice, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                  float hqValue = 0);
    // Render thread: one render cycle. Pushes every parameter value (ascending ids) into the active
    // instance, then processes the block. A cycle that meets a host thread holding the engine, or in
    // which a contract check fails (see QSDCheck.h), outputs silence.
    void render(const AudioBufferList* in, AudioBufferList* out, UInt32 frames, const float* parameterValues,
                UInt32 parameterCount);
    // The same cycle in its parts, for callers that push parameters themselves:
    // beginRender (false: output silence and skip), setParameter per id, process, endRender.
    bool beginRender() {
        int expected = kFree;
        if (!mClaim.compare_exchange_strong(expected, kRendering, std::memory_order_acquire)) return false;
        if (mResetRequested.load(std::memory_order_acquire)) takeRequestedReset();
        return true;
    }
    void setParameter(UInt32 id, float value);
    // setParameter for ids 0 .. count - 1 at once: what render pushes.
    void setParameters(const float* values, UInt32 count) {
        // A push never swaps the instance (an HQ swap waits for the block), so the rows the engine
        // follows can be read after the whole push. A push that changed no record leaves the master
        // on/off where it is; the HQ row is asked every block (a request the switch dropped while
        // busy is asked again by the next push).
        QSDAbstractDSP* dsp = active();
        if (dsp->setParameters(values, count) && QSDAbstractDSP::masterOnOffParameter() < count) followOnOff(*dsp);
        if (mConfig.hq && mConfig.hqParameter < count) followHQ(*dsp);
    }
    void process(const AudioBufferList* in, AudioBufferList* out, UInt32 frames, const AudioTimeStamp* timeStamp);
    void endRender() { mClaim.store(kFree, std::memory_order_release); }
    // Host thread: the HQ parameter was set on an initialised effect.
    void requestHQ(float value);
    UInt32 getLatencyInSamps();
    Float64 getLatencyInSecs();
    void reset();
    void cleanup();
    QSDMeteringResult getMeteringResult() const;
    void setIsPlaying(bool playing);

    UInt32 hqFactor() const { return mHQFactor; }
    bool hqActive() const { return mSwitch.hqActive(); }
    bool switchPending() const { return mSwitch.switchPending(); }
    bool isMetered() const { return mMetered; }
    // Waits until no build or deletion block of this engine is queued or running (tests, cleanup).
    void waitForQueuedBlocks() { mSwitch.waitForQueuedBlocks(); }

private:
    enum Claim : int { kFree = 0, kHostClaim = 1, kRendering = 2 };

    QSDAbstractDSP* active() const { return mSwitch.active(); }
    // QSDHQSwitch::Owner
    bool isRendering() const override { return mRunning.load(std::memory_order_acquire); }
    bool claimForHost() override;
    void releaseHost() override;
    void willActivate(bool hq) override;
    void latencyChanged(bool swapped) override;

    // The engine's own rows follow the value just pushed: a changed master on/off sets the
    // crossfade's destination, and the HQ row asks the switch for its mode (which does nothing
    // while that is the mode asked already).
    void followOnOff(const QSDAbstractDSP& dsp) {
        const QSDParameterRecord& record = dsp.parameter(QSDAbstractDSP::masterOnOffParameter());
        if (record.changed) mOnOff->setDest(record.value);
    }
    void followHQ(const QSDAbstractDSP& dsp) {
        mSwitch.request(dsp.parameter(mConfig.hqParameter).value == 1.0f, true);
    }
    // process's work, inlined into render: a call of a few frames pays for every instruction
    // around the processor.
    [[gnu::always_inline]] void processBlock(const AudioBufferList* in, AudioBufferList* out, UInt32 frames);
    // The reset a host thread handed over: done by the render call that finds it, before its block.
    void takeRequestedReset();
    // Points the output view at the host's output buffers (a channel past the last buffer shares it).
    void pointOutput(AudioBufferList* out) {
        const UInt32 buffers = out->mNumberBuffers;
        float** to = mOutput->mData;
        if (buffers >= mOutChannels) {
            for (UInt32 c = 0; c < mOutChannels; ++c) to[c] = static_cast<float*>(out->mBuffers[c].mData);
        } else {
            for (UInt32 c = 0; c < mOutChannels; ++c)
                to[c] = static_cast<float*>(out->mBuffers[std::min(c, buffers - 1)].mData);
        }
    }
    // One mono buffer per input channel, with as many input as output channels: the input goes
    // straight into the dry line, copied once, and the processor reads it there (no processor
    // writes to its input in that layout).
    bool inputFitsTheLine(const AudioBufferList* in) const {
        if (!mInputInLine || in->mNumberBuffers != mInChannels) return false;
        for (UInt32 c = 0; c < mInChannels; ++c)
            if (in->mBuffers[c].mNumberChannels != 1) return false;
        return true;
    }
    QSDAudioBuffer<float>& takeInputIntoTheLine(const AudioBufferList* in, UInt32 frames) {
        QSDBlockLine<float>& line = *mDryLine;
        line.advance(frames);
        float** input = mInputInLine->mData;
        for (UInt32 c = 0; c < mInChannels; ++c) {
            float* block = line.block(c);
            std::memcpy(block, in->mBuffers[c].mData, frames * sizeof(float));
            input[c] = block;
        }
        return *mInputInLine;
    }
    // Any other layout, or an input the switch gains will fade: copied into the engine's input
    // buffer, and from there into the dry line.
    QSDAudioBuffer<float>& copyInput(const AudioBufferList* in, UInt32 frames);
    void processHQ(QSDAbstractDSP& dsp, QSDAudioBuffer<float>& input, UInt32 frames);
    UInt32 refreshLatency();
    void resetState();
    void publishMeter();
    void tearDown();

    const QSDEngineConfig mConfig;
    bool mMetered = false;

    UInt32 mMaxFramesPerSlice = 0;
    double mSampleRate = 0;
    UInt32 mInChannels = 0;
    UInt32 mOutChannels = 0;
    UInt32 mHQFactor = 4;

    std::atomic<bool> mRunning{false};
    QSDHQSwitch mSwitch;
    // Coerces HQ values on host threads without touching an instance the render thread may swap.
    std::unique_ptr<QSDAbstractDSP> mCoercer;
    std::atomic<UInt32> mCachedLatency{0};
    std::atomic<UInt32> mDryDelay{0};  // the latency, at most mMaxDryDelay: where the dry signal is read
    UInt32 mMaxDryDelay = 0;

    std::unique_ptr<QSDAudioBuffer<float>> mInput;
    // A view on the dry line's newest block, where the host's input goes when its layout allows.
    std::unique_ptr<QSDAudioBuffer<float>> mInputInLine;
    // The input as it came, for the master on/off; no channels when no input channel maps onto an
    // output channel (the dry signal is then silence).
    std::unique_ptr<QSDBlockLine<float>> mDryLine;
    std::unique_ptr<QSDAudioBuffer<float>> mUpsampled;
    std::unique_ptr<QSDAudioBuffer<float>> mHQOutput;
    std::unique_ptr<QSDAudioBuffer<float>> mOutput;  // view on the host's output buffers
    std::unique_ptr<QSDOnOff<float>> mOnOff;
    std::unique_ptr<QSDSRC<float>> mUpSRC;
    std::unique_ptr<QSDSRC<float>> mDownSRC;
    double mSRCLatency = 0;

    std::atomic<int> mClaim{kFree};
    std::atomic<bool> mResetRequested{false};

    // Meter storage lives in the engine so that the pointer handed to the editor survives swaps.
    mutable float mMeterValue = 0;
    mutable UInt64 mMeterTime = 0;
};
