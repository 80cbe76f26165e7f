// The first-order filters of the cross-channel feed, two channels each, in double precision.
//
// QSDAmbrinShelf: a high shelf built on a one-pole lowpass, lp = a lp + b x, y = x + (x - lp) D,
// with k = 3 fs, w = 2 pi f0, a = (k - w) / (k + w), b = 2 w / (k + w) and D = 2^(G/6) - 1: lows
// pass at unity, highs are scaled by 2^(G/6) (G in units where 6 means a factor of 2).
//
// QSDAmbrinAllpass: y = q y1 + q x - x1 with q = (1 - t) / (1 + t), t = pi f / fs. The corner is
// kept at kMinCorner or above: at 0 Hz q would be exactly 1 and the filter would hold whatever
// difference it had as a DC offset for good; a ramp's overshoot below 0 would make it unstable.
// Below 1 Hz the phase it adds to the audio band is negligible.
//
// Both cache their settings in single precision and recompute their coefficients only when the
// cached value differs (the cache starts empty, so the first sample computes them).
//
// Threads: render thread only; nothing allocates.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Filter states below 2^-1021 (exponent field under 2: the denormals and their neighbours) are
// set to zero so that long silence never leaves the slow denormal arithmetic running.
inline void QSDAmbrinFlushTiny(double& state) {
    if (std::fabs(state) < 0x1p-1021) state = 0.0;
}

class QSDAmbrinShelf {
public:
    static constexpr double kAmp = 8.656170245333781;  // 6 / ln 2

    void setSampleRate(double fs) {
        mK = 3.0 * fs;
        mHasCoefficients = false;
    }
    // Recomputes the coefficients when (f0, gain) as floats differ from the cached pair.
    void set(double f0, double gain) {
        const float f = float(f0), g = float(gain);
        if (mHasCoefficients && f == mF0 && g == mGain) return;
        mF0 = f;
        mGain = g;
        mHasCoefficients = true;
        const double w = 2.0 * M_PI * double(f);
        mA = (mK - w) / (mK + w);
        mB = 2.0 * w / (mK + w);
        mD = std::exp(double(g) / kAmp) - 1.0;
    }
    double process(double x, int channel) {
        double& lp = mLowpass[channel];
        lp = mA * lp + mB * x;
        return x + (x - lp) * mD;
    }
    void flushStates() {
        QSDAmbrinFlushTiny(mLowpass[0]);
        QSDAmbrinFlushTiny(mLowpass[1]);
    }
    void clearStates() { mLowpass[0] = mLowpass[1] = 0.0; }
    double state(int channel) const { return mLowpass[channel]; }

private:
    double mK = 3.0 * 44100.0;
    float mF0 = 0, mGain = 0;
    bool mHasCoefficients = false;
    double mA = 0, mB = 0, mD = 0;
    double mLowpass[2] = {0, 0};
};

class QSDAmbrinAllpass {
public:
    void setSampleRate(double fs) {
        mFs = fs;
        mHasCoefficient = false;
    }
    static constexpr double kMinCorner = 1.0;  // Hz: an offset decays with a time constant of 0.16 s

    void set(double corner) {
        const float f = float(std::max(corner, kMinCorner));
        if (mHasCoefficient && f == mCorner) return;
        mCorner = f;
        mHasCoefficient = true;
        const double t = M_PI * double(f) / mFs;
        mQ = (1.0 - t) / (1.0 + t);
    }
    double process(double x, int channel) {
        const double y = mQ * mY1[channel] + mQ * x - mX1[channel];
        mX1[channel] = x;
        mY1[channel] = y;
        return y;
    }
    void flushStates() {
        QSDAmbrinFlushTiny(mY1[0]);
        QSDAmbrinFlushTiny(mY1[1]);
    }
    void clearStates() { mX1[0] = mX1[1] = mY1[0] = mY1[1] = 0.0; }
    double state(int channel) const { return mY1[channel]; }

private:
    double mFs = 44100.0;
    float mCorner = 0;
    bool mHasCoefficient = false;
    double mQ = 1.0;
    double mX1[2] = {0, 0}, mY1[2] = {0, 0};
};
