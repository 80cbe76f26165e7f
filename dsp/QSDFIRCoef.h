// One set of FIR coefficients: the taps, whether they are a flat (unit-impulse) filter, and when
// they were made. The flag and the time travel with the taps when a set is copied; no filtering
// decision depends on them.
//
// Threads: construction and destruction allocate (owner's init/cleanup); setToFlat and copyFrom run
// on the render thread (no allocation; the time stamp reads the wall clock without a system call).
#pragma once
#include <CoreFoundation/CFDate.h>
#include <QSDCheck.h>
#include <QSDZeroedArray.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

template <typename T>
struct QSDFIRCoef;

template <>
struct QSDFIRCoef<float> {
    std::uint32_t mLength = 0;
    bool mFlat = true;
    float* mCoefs = nullptr;
    double mTime = 0.0;  // CFAbsoluteTime of the last change

    // A unit impulse at tap 0 (zeroed memory: only the first tap's page is written).
    explicit QSDFIRCoef(std::uint32_t length)
        : mLength(length), mCoefs(static_cast<float*>(qsd::allocateZeroed(bytes(length)))) {
        QSDCheck("QSDFIRCoef", length > 0);
        mCoefs[0] = 1.0f;
        mTime = CFAbsoluteTimeGetCurrent();
    }
    ~QSDFIRCoef() { qsd::releaseZeroed(mCoefs, bytes(mLength)); }
    QSDFIRCoef(const QSDFIRCoef&) = delete;
    QSDFIRCoef& operator=(const QSDFIRCoef&) = delete;

    // The unit impulse: at the middle tap for a linear-phase set (its delay), else at tap 0.
    void setToFlat(bool linearPhase) {
        std::fill(mCoefs, mCoefs + mLength, 0.0f);
        mCoefs[linearPhase ? mLength / 2 : 0] = 1.0f;
        mFlat = true;
        mTime = CFAbsoluteTimeGetCurrent();
    }

    // Taps, flag and time of a set of the same length.
    void copyFrom(const QSDFIRCoef& other) {
        QSDCheck("copyFrom", other.mLength == mLength);
        std::memcpy(mCoefs, other.mCoefs, sizeof(float) * mLength);
        mFlat = other.mFlat;
        mTime = other.mTime;
    }

private:
    static std::size_t bytes(std::uint32_t length) { return sizeof(float) * (length > 0 ? length : 1); }
};
