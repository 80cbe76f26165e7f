// The NW4 signal processor, a tone-shaping equaliser: bass and treble shelves and an air curve
// summed into one magnitude curve in dB and realised as a minimum-phase FIR, then fractional-order
// high and low cuts and an eased output gain. Works in display values (Hertz for the frequencies).
//
// Threads: init and cleanup on the engine's thread (they allocate); process, reset and the
// parameter pushes on the render thread, where nothing allocates, locks or calls the system (the
// curve design of a changed tone control runs inside the render call, on preallocated arrays).
#pragma once
#include <QSDEffectDSP.h>
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>

#include <memory>
#include <vector>

#include "QSDNW4Cut.h"
#include "QSDNW4Parameters.h"
#include "QSDNW4ToneCurve.h"

static_assert(QSDStage<QSDNW4ToneCurve, QSDStageSetup, float> && QSDStage<QSDNW4Cut, QSDStageSetup, float>);

// Its parameter ids come with the table: QSDNW4DSP::kBassGain is QSDNW4Parameters::kBassGain.
class QSDNW4DSP : public QSDEffectDSP<QSDNW4DSP, QSDNW4Parameters> {
public:
    void init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) override;
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override;
    void reset() override;
    void cleanup() override;

    // The FIR length for a sample rate: 2048 up to 48 kHz, 4096 up to 96 kHz, else 8192.
    static UInt32 firLength(double sampleRate) { return QSDNW4ToneCurve::firLength(sampleRate); }

    // For tests and benchmarks: the last total curve in dB, one value per bin (bin i at i fs / N).
    const std::vector<double>& totalCurve() const { return mToneCurve.totalCurve(); }
    const std::vector<double>& binFrequencies() const { return mToneCurve.binFrequencies(); }

private:
    std::unique_ptr<QSDEasingFloat<float>> mGain;  // dB in, linear gains in its ramp buffer
    // The stages in the order they run, in single precision on the host's buffer.
    QSDNW4ToneCurve mToneCurve;
    QSDNW4Cut mHighCut{QSDNW4Cut::Role::kHighCut};
    QSDNW4Cut mLowCut{QSDNW4Cut::Role::kLowCut};
    bool mInitialised = false;
};
