// The moves of a block between the engine's single-precision buffers and a processor's work buffer
// (double, or float for the processors that work in single precision), each in one pass per channel
// together with what a processor does to the block on its way: on the way in, non-finite samples as 0,
// an optional bound on the magnitude and a gain ramp's block values; on the way out, a gain ramp's
// block values. Every sample gets the very operations, in the same order, as the separate passes (fill,
// zeroNonFinite, boundMagnitude, applyRampGain, fill) give it, so the results are the same bits; a
// block of a few frames pays one loop instead of five calls.
//
// Threads: render thread (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDCheck.h>
#include <QSDEasingFloat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace qsd {

namespace detail {
// The gain of sample i of a ramp's block: per sample while it moves, else its one value (1: none).
template <typename T>
struct BlockGain {
    const T* values;
    T constant;
    bool moving;
    explicit BlockGain(const QSDEasingFloat<T>* ramp)
        : values(ramp ? ramp->rampBuffer() : nullptr),
          constant(ramp && !ramp->isMoving() ? values[0] : T(1)),
          moving(ramp && ramp->isMoving()) {}
};
}  // namespace detail

// x = in converted to x's precision, non-finite samples as 0, clamped to [-bound, bound] (no bound: the
// largest value), times gain's block values (null: none). x and in have one channel count, or in one
// channel that feeds every channel of x, and at least n frames; otherwise the separate passes run. x may
// be in itself (the block cleaned in place).
template <typename In, typename Out>
inline void takeInput(const QSDAudioBuffer<In>& in, QSDAudioBuffer<Out>& x, std::uint32_t n,
                      const QSDEasingFloat<std::type_identity_t<Out>>* gain,
                      std::type_identity_t<Out> bound = std::numeric_limits<Out>::infinity()) {
    const bool bounded = bound != std::numeric_limits<Out>::infinity();
    if ((in.mNumCh != x.mNumCh && in.mNumCh != 1) || !QSDCheck("takeInput", x.mMaxFrames == 0 || n <= x.mMaxFrames)) {
        if (static_cast<const void*>(&in) != static_cast<const void*>(&x)) x.fill(in, n);
        x.zeroNonFinite(n);
        if (bounded) x.boundMagnitude(n, bound);
        if (gain) {
            const detail::BlockGain<Out> g(gain);
            for (std::uint32_t c = 0; c < x.mNumCh; ++c)
                for (std::uint32_t i = 0; i < n; ++i)
                    if (g.moving || g.constant != Out(1)) x.mData[c][i] *= g.moving ? g.values[i] : g.constant;
        }
        return;
    }
    const detail::BlockGain<Out> g(gain);
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        const In* s = in.mData[in.mNumCh == 1 ? 0 : c];
        Out* d = x.mData[c];
        if (g.moving) {
            for (std::uint32_t i = 0; i < n; ++i) {
                Out v = std::isfinite(s[i]) ? Out(s[i]) : Out(0);
                if (bounded) v = std::clamp(v, -bound, bound);
                d[i] = v * g.values[i];
            }
        } else if (g.constant != Out(1)) {
            const Out k = g.constant;
            for (std::uint32_t i = 0; i < n; ++i) {
                Out v = std::isfinite(s[i]) ? Out(s[i]) : Out(0);
                if (bounded) v = std::clamp(v, -bound, bound);
                d[i] = v * k;
            }
        } else {
            for (std::uint32_t i = 0; i < n; ++i) {
                Out v = std::isfinite(s[i]) ? Out(s[i]) : Out(0);
                d[i] = bounded ? std::clamp(v, -bound, bound) : v;
            }
        }
    }
}

// out = x times gain's block values (null: none), converted to float. Channels as x.fill's.
inline void giveOutput(QSDAudioBuffer<double>& x, QSDAudioBuffer<float>& out, std::uint32_t n,
                       const QSDEasingFloat<double>* gain) {
    const detail::BlockGain<double> g(gain);
    if (out.mNumCh != x.mNumCh || !QSDCheck("giveOutput", x.mMaxFrames == 0 || n <= x.mMaxFrames)) {
        for (std::uint32_t c = 0; c < x.mNumCh; ++c)
            for (std::uint32_t i = 0; i < n; ++i)
                if (g.moving || g.constant != 1.0) x.mData[c][i] *= g.moving ? g.values[i] : g.constant;
        out.fill(x, n);
        return;
    }
    for (std::uint32_t c = 0; c < x.mNumCh; ++c) {
        const double* s = x.mData[c];
        float* d = out.mData[c];
        if (g.moving) {
            for (std::uint32_t i = 0; i < n; ++i) d[i] = float(s[i] * g.values[i]);
        } else if (g.constant != 1.0) {
            const double k = g.constant;
            for (std::uint32_t i = 0; i < n; ++i) d[i] = float(s[i] * k);
        } else {
            for (std::uint32_t i = 0; i < n; ++i) d[i] = float(s[i]);
        }
    }
}

// buffer = buffer times gain's block values, the product taken in double precision (as a trip
// through a double work buffer gives it); nothing at all at rest at 1.
inline void applyGainInDouble(QSDAudioBuffer<float>& buffer, std::uint32_t n, const QSDEasingFloat<double>& gain) {
    const detail::BlockGain<double> g(&gain);
    if (!g.moving && g.constant == 1.0) return;
    for (std::uint32_t c = 0; c < buffer.mNumCh; ++c) {
        float* s = buffer.mData[c];
        if (g.moving)
            for (std::uint32_t i = 0; i < n; ++i) s[i] = float(double(s[i]) * g.values[i]);
        else
            for (std::uint32_t i = 0; i < n; ++i) s[i] = float(double(s[i]) * g.constant);
    }
}

}  // namespace qsd
