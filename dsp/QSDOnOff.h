// The master on/off: switching crossfades the output over 50 ms between the processed signal and a
// dry copy of the input delayed by the processing latency, so both paths line up sample for sample
// and the switch never clicks. The processor keeps running while off; only its output is replaced.
//
// The owner appends each input block to mDryDelay itself (fillAndTap with consume, before the
// processor runs) and clears mDryDelay on reset; `process` then reads the dry block at the tap.
// An owner that keeps its dry signal elsewhere builds the switch without a line and hands each
// block's dry part to `processWithDry`.
//
// Threads: construction and destruction in the owner's init/cleanup; setDest and process on the
// render thread (no allocation, no lock; the idle timer reads the wall clock, which makes no
// system call).
#pragma once
#include <CoreFoundation/CFDate.h>
#include <QSDAudioBuffer.h>
#include <QSDCheck.h>
#include <QSDCircularBuffer.h>
#include <QSDEasingFloat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

template <typename T>
class QSDOnOff {
public:
    enum State : int { kIdle = 0, kWaking = 1, kRunning = 2 };
    static constexpr double kRampTimeMs = 50.0;
    static constexpr double kIdleAfterSeconds = 5.0;

    std::uint32_t mNumCh;
    std::uint32_t mMaxLatency;
    QSDCircularBuffer<T> mDryDelay;  // mNumCh rings of max frames + max latency, prefilled
    QSDEasingFloat<T> mRamp;         // 1 = processed, 0 = dry; moved by setDest only
    double mLastSetTime = 0.0;       // CFAbsoluteTime of the last setDest
    int mState = kRunning;
    CFAbsoluteTime (*mClock)() = &CFAbsoluteTimeGetCurrent;  // replaceable in tests

    // sampleRate may be null (44100 Hz). Throws std::bad_alloc when the dry line cannot be created.
    // dryLine false: mDryDelay gets no rings (the owner supplies the dry blocks).
    QSDOnOff(std::uint32_t channels, std::uint32_t maxFrames, std::uint32_t maxLatency, const double* sampleRate,
             bool dryLine = true)
        : mNumCh(channels),
          mMaxLatency(maxLatency),
          mDryDelay(dryLine ? channels : 0, maxFrames + maxLatency, true),
          mRamp(maxFrames, sampleRate) {
        if (!mDryDelay.init()) throw std::bad_alloc();
        mRamp.setRampTime(std::max(kRampTimeMs, 1000.0 / mRamp.sampleRate()));
        mRamp.setRange(1.0);
        mRamp.jumpTo(0.0);
        mRamp.armSnap();  // the first setDest (the first parameter push) takes effect at once
    }
    QSDOnOff(const QSDOnOff&) = delete;
    QSDOnOff& operator=(const QSDOnOff&) = delete;

    // 1 for on, 0 for off.
    void setDest(double target) {
        mPassing = false;
        mRamp.setDestWithMinPerc(target, 0.25);
        mLastSetTime = mClock();
        if (mState == kIdle) mState = kWaking;
    }

    // `audio` holds the processed block and receives the result. latency: the dry delay in samples,
    // at most the maximum latency given at construction.
    void process(QSDAudioBuffer<T>* audio, std::uint32_t frames, std::uint32_t latency) {
        if (!QSDCheck("process", latency <= mMaxLatency)) return;
        processWithDry(audio, frames, [this, latency](std::uint32_t c) { return dryBlock(c, latency); });
    }

    // The same with channel c's dry block of this call from dryOf(c) (null: silence), which is
    // asked only while the dry signal is heard.
    template <typename DryOf>
    void processWithDry(QSDAudioBuffer<T>* audio, std::uint32_t frames, DryOf dryOf) {
        if (mPassing) return;  // nearly every block: on, the processed block goes out as it is
        if (!QSDCheck("process", audio->mNumCh == mNumCh) || !QSDCheck("process", frames <= mRamp.maxFrames())) return;
        if (mState != kRunning) {
            for (std::uint32_t c = 0; c < mNumCh; ++c) copyDry(dryOf(c), audio->mData[c], frames);
            if (mState == kWaking) mState = kRunning;
            return;
        }
        mRamp.vRamp(frames);
        if (mRamp.isAtRest(1.0)) {
            // A block made at rest leaves the ramp with no slope: until the next setDest, every
            // block would pass as this one.
            mPassing = frames > 0;
            return;
        }
        if (mRamp.isAtRest(0.0)) {
            for (std::uint32_t c = 0; c < mNumCh; ++c) copyDry(dryOf(c), audio->mData[c], frames);
            if (mClock() - mLastSetTime > kIdleAfterSeconds) mState = kIdle;
            return;
        }
        // Moving (or resting between 0 and 1): processed x r + dry x (1 - r).
        const T* r = mRamp.rampBuffer();
        for (std::uint32_t c = 0; c < mNumCh; ++c) {
            T* out = audio->mData[c];
            const T* dry = dryOf(c);
            if (dry) {
                for (std::uint32_t k = 0; k < frames; ++k) out[k] = dry[k] + r[k] * (out[k] - dry[k]);
            } else {
                for (std::uint32_t k = 0; k < frames; ++k) out[k] *= r[k];
            }
        }
    }

private:
    // At rest on after a block made at rest: the ramp stays untouched until setDest.
    bool mPassing = false;

    // The dry block of channel c: `latency` samples before the newest block. Null when the line
    // was never fed (an input layout it could not take): the dry signal is then silence.
    const T* dryBlock(std::uint32_t c, std::uint32_t latency) const {
        const T* tap = mDryDelay.mTaps[c];
        if (tap == nullptr || mDryDelay.mTapOffsets[c] < latency) return nullptr;
        return mDryDelay.delayed(c, latency);
    }
    static void copyDry(const T* dry, T* out, std::uint32_t frames) {
        if (dry)
            std::memcpy(out, dry, sizeof(T) * frames);
        else
            std::memset(out, 0, sizeof(T) * frames);
    }
};
