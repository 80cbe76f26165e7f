// Switches a stereo buffer between left/right and mid/side (M = (L + R)/2, S = (L - R)/2 and back
// L = M + S, R = M - S) with a 100 ms transition: the old representation fades out over the first
// half of the ramp and the new one in over the second half, through silence at its midpoint.
//
//   ms.encode(&buffer, n);   // before the processing; advances the ramp
//   ...                      // work on L/R or M/S
//   ms.decode(&buffer, n);   // after it, with the same block's ramp values
//
// Only buffers of exactly two channels are converted; others pass unchanged. At rest in left/right
// nothing is touched.
//
// Threads: construction in the owner's init (allocates); setMidSide, encode and decode on the
// render thread.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>

#include <algorithm>
#include <cstdint>
#include <memory>

template <typename T>
class QSDMidSide {
public:
    bool mMidSide = false;
    std::unique_ptr<QSDEasingFloat<T>> mRamp;
    std::unique_ptr<QSDAudioBuffer<T>> mConversion;
    std::uint32_t mMaxFrames = 0;

    QSDMidSide(std::uint32_t maxFrames, const double* sampleRate)
        : mRamp(std::make_unique<QSDEasingFloat<T>>(maxFrames, sampleRate)),
          mConversion(QSDAudioBuffer<T>::makeOwning(2, maxFrames)),
          mMaxFrames(maxFrames) {
        mRamp->setRampTime(std::max(100.0, 1000.0 / (sampleRate ? *sampleRate : 44100.0)));
        mRamp->setRange(1.0);
        mRamp->armSnap();  // the first destination is taken at once
    }
    QSDMidSide(const QSDMidSide&) = delete;
    QSDMidSide& operator=(const QSDMidSide&) = delete;

    void setMidSide(bool on) {
        mMidSide = on;
        mRamp->setDestWithMinPerc(on ? 1.0 : 0.0, 0.25);
    }

    void encode(QSDAudioBuffer<T>* buffer, std::uint32_t n) {
        if (buffer->mNumCh != 2) return;
        mRamp->vRamp(n);
        if (!active()) return;
        const T* l = buffer->mData[0];
        const T* r = buffer->mData[1];
        T* m = mConversion->mData[0];
        T* s = mConversion->mData[1];
        for (std::uint32_t i = 0; i < n; ++i) {
            m[i] = (l[i] + r[i]) * T(0.5);
            s[i] = (l[i] - r[i]) * T(0.5);
        }
        mix(buffer, n);
    }

    void decode(QSDAudioBuffer<T>* buffer, std::uint32_t n) {
        if (buffer->mNumCh != 2 || !active()) return;
        const T* m = buffer->mData[0];
        const T* s = buffer->mData[1];
        T* l = mConversion->mData[0];
        T* r = mConversion->mData[1];
        for (std::uint32_t i = 0; i < n; ++i) {
            l[i] = m[i] + s[i];
            r[i] = m[i] - s[i];
        }
        mix(buffer, n);
    }

private:
    bool active() const { return mRamp->isMoving() || mMidSide; }

    // out = input * max(1 - 2r, 0) + conversion * max(2r - 1, 0), per channel.
    void mix(QSDAudioBuffer<T>* buffer, std::uint32_t n) {
        const T* r = mRamp->rampBuffer();
        if (!mRamp->isMoving() && r[0] == T(1)) {  // mid/side at rest: the conversion alone
            for (std::uint32_t c = 0; c < 2; ++c)
                std::copy(mConversion->mData[c], mConversion->mData[c] + n, buffer->mData[c]);
            return;
        }
        for (std::uint32_t c = 0; c < 2; ++c) {
            T* out = buffer->mData[c];
            const T* conv = mConversion->mData[c];
            for (std::uint32_t i = 0; i < n; ++i) {
                const T newWeight = std::max(T(2) * r[i] - T(1), T(0));
                const T oldWeight = std::max(T(1) - T(2) * r[i], T(0));
                out[i] = out[i] * oldWeight + conv[i] * newWeight;
            }
        }
    }
};
