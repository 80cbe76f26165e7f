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
// Cost: the detector is kept from call to call as a stream, so a call computes only its n new
// detector samples, and each stage's running peak (a queue of candidates; one queue serves both
// stages while their windows end at the same sample) and running sum of squares slide on by n; a change of look-behind
// or linking, or a reset, starts the stream afresh from the look-ahead line. The running sum is summed afresh at least
// once every window length, which bounds its rounding drift. The two stages of both channels run their recursions side
// by side as four lanes, with vector exponentials (QSDFastMath.h).
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); process and reset on
// the render thread (no allocation, lock or system call).
#pragma once
#include <QSDBlockLine.h>
#include <QSDStageSetup.h>
#include <QSDAudioBuffer.h>
#include <QSDConsecMaxMag.h>
#include <QSDMidSide.h>
#include <QSDZeroedArray.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "QSDOkrelTilt.h"

class QSDOkrelLimiter {
public:
    // One gain computer's settings; times in ms.
    struct Stage {
        double attack, release, minRelease;
        std::uint32_t window, offset;
    };

    // One or two channels (more are not limited).
    void init(const QSDStageSetup& setup);
    void cleanup();
    // Clears the look-ahead line, the gain-reduction states and the tilt FIR.
    void reset();

    // Limits x (the processor's channels) in place.
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p);
    // The last block's meter value in dB: the mean over the channels of each channel's deepest
    // reduction.
    float meter() const { return mMeter; }

    // Gain computer over n samples of `detector` from `offset`, on its own (a fresh peak and RMS
    // analysis of the detector): writes the reduction in dB per sample into out and carries `state` on.
    void limiterCalcGr(const Stage& stage, const double* detector, double& state, double* out, std::uint32_t n,
                       double attackConstant, double releaseConstant);

    double lookAhead() const { return mLookAhead; }
    double ratioSlope() const { return mRatioSlope; }
    std::uint32_t lookBehind(double attackConstant) const;
    const double* firstStageStates() const { return mStates[0]; }
    const double* secondStageStates() const { return mStates[1]; }

private:
    void resetStates();  // everything reset() clears but the look-ahead line
    // What the detector stream depends on besides the line: a change starts it afresh.
    struct StreamKey {
        std::uint32_t lookBehind = 0;
        double linkAmount = 0, sideGain = 0;
        bool midSide = false;
        bool operator==(const StreamKey&) const = default;
    };

    // process without the meter kept: answers the block's meter value.
    float limit(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* p);
    // Channel c of the look-ahead line, delayed by the look-ahead, from the block written last.
    const double* delayed(std::uint32_t c) const { return mLine.delayed(c, mL); }
    // Appends the detector samples of this call and answers the index of its first window's start
    // (detector index 0, the line sample S + L before the tap) in mDetector.
    std::uint32_t extendDetector(std::uint32_t K, std::uint32_t n, std::uint32_t S, const StreamKey& key);
    // One stage of one channel: peak per sample into its analyser's output and (withTargets) the
    // target into mTarget. peaksKnown: the stage's peaks are already in its analyser's output.
    void analyzeStage(std::uint32_t stage, std::uint32_t c, const double* detector, std::uint32_t window,
                      std::uint32_t offset, bool fresh, std::uint32_t n, bool peaksKnown = false,
                      bool withTargets = true);
    double* targetRow(std::uint32_t stage, std::uint32_t c) {
        return mTarget.data() + (stage * 2 + c) * size_t(mMaxFrames);
    }
    // The same stage's squared crest factors (from its peaks) into mCrest.
    void analyzeCrests(std::uint32_t stage, std::uint32_t c, const double* detector, std::uint32_t window,
                       std::uint32_t offset, bool fresh, std::uint32_t n);
    // Every state of the K channels at 0 dB and every target of the block 0: nothing to reduce.
    bool atRest(std::uint32_t K) const;
    // Every first-stage peak of the block's n frames below qsd::kLimiterClearlyBelow.
    bool peaksClearlyBelowCeiling(std::uint32_t K, std::uint32_t n) const;
    // The block when atRest: both bands at gain 1; answers the meter value 0.
    float restingBlock(QSDAudioBuffer<double>& x, std::uint32_t K, std::uint32_t n);
    // The two bands of the delayed signal times the gains in mFirstGain and mSecondGain (or both 1,
    // with unity), into x; answers `meter`.
    float applyGains(QSDAudioBuffer<double>& x, std::uint32_t K, std::uint32_t n, float meter, bool unity = false);

    double mSampleRate = 44100;
    std::uint32_t mChannels = 0;
    std::uint32_t mMaxFrames = 0;
    std::uint32_t mL = 0;
    double mLookAhead = 0;
    double mRatioSlope = 1.0;
    float mMeter = 0;
    // From the settings, kept from block to block: the look-behind S, the side gain, log2 of the
    // release's crest scaling. mSettingsKnown false: work them out at the next block.
    std::uint32_t mLookBehind = 0;
    double mSideGain = 1.0, mReleaseSlope = 0.0;
    bool mSettingsKnown = false;
    double mStates[2][2] = {{0, 0}, {0, 0}};              // [stage][channel], dB
    std::unique_ptr<QSDAudioBuffer<double>> mFirstGain;   // linear
    std::unique_ptr<QSDAudioBuffer<double>> mSecondGain;  // linear
    // The detector stream per channel: the last L + 1 samples before this call's new ones stay in
    // front of them; moved to the start when the end is reached.
    std::unique_ptr<QSDAudioBuffer<double>> mDetector;
    std::uint32_t mDetectorEnd = 0, mDetectorCapacity = 0;
    bool mStreaming = false;  // false: the next call starts the stream afresh
    StreamKey mStreamKey;
    QSDBlockLine<double> mLine;                         // reaches 2L back
    std::unique_ptr<QSDAudioBuffer<float>> mFirBuffer;  // band A: the delayed signal through the tilt FIR
    QSDOkrelTilt mTilt;
    std::unique_ptr<QSDConsecMaxMag<double>> mPeaks[2][2];    // [stage][channel]
    double mSquares[2][2] = {{0, 0}, {0, 0}};                 // running sums of squares, [stage][channel]
    bool mReducing[2][2] = {{false, false}, {false, false}};  // a target of the block is not 0
    std::uint32_t mSlides[2][2] = {{0, 0}, {0, 0}};           // slides since each sum was summed afresh
    QSDZeroedArray<double> mCrest, mTarget;                   // [stage][channel][frame], 4 x N
    QSDZeroedArray<double> mLanes;                            // the four recursions' dB, interleaved, 4 x N
    std::unique_ptr<QSDMidSide<double>> mMidSide;
};
