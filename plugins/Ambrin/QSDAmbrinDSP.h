// The Ambrin signal processor, for headphone listening: the cross-channel feed, bass and treble,
// the monitoring switches, left/right balance, a soft start that fades the output in whenever the
// host's transport starts playing, and output gain, in double precision on a stereo working buffer.
// Zero latency; the engine runs it in its plain build, at the host rate only.
//
// Threads: init and cleanup on a host thread (they allocate); process, the per-block setParameter
// push and setIsPlaying on the render thread; reset on the render thread or with it held off by the
// engine. Nothing on the render thread allocates, locks or calls the system.
#pragma once
#include <QSDEffectDSP.h>
#include <QSDEasingFloat.h>

#include <memory>

#include "QSDAmbrinCrossFeed.h"
#include "QSDAmbrinEqualiser.h"
#include "QSDAmbrinMonitoring.h"
#include "QSDAmbrinParameters.h"

static_assert(QSDStage<QSDAmbrinCrossFeed> && QSDStage<QSDAmbrinEqualiser> && QSDStage<QSDAmbrinMonitoring>);

class QSDAmbrinDSP : public QSDEffectDSP<QSDAmbrinDSP, QSDAmbrinParameters> {  // ids as QSDAmbrinDSP::kAmount
public:
    void init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) override;
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override;
    // Clears the delay line and the equaliser's histories; ramps, filter states, monitoring, balance
    // and soft start are kept.
    void reset() override;
    void cleanup() override;

    // For tests and benchmarks.
    QSDAmbrinCrossFeed& crossFeed() { return mCrossFeed; }
    QSDAmbrinEqualiser& equaliser() { return mEqualiser; }
    QSDAmbrinMonitoring& monitoring() { return mMonitoring; }

private:
    void process_stereoBalance(UInt32 n);
    void process_softStart(UInt32 n);
    void process_outputGain(UInt32 n);

    std::unique_ptr<QSDAudioBuffer<double>> mWork;
    QSDAmbrinCrossFeed mCrossFeed;
    QSDAmbrinEqualiser mEqualiser;
    QSDAmbrinMonitoring mMonitoring;
    std::unique_ptr<QSDEasingFloat<double>> mBalanceRamp;  // balance / 100
    std::unique_ptr<QSDAudioBuffer<double>> mBalanceGains;
    std::unique_ptr<QSDEasingFloat<double>> mSoftStartRamp;
    bool mSoftStartEnabled = false;
    bool mWasPlaying = false;
    std::unique_ptr<QSDEasingFloat<double>> mOutputGain;  // dB in, linear gain out
    bool mInitialised = false;
};
