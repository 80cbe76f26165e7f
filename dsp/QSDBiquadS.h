// A multichannel biquad cascade whose specification (frequency, gain, Q, order, type) glides to new
// values instead of jumping, with a continuous order: a fractional order is rendered as two cascades
// of the neighbouring integer orders, crossfaded (cascade 1 always holds the even, cascade 2 the odd
// one of the two, and the cascade that changes its order is always the one whose weight is 0).
//
//   QSDBiquadS<double> lp(8, channels, maxFrames, sampleRate);
//   lp.mUpdateInterval = 4;                                  // recompute every 4 samples while gliding
//   lp.setFromSpecs(2000.0, 0.0, 0.0, 4.5, kQSDBiquadSLowPass);
//   lp.process(&buffer, n);                                  // in place
//
// The frequency glides in log frequency over 500 ms for the span 1 Hz .. 20 kHz, gain and Q over
// 500 ms for a span of 18, the order over 1000 ms for a span of 16 (a change lasts at least a
// quarter of that); the first specification is taken at once.
//
// Types: 1 low-pass and 2 high-pass (Butterworth of integer order by the bilinear transform, the
// cut-off kept at or below 0.99 fs/2; order 0 passes the signal), 3 peaking (one cookbook section,
// its frequency kept at or below 0.99 fs/2 too, so its poles stay inside the unit circle). Other
// types leave the cascades as pass-throughs.
//
// While nothing glides, a cascade whose weight is exactly 0 is not run: its state is cleared instead,
// so when an order glide fades it in it starts from silence, as a freshly cleared cascade would.
// After every block, non-finite state values are cleared and denormal ones flushed, so a NaN or an
// infinity at the input does not outlive the block it arrived in.
//
// Threads: construction and destruction in the owner's init/cleanup (they allocate); setFromSpecs,
// process and clear on the render thread (no allocation, lock or system call).
#pragma once
#include <Accelerate/QSDKernelDispatch.h>
#include <QSDAudioBuffer.h>
#include <QSDCheck.h>
#include <QSDEasingFloat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

enum QSDBiquadSType : std::int32_t {
    kQSDBiquadSLowPass = 1,
    kQSDBiquadSHighPass = 2,
    kQSDBiquadSPeaking = 3,
};

template <typename T>
class QSDBiquadS {
public:
    // One cascade: coefficients b0, b1, b2, a1, a2 per section, and per channel a state of 2S + 2
    // values in direct form I with shared histories: entries 0, 1 are the last two inputs (older
    // first), entries 2k + 2, 2k + 3 the last two outputs of section k, which are also the input
    // history of section k + 1.
    struct Cascade {
        T* mCoefs = nullptr;
        T** mState = nullptr;
        int mSections = 0;
        double mFrequency = -1, mGain = 0, mQ = 0, mOrder = -1;
        std::int32_t mType = 0;
        bool mIdle = false;  // not run in the last block (weight 0 at rest); its state is cleared
    };

    bool mSmoothing = false;
    std::uint32_t mUpdateInterval = 0;  // samples between coefficient updates while gliding; 0 or 1: every sample
    std::uint32_t mMaxStages = 0, mMaxCh = 0, mMaxFrames = 0;
    double mSampleRate = 44100.0;
    T* mWeights = nullptr;  // per-sample weight of cascade 1 in a gliding block
    T mWeight = T(1);
    std::unique_ptr<QSDAudioBuffer<T>> mScratch;  // the input of cascade 2
    std::unique_ptr<QSDEasingFloat<T>> mFrequency, mGain, mQ, mOrder;
    double mSpecFrequency = -1, mSpecGain = 0, mSpecQ = 0, mSpecOrder = -1;
    std::int32_t mSpecType = 0;
    Cascade mCascade[2];

    QSDBiquadS(std::uint32_t maxStages, std::uint32_t maxCh, std::uint32_t maxFrames, double sampleRate)
        : mMaxStages(maxStages), mMaxCh(maxCh), mMaxFrames(maxFrames), mSampleRate(sampleRate) {
        QSDCheck("QSDBiquadS", maxStages < 64);
        QSDCheck("QSDBiquadS", maxCh < 64);
        const std::uint32_t sections = std::max(maxStages, 1u);
        for (Cascade& c : mCascade) {
            c.mCoefs = new T[5 * sections]();
            c.mState = new T*[std::max(maxCh, 1u)]();
            for (std::uint32_t ch = 0; ch < maxCh; ++ch) c.mState[ch] = new T[2 * sections + 2]();
            resetCoef(c);
        }
        // The Butterworth section terms 2 sin(pi (2m + 1) / 2N) depend on the order alone: made once
        // here rather than at every coefficient update of a glide.
        mPoleTerms = new double[(2 * sections + 2) * sections]();
        for (std::uint32_t order = 1; order <= 2 * sections + 1; ++order)
            for (std::uint32_t m = 0; m < order / 2 && m < sections; ++m)
                mPoleTerms[order * sections + m] = 2.0 * std::sin(M_PI * (2 * m + 1) / (2.0 * order));
        mWeights = new T[std::max(maxFrames, 1u)]();
        mScratch = QSDAudioBuffer<T>::makeOwning(maxCh, maxFrames);
        mFrequency = makeSmoother(500, 9.903487552536127);
        mFrequency->addRampFunction(kQSDRampFunctionExp, nullptr);
        mGain = makeSmoother(500, 18);
        mQ = makeSmoother(500, 18);
        mOrder = makeSmoother(1000, 16);
    }
    ~QSDBiquadS() {
        for (Cascade& c : mCascade) {
            for (std::uint32_t ch = 0; ch < mMaxCh; ++ch) delete[] c.mState[ch];
            delete[] c.mState;
            delete[] c.mCoefs;
        }
        delete[] mWeights;
        delete[] mPoleTerms;
    }
    QSDBiquadS(const QSDBiquadS&) = delete;
    QSDBiquadS& operator=(const QSDBiquadS&) = delete;

    // Starts a glide to a new specification; the same five values again start nothing. Non-finite
    // values are refused.
    void setFromSpecs(double frequency, double gainDB, double q, double order, std::int32_t type) {
        if (frequency == mSpecFrequency && gainDB == mSpecGain && q == mSpecQ && order == mSpecOrder &&
            type == mSpecType)
            return;
        if (!std::isfinite(frequency) || !std::isfinite(gainDB) || !std::isfinite(q) || !std::isfinite(order)) return;
        mSpecFrequency = frequency;
        mSpecGain = gainDB;
        mSpecQ = q;
        mSpecOrder = order;
        mSpecType = type;
        mFrequency->setDestWithMinPerc(std::log(std::max(frequency, 1.0)), 0.25);
        mGain->setDestWithMinPerc(gainDB, 0.25);
        mQ->setDestWithMinPerc(q, 0.25);
        mOrder->setDestWithMinPerc(std::max(order, 0.0), 0.25);
        mSmoothing = true;
    }

    // Filters the first min(buffer channels, maxCh) channels of n <= maxFrames frames in place.
    void process(QSDAudioBuffer<T>* buffer, std::uint32_t n) {
        QSDCheck("process", n <= mMaxFrames);
        if (n == 0) return;
        const std::uint32_t channels = std::min(buffer->mNumCh, mMaxCh);
        if (!mSmoothing) {
            processAtRest(buffer, channels, n);
        } else {
            processGliding(buffer, channels, n);
        }
        for (Cascade& c : mCascade)
            for (std::uint32_t ch = 0; ch < channels; ++ch) sanitise(c.mState[ch], 2 * c.mSections + 2);
    }

    // Zeroes the whole state of both cascades on every channel.
    void clear() {
        for (Cascade& c : mCascade)
            for (std::uint32_t ch = 0; ch < mMaxCh; ++ch)
                std::fill(c.mState[ch], c.mState[ch] + 2 * mMaxStages + 2, T(0));
    }

    // Designs both cascades and the weight for one set of (smoothed) values.
    void calcAllCoefForSpecs(double frequency, double gainDB, double q, double order) {
        const double s = double(mMaxStages);
        const int j = 0.5 * order >= s ? int(2 * mMaxStages) - 1 : int(order);
        const double share = std::min(order - j, 1.0);  // weight of the higher of the two orders
        if (j % 2 != 0) {
            calcCoefForSpecs(mCascade[0], frequency, gainDB, q, j + 1);
            calcCoefForSpecs(mCascade[1], frequency, gainDB, q, j);
            mWeight = T(share);
        } else {
            calcCoefForSpecs(mCascade[0], frequency, gainDB, q, j);
            calcCoefForSpecs(mCascade[1], frequency, gainDB, q, j + 1);
            mWeight = T(1.0 - share);
        }
    }

    // Designs one cascade for an integer order with the type last given to setFromSpecs.
    void calcCoefForSpecs(Cascade& c, double f, double gainDB, double q, int order) {
        const std::int32_t type = mSpecType;
        if (f == c.mFrequency && gainDB == c.mGain && q == c.mQ && double(order) == c.mOrder && type == c.mType) return;
        if (double(order) != c.mOrder) {
            for (std::uint32_t ch = 0; ch < mMaxCh; ++ch)
                std::fill(c.mState[ch] + 2, c.mState[ch] + 2 * mMaxStages + 2, T(0));
        }
        resetCoef(c);
        c.mFrequency = f;
        c.mGain = gainDB;
        c.mQ = q;
        c.mOrder = double(order);
        c.mType = type;
        const double nyquistLimit = double(float(0.99 * mSampleRate * 0.5));
        if (type == kQSDBiquadSPeaking) {
            if (!(q > 0.0)) return;  // no bandwidth: stays a pass-through
            const double fc = std::min(f, nyquistLimit);
            const double a = std::pow(10.0, gainDB / 40.0);
            const double w = 2.0 * M_PI * fc / mSampleRate;
            const double alpha = std::sin(w) / (2.0 * q);
            const double a0 = 1.0 + alpha / a;
            setSection(c, 0, (1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0,
                       -2.0 * std::cos(w) / a0, (1.0 - alpha / a) / a0);
            c.mSections = 1;
            return;
        }
        if (type != kQSDBiquadSLowPass && type != kQSDBiquadSHighPass) return;
        const int n = std::max(order, 0);
        const bool high = type == kQSDBiquadSHighPass;
        const double fc = std::min(f, nyquistLimit);
        const double k =
            high ? std::tan(M_PI * (mSampleRate * 0.5 - fc) / mSampleRate) : std::tan(M_PI * fc / mSampleRate);
        const double sign = high ? -1.0 : 1.0;
        const double k2 = k * k;
        int section = 0;
        const double* poleTerms = mPoleTerms + std::size_t(n) * std::max(mMaxStages, 1u);
        for (int m = 0; m < n / 2; ++m) {
            const double p = poleTerms[m];
            const double d = 1.0 + p * k + k2;
            setSection(c, section++, k2 / d, sign * 2.0 * k2 / d, k2 / d, sign * (2.0 * k2 - 2.0) / d,
                       (1.0 - p * k + k2) / d);
        }
        if (n % 2 != 0) {
            const double d = 1.0 + k;
            setSection(c, section++, k / d, sign * k / d, 0.0, -sign * (1.0 - k) / d, 0.0);
        }
        c.mSections = section;
    }

    // Pass-through: b0 = 1 in every section, one section.
    void resetCoef(Cascade& c) {
        std::fill(c.mCoefs, c.mCoefs + 5 * std::max(mMaxStages, 1u), T(0));
        for (std::uint32_t s = 0; s < std::max(mMaxStages, 1u); ++s) c.mCoefs[5 * s] = T(1);
        c.mSections = 1;
    }

private:
    double* mPoleTerms = nullptr;                       // [order][section]
    static constexpr std::uint32_t kDispatchFrom = 64;  // samples

    std::unique_ptr<QSDEasingFloat<T>> makeSmoother(double milliseconds, double range) {
        auto ramp = std::make_unique<QSDEasingFloat<T>>(mMaxFrames, &mSampleRate);
        ramp->setRampTime(std::max(milliseconds, 1000.0 / mSampleRate));
        ramp->setRange(range);
        ramp->armSnap();
        return ramp;
    }

    static void setSection(Cascade& c, int s, double b0, double b1, double b2, double a1, double a2) {
        T* k = c.mCoefs + 5 * s;
        k[0] = T(b0), k[1] = T(b1), k[2] = T(b2), k[3] = T(a1), k[4] = T(a2);
    }

    // Runs every section of a cascade over samples [from, to) of one channel in place.
    static void run(const Cascade& c, T* state, T* x, std::uint32_t from, std::uint32_t to) {
        if (from >= to) return;
        if (c.mSections == 0) {  // no section: the signal passes; the input history still follows it
            state[0] = to - from >= 2 ? x[to - 2] : state[1];
            state[1] = x[to - 1];
            return;
        }
        // Each section reads the history its input had before this run: the previous section's
        // outputs as they were, saved before that section overwrote them.
        T inX2 = state[0], inX1 = state[1];
        for (int s = 0; s < c.mSections; ++s) {
            const T* k = c.mCoefs + 5 * s;
            T x2 = inX2, x1 = inX1;
            T y2 = state[2 * s + 2], y1 = state[2 * s + 3];
            inX2 = y2, inX1 = y1;
            T history[4] = {x2, x1, y2, y1};
            auto kernel = [](T* x, std::uint32_t from, std::uint32_t to, const T* k, T* h) {
                const T b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
                T x2 = h[0], x1 = h[1], y2 = h[2], y1 = h[3];
                for (std::uint32_t i = from; i < to; ++i) {
                    const T in = x[i];
                    const T y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                    x2 = x1, x1 = in, y2 = y1, y1 = y;
                    x[i] = y;
                }
                h[0] = x2, h[1] = x1, h[2] = y2, h[3] = y1;
            };
            // Long runs go to the FMA build where the processor has it (a shorter recursion chain);
            // the short runs between coefficient updates of a glide stay inline, where a dispatched
            // call per section and segment would cost more than it saves.
            if (to - from >= kDispatchFrom)
                qsd::dispatch(kernel, x, from, to, k, history);
            else
                kernel(x, from, to, k, history);
            x2 = history[0], x1 = history[1], y2 = history[2], y1 = history[3];
            if (s == 0) state[0] = x2, state[1] = x1;
            state[2 * s + 2] = y2, state[2 * s + 3] = y1;
        }
    }

    void clearCascade(Cascade& c) {
        for (std::uint32_t ch = 0; ch < mMaxCh; ++ch) std::fill(c.mState[ch], c.mState[ch] + 2 * mMaxStages + 2, T(0));
    }

    void processAtRest(QSDAudioBuffer<T>* buffer, std::uint32_t channels, std::uint32_t n) {
        const T w = mWeight;
        // A cascade weighted exactly 0 contributes nothing: skip it and clear it.
        const bool runFirst = w != T(0), runSecond = w != T(1);
        for (int i = 0; i < 2; ++i) {
            Cascade& c = mCascade[i];
            const bool runs = i == 0 ? runFirst : runSecond;
            if (!runs && !c.mIdle) clearCascade(c);
            c.mIdle = !runs;
        }
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            T* x = buffer->mData[ch];
            if (runFirst && runSecond) {
                T* y = mScratch->mData[ch];
                std::memcpy(y, x, sizeof(T) * n);
                run(mCascade[0], mCascade[0].mState[ch], x, 0, n);
                run(mCascade[1], mCascade[1].mState[ch], y, 0, n);
                for (std::uint32_t i = 0; i < n; ++i) x[i] = x[i] * w + y[i] * (T(1) - w);
            } else {
                const int only = runFirst ? 0 : 1;
                run(mCascade[only], mCascade[only].mState[ch], x, 0, n);
            }
        }
    }

    void processGliding(QSDAudioBuffer<T>* buffer, std::uint32_t channels, std::uint32_t n) {
        for (Cascade& c : mCascade) {
            if (c.mIdle) c.mIdle = false;  // cleared when it went idle: resumes from silence
        }
        for (std::uint32_t ch = 0; ch < channels; ++ch)
            std::memcpy(mScratch->mData[ch], buffer->mData[ch], sizeof(T) * n);
        mFrequency->vRamp(n);
        mGain->vRamp(n);
        mQ->vRamp(n);
        mOrder->vRamp(n);
        const T* hz = mFrequency->rampBuffer();
        const T* gain = mGain->rampBuffer();
        const T* q = mQ->rampBuffer();
        const T* order = mOrder->rampBuffer();
        const std::uint32_t interval = std::max(mUpdateInterval, 1u);
        // The block runs in segments between coefficient updates; within one, each section runs over
        // the whole segment (the same arithmetic as sample by sample).
        std::uint32_t counter = 0;  // every block starts with an update
        std::uint32_t start = 0;
        while (start < n) {
            if (counter >= interval) counter = 0;
            if (counter == 0)
                calcAllCoefForSpecs(double(hz[start]), double(gain[start]), double(q[start]), double(order[start]));
            const std::uint32_t end = std::min(n, start + (interval - counter));
            std::fill(mWeights + start, mWeights + end, mWeight);
            for (std::uint32_t ch = 0; ch < channels; ++ch) {
                run(mCascade[0], mCascade[0].mState[ch], buffer->mData[ch], start, end);
                run(mCascade[1], mCascade[1].mState[ch], mScratch->mData[ch], start, end);
            }
            counter += end - start;
            start = end;
        }
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            T* x = buffer->mData[ch];
            const T* y = mScratch->mData[ch];
            for (std::uint32_t i = 0; i < n; ++i) x[i] = x[i] * mWeights[i] + y[i] * (T(1) - mWeights[i]);
        }
        if (!mFrequency->isMoving() && !mGain->isMoving() && !mQ->isMoving() && !mOrder->isMoving()) mSmoothing = false;
    }

    static void sanitise(T* state, int count) {
        for (int i = 0; i < count; ++i) {
            const T v = state[i];
            if (!std::isfinite(v) || std::fabs(v) < T(1e-300)) state[i] = T(0);
        }
    }
};
