// The Okrel signal processor (limiter-saturator), in double precision on a work buffer at the
// instance rate: input drive (Threshold as positive gain), the clip and saturation colour stages,
// the two-band look-ahead limiter with its gain-reduction meter, and the output gain with full or
// ratio-dependent drive compensation. The engine builds one instance at the host rate and one
// oversampled for HQ mode; everything, the output gain included, runs inside the converters in HQ.
//
// Non-finite input samples enter as silence, so a NaN or an infinity never reaches the filter and
// gain-computer states.
//
// Threads: init and cleanup on a host thread or the engine's dispatch queue (they allocate);
// process, reset and the per-block parameter pushes on the render thread (no allocation, lock or
// system call).
#pragma once
#include <QSDEffectDSP.h>
#include <QSDEasingFloat.h>

#include <memory>

#include "QSDOkrelClipColour.h"
#include "QSDOkrelLimiter.h"
#include "QSDOkrelParameters.h"
#include "QSDOkrelSaturation.h"

static_assert(QSDStage<QSDOkrelClipColour> && QSDStage<QSDOkrelSaturation> && QSDStage<QSDOkrelLimiter>);

// Its parameter ids come with the table: QSDOkrelDSP::kThreshold is QSDOkrelParameters::kThreshold.
class QSDOkrelDSP : public QSDEffectDSP<QSDOkrelDSP, QSDOkrelParameters> {
public:
    void init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) override;
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override;
    void reset() override;
    void cleanup() override;

    // For tests.
    QSDOkrelLimiter& limiter() { return mLimiter; }

private:
    std::unique_ptr<QSDAudioBuffer<double>> mWork;
    std::unique_ptr<QSDEasingFloat<double>> mDrive;   // dB, chained to linear
    std::unique_ptr<QSDEasingFloat<double>> mOutput;  // dB, chained to linear
    QSDOkrelClipColour mAnalogClip;
    QSDOkrelSaturation mAnalogSat;
    QSDOkrelLimiter mLimiter;
    bool mInitialised = false;
};
