// Stage 4 of PX9: a look-ahead compressor whose character lives in tables, and the gain-reduction
// meter. The detector reads the peak of the next look-ahead samples; a gain computer in decibels,
// sample by sample, moves the reduction toward a target taken from the overshoot, with attack and
// release time constants that depend on the target, on the distance from the recent mean reduction
// and on the level. The audio is delayed by the look-ahead so the reduction is under way when a peak
// arrives. Knob steps 0..20 are Compression Amount / 5.
//
// Threads: init and cleanup where the processor is built (they allocate); reset and process on the
// render thread (or with it held off), without allocation, locks or system calls.
#pragma once
#include <QSDConsecMax.h>
#include <QSDZeroedArray.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <QSDBlockLine.h>
#include "QSDPX9Stage.h"

class QSDPX9Compressor : public QSDFollowingStage<QSDPX9Compressor> {
public:
    static constexpr int kLevelColumns = 23;

    void init(const QSDPX9StageSetup& setup);
    // Clears the look-ahead and gain-history lines: no reduction right after.
    void reset();
    // Follows Compression Amount, Comp Attack Time Constant, Comp Release Time Constant and Comp
    // Stereo Link (retargets when they changed); run reads the Master Mix block already advanced.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n);
    bool resting() const { return !mKnob->isMoving() && !mAttack->isMoving() && !mRelease->isMoving(); }
    void cleanup();
    std::uint32_t lookAhead() const { return mLookAhead; }
    // The last block's meter value in dB (0 or negative): the deepest reduction of the block before
    // make-up and mix, channel 0's when linked, else the mean of the channels'.
    float meter() const;

    // For tests and benchmarks.
    std::uint32_t averagingWindow() const { return mWindow; }
    bool linked() const { return mLinked; }
    float meterValue(std::uint32_t channel) const { return channel < mMeter.size() ? mMeter[channel] : 0.0f; }
    // The last block's reduction in dB (0 or positive) of a channel, sample by sample.
    const double* reduction(std::uint32_t channel) const { return mHistoryLine.delayed(channel, 0); }

private:
    void compForCh(std::uint32_t c, std::uint32_t n);
    void updateTableForKnob(double knob);
    double compCalcGr(double target, double delta, double levelIndex, double attack, double release,
                      double previous) const;

    std::uint32_t mNumCh = 0;
    std::uint32_t mInCh = 0;
    std::uint32_t mLookAhead = 0;  // lambda
    std::uint32_t mWindow = 0;     // W
    double mStep = 0;              // 1000 / (640 fs): tau = 1 is a 640 ms time constant
    bool mLinked = false;
    const QSDEasingFloat<double>* mMix = nullptr;  // the processor's Master Mix ramp

    QSDBlockLine<double> mLookAheadLine;
    QSDBlockLine<double> mHistoryLine;   // reduction in dB of every past sample
    QSDBlockLine<double> mDetectorLine;  // per channel (only channel 0 when linked): the detector of past samples
    std::unique_ptr<QSDAudioBuffer<double>> mGain;
    std::unique_ptr<QSDConsecMax<double>> mPeak;
    // The detector line's newest lambda samples and the running maximum's state were made by the
    // last block in the present link mode: a block computes only its n new detector samples and
    // carries the maximum on. Cleared by reset and by a change of link mode.
    bool mDetectorCarries = false;
    std::vector<double> mPeakMax;        // per channel: the running maximum's state at the end of the
    std::vector<std::int32_t> mPeakPos;  // last block
    std::unique_ptr<QSDEasingFloat<double>> mKnob, mAttack, mRelease;
    QSDZeroedArray<double> mThresh;       // per-sample threshold while the knob moves
    QSDZeroedArray<double> mMakeup;       // per-sample make-up in dB
    std::vector<float> mMeter;            // per channel, dB
    std::vector<const double*> mDelayed;  // per channel: the block delayed by lambda, then lambda newer samples

    // Threshold and make-up at the knob position at rest (NaN: not looked up yet), and how many
    // leading samples of mThresh and mMakeup already hold them.
    double mRestKnob = std::numeric_limits<double>::quiet_NaN(), mRestThresh = 0, mRestMakeup = 0;
    std::uint32_t mRestFilled = 0;
    double mLastKnob = -1;  // the rows below belong to this knob value
    // Coefficient rows at the last knob value: C0 and C1 as exponents for the fast exponential (see
    // updateTableForKnob), C2 as it is.
    double mZ0[kLevelColumns] = {}, mZ1[kLevelColumns] = {}, mC2[kLevelColumns] = {};
};
