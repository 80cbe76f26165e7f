// Dorrel's two look-ahead limiters (ceiling -0.1 dBFS, look-ahead L = 128 samples up to 48 kHz,
// 256 up to 96 kHz, 512 above, each delaying by L): limiter A before the filter, keyed by the
// filtered detector copy, and limiter B after the saturation stage, keyed by the signal itself. Both
// share one gain computer and are crossfaded with their delayed input by the section-on ramp (Okrel
// On/Off); limiter B's dry side also takes the input drive back out while the section fades.
//
// The gain computer smooths toward its target with the exact exponential coefficient e^(-T/tau): a
// deep overshoot shortens the attack to a fraction of a sample period, and the state then lands on
// its target rather than past it.
//
// Cost: each limiter's running peaks are kept from call to call, so a call slides them on by its n
// new detector samples (a reset, a bypassed block or a change of linking starts them afresh); both
// channels recurse side by side in two lanes with vector exponentials and logarithms.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); the rest on the
// render thread (no allocation, lock or system call).
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDAudioBuffer.h>
#include <QSDCircularBuffer.h>
#include <QSDConsecMaxMag.h>
#include <QSDEasingFloat.h>

#include <cstdint>
#include <memory>
#include <vector>

class QSDDorrelLimiter {
public:
    void init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels);
    void cleanup();
    // Clears the three delay lines and the gain-reduction states.
    void reset();

    // Follows Okrel On/Off and Okrel Stereo Link; advances the section-on and link-change ramps.
    void retarget(const QSDParameterRecord* p, std::uint32_t n);
    // x in place; `key` is the filtered detector copy of x. `drive` is the input drive's ramp (linear
    // values): limiter B removes it from its dry side; both rest only while it rests at 0 dB.
    void processA(QSDAudioBuffer<double>& x, const QSDAudioBuffer<double>& key, const QSDEasingFloat<double>& drive,
                  std::uint32_t n);
    void processB(QSDAudioBuffer<double>& x, const QSDEasingFloat<double>& drive, std::uint32_t n);

    // Gain computer over n samples, on its own (a fresh peak analysis of the detector): the peak of
    // the L detector samples from i, reduction in dB per sample into out; `state` carries on.
    // linkExtra: extra release ms per sample (null: none).
    void limiterCalcGr(double attackMs, double releaseMs, const double* detector, double& state, double* out,
                       std::uint32_t n, const double* linkExtra);

    std::uint32_t lookAhead() const { return mL; }
    const QSDEasingFloat<double>& sectionOn() const { return *mSectionOn; }
    bool linked() const { return mLinked; }
    const double* statesA() const { return mStateA; }
    const double* statesB() const { return mStateB; }

private:
    // Section off at rest (no fade, no drive): the delayed input passes and the states rest at 0.
    bool bypassed(const QSDEasingFloat<double>& drive) const;
    void limit(QSDAudioBuffer<double>& x, QSDCircularBuffer<double>& line,
               const QSDCircularBuffer<double>& detectorLine, double* states, double attackMs,
               const QSDEasingFloat<double>& drive, bool undrivenDry, std::uint32_t n);
    // mLink[from .. from + count) = the largest magnitude over the channels of the detector samples
    // there (detector index 0 is the line sample L before the tap).
    void fillLink(const QSDCircularBuffer<double>& line, std::uint32_t from, std::uint32_t count);
    // Limiter `which` (0: A, 1: B): its running peaks slid on by the n new samples of `line`, the
    // recursion from `states`, and the linear gains per channel into mGain.
    void computeGains(std::uint32_t which, const QSDCircularBuffer<double>& line, double* states, double attackMs,
                      std::uint32_t channels, std::uint32_t n);
    // The recursion over n frames of two lanes (interleaved in mLanes: targets in, dB out).
    void recurse(double* states, double attackMs, double releaseMs, const double* linkExtra, std::uint32_t n);

    double mSampleRate = 44100;
    std::uint32_t mChannels = 0, mL = 0;
    bool mLinked = false;
    double mStateA[2] = {0, 0}, mStateB[2] = {0, 0};
    std::vector<double> mLink;  // linked detector magnitudes, L + N
    std::unique_ptr<QSDCircularBuffer<double>> mDetectorLine, mLineA, mLineB;
    std::unique_ptr<QSDEasingFloat<double>> mSectionOn;
    std::unique_ptr<QSDEasingFloat<double>> mLinkChange;    // extra release ms after a link change
    std::unique_ptr<QSDConsecMaxMag<double>> mPeaks[2][2];  // [limiter][channel]; linked: channel 0's for both
    bool mStreaming[2] = {false, false};                    // false: the limiter's next call starts afresh
    bool mStreamLinked[2] = {false, false};
    std::vector<double> mTargets;                   // 2 x N
    std::vector<double> mLanes;                     // two lanes interleaved, 2 x N
    std::unique_ptr<QSDAudioBuffer<double>> mGain;  // linear
};
