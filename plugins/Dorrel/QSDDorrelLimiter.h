// Dorrel's look-ahead limiters (ceiling -0.1 dBFS, look-ahead L = 128 samples up to 48 kHz, 256 up
// to 96 kHz, 512 above, each delaying by L). The processor runs two: limiter A before the filter,
// keyed by the filtered detector copy, and limiter B after the saturation stage, keyed by the signal
// itself. Both use one gain computer and are crossfaded with their delayed input by the processor's
// section-on ramp (Okrel On/Off); limiter B's dry side also takes the input drive back out while
// the section fades.
//
// The gain computer smooths toward its target with the exact exponential coefficient e^(-T/tau): a
// deep overshoot shortens the attack to a fraction of a sample period, and the state then lands on
// its target rather than past it.
//
// Cost: the running peaks are kept from call to call, so a call slides them on by its n new
// detector samples (a reset, a bypassed block or a change of linking starts them afresh), and only
// peaks that can reach the ceiling are tracked (a block of quieter samples is one vector scan); both
// channels recurse side by side in two lanes with vector exponentials and logarithms.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); the rest on the
// render thread (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDConsecMaxMag.h>
#include <QSDEasingFloat.h>
#include <QSDZeroedArray.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <QSDBlockLine.h>
#include "QSDDorrelStage.h"

class QSDDorrelLimiter {
public:
    // A: keyed by the processor's detector copy, attack 0.4 L / fs. B: keyed by the signal itself,
    // attack 0.33 L / fs, its dry side undriven.
    enum class Role { kA, kB };

    explicit QSDDorrelLimiter(Role role) : mRole(role) {}

    void init(const QSDDorrelStageSetup& setup);
    void cleanup();
    // Clears the delay lines and the gain-reduction states.
    void reset();
    // Follows Okrel Stereo Link and advances the link-change ramp, then limits x in place (delayed by
    // L). Reads the drive and section-on ramps the processor advanced, and limiter A the detector
    // copy the processor filled.
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params) {
        process(x, x, n, params);
    }
    // The same from the block `in` (work, or the block signalBlock gave) into `out`: any other block,
    // such as the next limiter's signalBlock.
    void process(const QSDAudioBuffer<double>& in, QSDAudioBuffer<double>& out, std::uint32_t n,
                 const QSDParameterRecord* params) {
        follow(params, n);
        run(in, out, n);
    }
    // process in its two halves: following Okrel Stereo Link and advancing the link-change ramp,
    // then the limiting. resting: after follow, no ramp of the stage moves.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(const QSDAudioBuffer<double>& in, QSDAudioBuffer<double>& out, std::uint32_t n) {
        runOrPass(in, out, n, false);
    }
    // run, except that a block passing as it is (fully on, every gain 1) is not copied into `out`
    // when `out` has the limiter's channels: answers where the limited block is, `out` or a view of
    // the delayed input in the line, which the caller may change in place (no later block reads it).
    QSDAudioBuffer<double>& runToView(const QSDAudioBuffer<double>& in, QSDAudioBuffer<double>& out, std::uint32_t n) {
        return runOrPass(in, out, n, true);
    }
    bool resting() const { return !mLinkChange->isMoving(); }
    // Where the processor writes the next n samples of this limiter's input: straight into the
    // line when `work` has the limiter's channels, else `work` (copied in by process).
    QSDAudioBuffer<double>& signalBlock(QSDAudioBuffer<double>& work, std::uint32_t n) {
        if (work.mNumCh != mChannels || n == 0) return work;
        beginBlock(n);
        mSignalWritten = true;
        return *mSignalInLine;
    }
    // Limiter A: where the processor writes the next n detector samples before process: straight
    // into the line when the detector copy has the limiter's channels, else the detector copy
    // (copied in by process).
    QSDAudioBuffer<double>& keyBlock(std::uint32_t n) {
        if (mKey->mNumCh != mChannels || n == 0) return *mKey;
        beginBlock(n);
        mKeyWritten = true;
        return *mKeyInLine;
    }

    // Gain computer over n samples, on its own (a fresh peak analysis of the detector): the peak of
    // the L detector samples from i, reduction in dB per sample into out; `state` carries on.
    // linkExtra: extra release ms per sample (null: none).
    void limiterCalcGr(double attackMs, double releaseMs, const double* detector, double& state, double* out,
                       std::uint32_t n, const double* linkExtra);

    std::uint32_t lookAhead() const { return mL; }
    bool linked() const { return mLinked; }
    const double* states() const { return mState; }

private:
    // Section off at rest (no fade, no drive): the delayed input passes and the states rest at 0.
    bool bypassed() const { return mSectionOn->isAtRest(0.0) && !mDrive->isMoving() && mDrive->rampBuffer()[0] == 1.0; }
    // The line's next block begun, once per block, and the views of it pointed there (pointBlock).
    void beginBlock(std::uint32_t n) {
        if (!mBegun) pointBlock(n);
    }
    void pointBlock(std::uint32_t n);
    // Line channels first .. first + mChannels - 1 take `source`'s n samples (a mono source feeds
    // every one, a missing channel gives zeros).
    void copyIn(const QSDAudioBuffer<double>& source, std::uint32_t first, std::uint32_t n);
    // The detector: the line channel where it starts (the key's when there is one).
    const double* detector(std::uint32_t c) const { return mLine.delayed(mDetectorFirst + c, mL); }
    // mLink[from .. from + count) = the largest magnitude over the channels of the detector samples
    // there (detector index 0 is the sample L before the block).
    void fillLink(std::uint32_t from, std::uint32_t count);
    // The running peaks slid on by the n new detector samples, the recursion from the states, and
    // the linear gains per channel into mGain. True when every gain of the block is 1 (mGain then
    // left as it was).
    bool computeGains(double attackMs, std::uint32_t channels, std::uint32_t n);
    QSDAudioBuffer<double>& runOrPass(const QSDAudioBuffer<double>& in, QSDAudioBuffer<double>& out, std::uint32_t n,
                                      bool mayPass);
    // The usual block away from the ceiling, before computeGains: running on with the same linking,
    // the states at rest at 0, the analysers holding no peak and no new detector sample reaching
    // their floor. The analysers are then left as they are (empty), the states stored as +0, and
    // every gain is 1.
    bool quietBlock(std::uint32_t channels, std::uint32_t n);
    // The rest of computeGains once the peaks are in, out of line: blocks clearly below the ceiling
    // with both states at rest never come here. clear: every peak is clearly below.
    [[gnu::noinline]] bool gainsFromPeaks(const double* const* peaks, std::uint32_t sources, bool clear,
                                          double attackMs, std::uint32_t channels, std::uint32_t n);
    // With every target 0: whether both lanes' states rest at 0 dB (then stored as +0), so that
    // every gain is 1.
    bool restsAtZero(std::uint32_t channels) {
        if (!statesAtZero(channels)) return false;
        storeZeroStates(channels);
        return true;
    }
    bool statesAtZero(std::uint32_t channels) const {
        return mState[0] == 0.0 && mState[std::min(channels, 2u) - 1] == 0.0;
    }
    // Both lanes rest at 0 dB and every target is 0: the recursion keeps them at exactly 0 whatever
    // the release, and every gain is 1 (left to the caller). Two stores, not a loop the compiler
    // would make a call of.
    void storeZeroStates(std::uint32_t channels) {
        mState[0] = 0.0;
        if (channels > 1) mState[1] = 0.0;
    }
    // The recursion over n frames of two lanes (interleaved in mLanes: targets in, dB out).
    void recurse(double* states, double attackMs, double releaseMs, const double* linkExtra, std::uint32_t n);

    const Role mRole;
    double mSampleRate = 44100;
    std::uint32_t mChannels = 0, mL = 0;
    double mAttackMs = 0;  // by role, look-ahead and rate
    bool mLinked = false;
    double mState[2] = {0, 0};
    const QSDEasingFloat<double>* mDrive = nullptr;
    const QSDEasingFloat<double>* mSectionOn = nullptr;
    QSDAudioBuffer<double>* mKey = nullptr;  // limiter A: the detector copy
    // The signal in channels 0 .. C - 1, limiter A's key after it (one position for both).
    QSDBlockLine<double> mLine;
    std::uint32_t mDetectorFirst = 0;                          // the line channel of the detector's channel 0
    std::unique_ptr<QSDAudioBuffer<double>> mKeyInLine;        // a view of the key's next block in the line
    std::unique_ptr<QSDAudioBuffer<double>> mSignalInLine;     // a view of the signal's next block in the line
    std::unique_ptr<QSDAudioBuffer<double>> mPassed;           // a view of the delayed block runToView passed
    bool mBegun = false;                                       // this block begun in the line
    bool mSignalWritten = false;                               // this block's input is in the line
    bool mKeyWritten = false;                                  // this block's key is in the line
    QSDZeroedArray<double> mLink;                              // linked detector magnitudes, L + N
    std::unique_ptr<QSDEasingFloat<double>> mLinkChange;       // extra release ms after a link change
    std::unique_ptr<QSDConsecMaxMag<double, true>> mPeaks[2];  // per channel; linked: channel 0's
    QSDZeroedArray<double> mNoPeaks;                           // the peaks of a block none reached
    bool mStreaming = false;                                   // false: the next call starts afresh
    bool mStreamLinked = false;
    QSDZeroedArray<double> mTargets;                // 2 x N
    QSDZeroedArray<double> mLanes;                  // two lanes interleaved, 2 x N
    std::unique_ptr<QSDAudioBuffer<double>> mGain;  // linear
};
