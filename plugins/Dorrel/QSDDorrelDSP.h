// The Dorrel signal processor (filter-limiter), in double precision on a work buffer at the
// instance rate: input drive (Okrel Threshold as positive gain) -> clip colour -> limiter A, keyed
// by a copy through the same filter with its order capped at 4 -> the swept filter (resonance peak,
// high-pass, low-pass) -> saturation -> limiter B -> digital clipper at -0.01 dBFS; then at the host
// rate (postProcess) the clipper again in an oversampled instance, and the output gain. The latency
// is 2 L (each limiter delays by its look-ahead L).
//
// Non-finite input samples enter as silence, so a NaN or an infinity never reaches the filter and
// gain-computer states.
//
// Threads: init and cleanup on a host thread or the engine's dispatch queue (they allocate);
// process, postProcess, reset and the per-block parameter pushes on the render thread (no
// allocation, lock or system call).
#pragma once
#include <QSDEffectDSP.h>
#include <QSDEasingFloat.h>

#include <memory>

#include "QSDDorrelClipColour.h"
#include "QSDDorrelDigitalClipper.h"
#include "QSDDorrelFilter.h"
#include "QSDDorrelLimiter.h"
#include "QSDDorrelParameters.h"
#include "QSDDorrelSaturation.h"

static_assert(QSDStage<QSDDorrelClipColour> && QSDStage<QSDDorrelFilter> &&
              QSDStage<QSDDorrelLimiter, QSDDorrelStageSetup> && QSDStage<QSDDorrelSaturation, QSDDorrelStageSetup> &&
              QSDStage<QSDDorrelDigitalClipper>);

// Its parameter ids come with the table: QSDDorrelDSP::kFilterFreq is QSDDorrelParameters::kFilterFreq.
class QSDDorrelDSP : public QSDEffectDSP<QSDDorrelDSP, QSDDorrelParameters> {
public:
    void init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) override;
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override;
    void postProcess(QSDAudioBuffer<float>& buffer, UInt32 frames, const AudioTimeStamp* timeStamp) override;
    void reset() override;
    void cleanup() override;

private:
    // After the stages followed a block, no ramp process advances moves. A ramp that is not moving
    // after its vRamp rests with that block's values made (none of these reads another ramp), so
    // while no destination is set, advancing it by up to as many frames changes nothing.
    bool resting() const;

    std::unique_ptr<QSDAudioBuffer<double>> mWork;
    std::unique_ptr<QSDAudioBuffer<double>> mDetectorCopy;
    std::unique_ptr<QSDEasingFloat<double>> mDrive;      // dB, chained to linear
    std::unique_ptr<QSDEasingFloat<double>> mSectionOn;  // Okrel On/Off, read by both limiters and the saturation
    std::unique_ptr<QSDEasingFloat<double>> mOutput;     // host rate; dB, chained to linear
    double mHostRate = 44100;
    // The stages in the order they run; the digital clipper runs again at the host rate in an
    // oversampled instance.
    QSDDorrelClipColour mAnalogClip;
    QSDDorrelFilter mDetectorFilter{QSDDorrelFilter::Role::kDetector};
    QSDDorrelLimiter mLimiterA{QSDDorrelLimiter::Role::kA};
    QSDDorrelFilter mFilter{QSDDorrelFilter::Role::kMain};
    QSDDorrelSaturation mAnalogSat;
    QSDDorrelLimiter mLimiterB{QSDDorrelLimiter::Role::kB};
    QSDDorrelDigitalClipper mDigitalClip, mDigitalClipPost;
    // Blocks of up to this many frames find every ramp resting, their values made: while no
    // parameter process follows changes, the stages skip following (0: not known to rest).
    QSDFollowGate mFollow;
    bool mInitialised = false;
};
