// Okrel's look-ahead limiter: a ceiling of -0.1 dBFS with a selectable ratio. The delayed signal is
// split by a minimum-phase tilt FIR into band A (the lows, falling 3 dB per octave above 300 Hz) and
// band B = delayed - A, so the bands always sum back to the delayed signal. Each band gets the gain
// of its own gain computer, both reading the same rectified detector: the first stage (attack 15 ms,
// release 150 ms, whole look-ahead window) for band A, a second stage whose speed Warmth sets for
// band B. Stereo input is always linked, by Link Amount, in left/right or mid/side.
//
// The gain computer smooths toward its target with the exact exponential coefficient e^(-T/tau): a
// short time constant (a deep overshoot, a high rate) brings the state to its target at once and
// never past it.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); process and reset on
// the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDAudioBuffer.h>
#include <QSDCircularBuffer.h>
#include <QSDConsecMaxMag.h>
#include <QSDConsecRms.h>
#include <QSDFAMEQ.h>
#include <QSDMidSide.h>

#include <cstdint>
#include <memory>
#include <vector>

class QSDOkrelLimiter {
public:
    // One gain computer's settings; times in ms.
    struct Stage {
        double attack, release, minRelease;
        std::uint32_t window, offset;
    };

    void init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels);
    void cleanup();
    // Clears the look-ahead line, the gain-reduction states and the tilt FIR.
    void reset();

    // Limits x (the processor's channels) in place; answers the block's meter value in dB (the mean
    // over the channels of each channel's deepest reduction).
    float process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p);

    // Gain computer over n samples of `detector` from `offset`: writes the reduction in dB per sample
    // into out and carries `state` on.
    void limiterCalcGr(const Stage& stage, const double* detector, double& state, double* out, std::uint32_t n,
                       double attackConstant, double releaseConstant);

    double lookAhead() const { return mLookAhead; }
    double ratioSlope() const { return mRatioSlope; }
    std::uint32_t lookBehind(double attackConstant) const;
    const double* firstStageStates() const { return mFirstState; }
    const double* secondStageStates() const { return mSecondState; }

private:
    // Channel c of the look-ahead line, delayed by the look-ahead, from the block written last.
    const double* delayed(std::uint32_t c) const { return mLine->mTaps[c] + mLine->mTapOffsets[c] - mL; }

    double mSampleRate = 44100;
    std::uint32_t mChannels = 0;
    std::uint32_t mL = 0;
    double mLookAhead = 0;
    double mRatioSlope = 1.0;
    double mFirstState[2] = {0, 0};
    double mSecondState[2] = {0, 0};
    std::unique_ptr<QSDAudioBuffer<double>> mFirstGain;   // dB, then linear
    std::unique_ptr<QSDAudioBuffer<double>> mSecondGain;  // dB, then linear
    std::unique_ptr<QSDAudioBuffer<double>> mDetector;    // K x (L + N)
    std::vector<double> mLink;                            // L + N
    std::unique_ptr<QSDCircularBuffer<double>> mLine;     // N + 2L
    std::unique_ptr<QSDAudioBuffer<float>> mFirBuffer;    // band A: the delayed signal through the tilt FIR
    std::unique_ptr<QSDFAMEQ<float>> mTilt;
    std::unique_ptr<QSDConsecMaxMag<double>> mPeak;
    std::vector<double> mLevel;
    std::unique_ptr<QSDConsecRms<double>> mRms;
    std::unique_ptr<QSDMidSide<double>> mMidSide;
};
