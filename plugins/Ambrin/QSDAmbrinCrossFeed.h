// The cross-channel feed: each channel is delayed by an interaural time that follows Angle, passed
// (Realism 0 only) through a first-order allpass whose corner follows Angle, reduced above 800 Hz by
// a shelf, scaled by Amount and added to the other channel. The direct paths get a compensating
// high shelf at 500 Hz and the sum is brought back down in level.
//
// Realism: 0 "Most Realistic" = delay, allpass and shelves; 1 "More Realistic" = delay and
// shelves; 2 "Standard" = no delay (it glides to 0), shelves only. The allpass runs at every
// Realism so that its state is current, and a change of Realism crossfades the cross paths into or
// out of it over 150 ms (as the monitoring switches do) instead of switching in one sample.
//
// The three controls (cross gain, allpass corner, delay) glide on ramps armed to snap, so the first
// block of a fresh instance starts at the set values. The delay is read with linear interpolation
// at fractional positions, so a change of Angle glides without clicks.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call.
#pragma once
#include <QSDCircularBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>

#include <cstdint>
#include <memory>
#include <new>

#include "QSDAmbrinFilters.h"

// out[k] = history read at positions[k] with linear interpolation. A whole-number position reads
// that one sample, so a position at the newest sample never touches the slot after it.
void QSDAmbrinReadDelayed(const double* history, const double* positions, double* out, std::uint32_t n);

class QSDAmbrinCrossFeed {
public:
    static constexpr double kCrossGainPerPercent = 0.00941;
    static constexpr double kCrossLevel = 0.7079457843841379;           // -3 dB on the cross paths
    static constexpr double kLevelCompensation = 0.205672;              // 1 - this x g on the sum
    static constexpr double kHeadDelaySeconds = 0.0002703488372093023;  // 0.093 m / 344 m/s
    static constexpr double kAllpassFadeSeconds = 0.15;

    // Largest interaural delay in samples at fs: 18 at 44100 Hz, 20 at 48000 Hz, 39 at 96000 Hz.
    static std::uint32_t maxDelayFor(double fs);

    void init(const QSDStageSetup& setup);
    void cleanup();
    // Clears the delay line; ramps and filter states are kept.
    void reset();
    // In place on the stereo block x (channel 0 left, 1 right).
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params);

    // For tests.
    const QSDEasingFloat<double>& delayRamp() const { return *mDelayRamp; }
    const QSDEasingFloat<double>& cornerRamp() const { return *mCornerRamp; }
    // The largest magnitude held in any filter state.
    double largestState() const;
    // The smallest non-zero magnitude held in any filter state (0 when all are zero).
    double smallestNonZeroState() const;

private:
    double mFs = 44100;
    std::uint32_t mMaxFrames = 0;
    std::uint32_t mMaxDelay = 0;
    std::unique_ptr<QSDCircularBuffer<double>> mDelayLine;
    std::unique_ptr<QSDAudioBuffer<double>> mReadPositions;
    std::unique_ptr<QSDAudioBuffer<double>> mCrossPaths;  // channel 0 goes to the left output, 1 to the right
    std::unique_ptr<QSDEasingFloat<double>> mCrossGainRamp;
    std::unique_ptr<QSDEasingFloat<double>> mCornerRamp;
    std::unique_ptr<QSDEasingFloat<double>> mDelayRamp;
    QSDAmbrinShelf mCrossShelf;
    QSDAmbrinShelf mDirectShelf;
    QSDAmbrinAllpass mAllpass;
    double mAllpassMix = 0;        // share of the allpass output in the cross paths, 0 to 1
    double mAllpassMixStep = 0;    // per sample while crossfading
    bool mAllpassMixArmed = true;  // the first block after init takes the set Realism at once
};
