// Base class of every plug-in signal processor. The engine creates one instance at the host rate
// and, in the HQ build, one oversampled instance of the same class, told apart only by the sizes
// handed to init.
//
// Threads: init and cleanup on a host thread or a dispatch-queue thread; process, postProcess and the
// per-block setParameter calls on the render thread; reset on the render thread or, with the render
// thread held off by the engine, on a host thread.
#pragma once
#include <CoreAudioTypes/CoreAudioTypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QSDAudioBuffer.h"
#include "QSDMeteringResult.h"

struct QSDParameterRecord {
    float value = 0;
    float previous = 0;
    bool changed = true;  // the latest push changed the value, or was the first one
    bool first = true;    // no value has arrived yet
    float host = 0;       // the host value last pushed (its coercion is `value`)
};

class QSDAbstractDSP {
public:
    explicit QSDAbstractDSP(bool metered = false) : mMetered(metered) {}
    virtual ~QSDAbstractDSP() = default;
    QSDAbstractDSP(const QSDAbstractDSP&) = delete;
    QSDAbstractDSP& operator=(const QSDAbstractDSP&) = delete;

    // Sizes the instance; subclasses call the base first, then allocate everything they need.
    // Allocation failures surface as std::bad_alloc, which the engine turns into a failed Initialize.
    virtual void init(UInt32 maxFramesPerSlice, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                      UInt32 oversampling);
    // Render thread, allocation-free. frames <= mMaxFramesPerSlice; the time stamp is always absent.
    virtual void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                         const AudioTimeStamp* timeStamp) = 0;
    // Runs on the host-rate output after process (after down-conversion in the oversampled instance).
    virtual void postProcess(QSDAudioBuffer<float>& buffer, UInt32 frames, const AudioTimeStamp* timeStamp);
    // Clears signal state without freeing anything.
    virtual void reset() {}
    // Frees what init allocated; subclasses end with the base cleanup.
    virtual void cleanup();
    virtual UInt32 getMaxLatencyInSamps() const { return mLatency; }
    virtual UInt32 getLatencyInSamps() const { return mLatency; }
    // The stored form of a host value (Boolean rows 0/1, Indexed rows truncated, clamped, ...).
    virtual float coerceParameterValue(UInt32 id, float value) const = 0;
    virtual UInt32 parameterCount() const = 0;
    // Stores one host value, coercing it only when it differs from the one pushed last.
    void setParameter(UInt32 id, float value) {
        mPushSettled = false;
        QSDParameterRecord& record = mParameters[id];
        // The host pushes every value every block: one it pushed last time coerces to the stored
        // value again. A NaN never compares equal and is coerced each time.
        if (!record.first && value == record.host) {
            record.changed = false;
            return;
        }
        storeNewHostValue(id, value);
    }
    // setParameter for ids 0 .. count - 1 (count <= parameterCount()): the per-block push; answers
    // whether it changed any record. A push of the very values (bit for bit) the last one brought,
    // when that one changed nothing, leaves every record as it is: nearly every block of a few
    // frames is such a push.
    bool setParameters(const float* values, UInt32 count) {
        if (mPushSettled && count == mPushedCount && samePush(values, count)) return false;
        return pushChanged(values, count);
    }
    // Takes over another instance's parameters as they stand (an HQ swap hands the incoming
    // processor the outgoing one's): the stored values as they are, not coerced again, each counted
    // as changed for the first block. Both instances are of one class.
    void adoptParameters(const QSDAbstractDSP& from);
    virtual void setIsPlaying(bool playing) { mIsPlaying = playing; }

    static constexpr UInt32 masterOnOffParameter() { return 0; }

    const QSDParameterRecord& parameter(UInt32 id) const { return mParameters[id]; }
    const QSDMeteringResult& meteringResult() const { return mMeteringResult; }
    bool isMetered() const { return mMetered; }
    UInt32 oversampling() const { return mOversampling; }

protected:
    // Metered processors call this once per block from process.
    void updateMeter(float value);

    UInt32 mMaxFramesPerSlice = 0;
    UInt32 mBaseMaxFrames = 0;
    double mSampleRate = 0;
    double mBaseSampleRate = 0;
    UInt32 mInChannels = 0;
    UInt32 mOutChannels = 0;
    UInt32 mOversampling = 1;
    UInt32 mLatency = 0;
    bool mIsPlaying = false;
    std::vector<QSDParameterRecord> mParameters;
    QSDMeteringResult mMeteringResult{0, nullptr, 0};

private:
    bool pushChanged(const float* values, UInt32 count);
    void storeNewHostValue(UInt32 id, float value);
    bool samePush(const float* values, UInt32 count) const {
        // Bit patterns, not values: a NaN pushed again is the same push, -0 after 0 is not.
        return std::memcmp(values, mPushed.data(), count * sizeof(float)) == 0;
    }

    const bool mMetered;
    float mMeterValue = 0;
    // The host values of the last setParameters; settled: it changed no record and no single
    // setParameter or adoption came after it.
    std::vector<float> mPushed;
    UInt32 mPushedCount = 0;
    bool mPushSettled = false;
};
