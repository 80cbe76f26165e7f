// The gain-reduction meter reading handed to the editor through kQSDProperty_MeteringResult.
// Layout is part of the property's contract: 24 bytes.
#pragma once
#include <MacTypes.h>
#include <atomic>

struct QSDMeteringResult {
    UInt64 timestamp;  // host clock (mach_absolute_time units) of the last meter update
    float* value;      // meter value owned by the effect; read with loadMeterValue
    UInt8 valid;       // the effect sends 0; the editor's reader sets it
};
static_assert(sizeof(QSDMeteringResult) == 24, "kQSDProperty_MeteringResult carries 24 bytes");

// The render thread writes the meter while the editor reads it on the main thread: both sides go
// through relaxed atomic views so that neither reads a torn float or time stamp.
inline void storeMeterValue(float* slot, float v) { std::atomic_ref<float>(*slot).store(v, std::memory_order_relaxed); }
inline float loadMeterValue(float* slot) { return std::atomic_ref<float>(*slot).load(std::memory_order_relaxed); }
inline void storeMeterTime(UInt64* slot, UInt64 t) {
    std::atomic_ref<UInt64>(*slot).store(t, std::memory_order_relaxed);
}
inline UInt64 loadMeterTime(UInt64* slot) { return std::atomic_ref<UInt64>(*slot).load(std::memory_order_relaxed); }
