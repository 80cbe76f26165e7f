// Stage 8 of PX9: wow and flutter. Two low-frequency modulators, a slow wow and an eighteen times
// faster flutter, move the read point of a short delay line; Wow/Flutter Mix blends the modulated
// read with the unmodulated one. The read point always sits a few samples behind the newest input
// (4 at the host rate, 2 in HQ instances), and that fixed delay is part of the processor's latency.
// The excursion is divided by the speed, so the pitch deviation is the same at the three speeds.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread (or the owner's reset), without allocation, lock or system call.
#pragma once
#include <QSDParameterList.h>

#include <cstdint>
#include <memory>

#include <QSDBlockLine.h>
#include "QSDPX9Stage.h"

class QSDPX9WowFlutter : public QSDFollowingStage<QSDPX9WowFlutter> {
public:
    // One modulator: phase in cycles in [0, 1), depth in ms at speed 1 Hz, rate multiplier.
    struct LFO {
        double phase;
        double depth;
        double multiplier;
    };

    void init(const QSDPX9StageSetup& setup);
    void cleanup();
    // Clears the modulation line; LFO phases and ramps keep their state.
    void reset();
    std::uint32_t fixedDelay() const { return mFixedDelay; }
    // ceil(fs * depth / (multiplier * 1000) * 2): the most an LFO asks for at speed >= 0.5 Hz and
    // amount <= 1.
    static std::uint32_t wfCalcMaxDelayInSamps(double depthMs, double multiplier, double fs);
    // Follows Wow/Flutter Amount, Master Mix, Wow/Flutter Mix, Wow/Flutter Speed and Wow/Flutter
    // Phase, and retargets when one of them changed.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n);
    bool resting() const {
        return !mSpeed->isMoving() && !mPhase->isMoving() && !mAmount->isMoving() && !mMix->isMoving();
    }

    // For tests and benchmarks.
    std::uint32_t lineLength() const { return mLineLength; }
    // The largest modulation delay a read may use (samples, on top of the fixed delay): what the
    // line holds behind the block beyond the fixed delay and the interpolator's reach.
    double maxModulationDelay() const { return mMaxModDelay; }
    const LFO& wow() const { return mWow; }
    const LFO& flutter() const { return mFlutter; }
    // Set by the last process call: the modulation was bypassed (a pure fixed delay).
    bool bypassed() const { return mBypassed; }

private:
    void retarget(const QSDParameterRecord* p);
    const double* speedSums(std::uint32_t n);
    void modulate(std::uint32_t n, bool positions, double base);

    double mFs = 44100;
    std::uint32_t mNumCh = 0;
    std::uint32_t mMaxFrames = 0;
    std::uint32_t mFixedDelay = 4;
    bool mHQ = false;
    std::uint32_t mLineLength = 0;
    double mMaxModDelay = 0;
    bool mBypassed = true;

    std::unique_ptr<QSDParameterList> mTriggers;  // the five parameters process reads
    LFO mWow{0.0, 13.8, 1.0};
    LFO mFlutter{0.0, 2.14, 18.0};
    std::unique_ptr<QSDEasingFloat<double>> mSpeed, mPhase, mAmount, mMix;
    QSDBlockLine<double> mLine;
    std::unique_ptr<QSDAudioBuffer<double>> mWet;        // per channel: the modulated read
    std::unique_ptr<QSDAudioBuffer<double>> mDelay;      // per channel: modulation delay, then read positions
    std::unique_ptr<QSDAudioBuffer<double>> mLfoPhase;   // wow, flutter: channel 0's unwrapped phases in cycles
    std::unique_ptr<QSDAudioBuffer<double>> mSpeedSums;  // running sum of the speed ramp's block
    std::uint32_t mSumsFrames = 0;                       // how many sums hold for a speed resting at mSumsSpeed
    double mSumsSpeed = 0.0;
    std::unique_ptr<const double*[]> mDry;   // per channel: the fixed-delay read
    std::unique_ptr<const double*[]> mTaps;  // per channel: the oldest frame the line holds
};
