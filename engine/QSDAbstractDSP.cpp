/*
 * Shared engine state for an effect. init sizes the parameter records and push buffer and derives
 * base rate and block size from the oversampling factor. It points the meter result at the
 * engine's own value when metered. pushChanged feeds a value set through setParameter and records
 * whether anything changed. storeNewHostValue keeps host, previous and coerced values per record.
 * updateMeter publishes a reading with its host-clock timestamp, which the meter sketch uses to
 * judge staleness. cleanup empties the buffers and detaches the meter value.
 */
#include "QSDAbstractDSP.h"

#include <mach/mach_time.h>

#include <algorithm>

void QSDAbstractDSP::init(UInt32 maxFramesPerSlice, double sampleRate, UInt32 inChannels, UInt32 outChannels,
                          UInt32 oversampling) {
    // Zero is read as 1, so the base rate and block size below never divide by zero.
    if (oversampling == 0) oversampling = 1;
    mParameters.assign(parameterCount(), QSDParameterRecord{});
    mPushed.assign(parameterCount(), 0.0f);
    mPushedCount = 0;
    mPushSettled = false;
    mMaxFramesPerSlice = maxFramesPerSlice;
    mSampleRate = sampleRate;
    mInChannels = inChannels;
    mOutChannels = outChannels;
    mOversampling = oversampling;
    // For example, 96000 Hz at 2× oversampling gives a 48000 Hz base rate.
    mBaseSampleRate = sampleRate / oversampling;
    mBaseMaxFrames = maxFramesPerSlice / oversampling;
    mLatency = 0;
    mMeteringResult = QSDMeteringResult{0, nullptr, 0};
    if (mMetered) {
        mMeterValue = 0;
        // Only a metered engine exposes a value; otherwise the null pointer makes updateMeter do
        // nothing.
        mMeteringResult.value = &mMeterValue;
    }
}

void QSDAbstractDSP::postProcess(QSDAudioBuffer<float>&, UInt32, const AudioTimeStamp*) {}

void QSDAbstractDSP::cleanup() {
    mParameters.clear();
    mParameters.shrink_to_fit();
    mPushed.clear();
    mPushed.shrink_to_fit();
    mPushSettled = false;
    // After cleanup the pointer is null, so updateMeter returns without writing.
    mMeteringResult.value = nullptr;
}

bool QSDAbstractDSP::pushChanged(const float* values, UInt32 count) {
    bool changed = false;
    // `count` must not exceed the parameter count, since both the records and mPushed are indexed
    // directly.
    for (UInt32 id = 0; id < count; ++id) {
        setParameter(id, values[id]);
        changed |= mParameters[id].changed;
    }
    std::copy_n(values, count, mPushed.begin());
    mPushedCount = count;
    // Settled only when no record changed in this push.
    mPushSettled = !changed;
    return changed;
}

void QSDAbstractDSP::storeNewHostValue(UInt32 id, float value) {
    QSDParameterRecord& record = mParameters[id];
    record.host = value;
    const float old = record.value;
    const float coerced = coerceParameterValue(id, value);
    const bool differs = !(coerced == old);  // a NaN never compares equal, so it counts as a change
    // The first value a record receives always counts as a change, even if it equals the default.
    const bool changed = record.first || differs;
    record.first = false;
    record.changed = changed;
    if (changed) {
        // Previous and value move only on a change, so previous keeps the value before the last
        // real change.
        record.previous = old;
        record.value = coerced;
    }
}

void QSDAbstractDSP::adoptParameters(const QSDAbstractDSP& from) {
    mPushSettled = false;  // every record counts as changed for the next block
    const std::size_t n = std::min(mParameters.size(), from.mParameters.size());
    for (std::size_t id = 0; id < n; ++id) {
        QSDParameterRecord& record = mParameters[id];
        const QSDParameterRecord& source = from.mParameters[id];
        // Previous takes this engine's own value, so the change starts from what this engine last
        // held.
        record.previous = record.value;
        record.value = source.value;
        record.host = source.host;
        record.first = source.first;
        record.changed = true;
    }
}

void QSDAbstractDSP::updateMeter(float value) {
    if (!mMeteringResult.value) return;
    *mMeteringResult.value = value;
    // The timestamp is written after the value; a zero timestamp is treated as stale by the meter
    // sketch.
    mMeteringResult.timestamp = mach_absolute_time();
}
