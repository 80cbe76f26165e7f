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
#include <QSDFAMEQ.h>
#include <QSDVSButterworth.h>

#include <memory>
#include <vector>

#include "QSDNW4Parameters.h"

// Its parameter ids come with the table: QSDNW4DSP::kBassGain is QSDNW4Parameters::kBassGain.
class QSDNW4DSP : public QSDEffectDSP<QSDNW4DSP, QSDNW4Parameters> {
public:
    static constexpr UInt32 kMaxCutOrder = 8;

    void init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) override;
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override;
    void reset() override;
    void cleanup() override;

    // The FIR length for a sample rate: 2048 up to 48 kHz, 4096 up to 96 kHz, else 8192.
    static UInt32 firLength(double sampleRate);

    // For tests and benchmarks: the last total curve in dB, one value per bin (bin i at i fs / N).
    const std::vector<double>& totalCurve() const { return mTotal; }
    const std::vector<double>& binFrequencies() const { return mFreqs; }

private:
    // One cut: its filter and on/off ramp, and the parameter ids that drive it.
    struct Cut {
        std::unique_ptr<QSDVSButterworth<float>> filter;
        std::unique_ptr<QSDEasingFloat<float>> onOff;
        UInt32 onOffId, freqId, slopeId;
    };

    void updateCurve();
    void shelf(std::vector<double>& curve, double frequency, double gainDB, double slope, bool treble);
    void air(double amount, double mix);
    void cutStage(Cut& cut, UInt32 frames, QSDAudioBuffer<float>& signal);

    std::unique_ptr<QSDEasingFloat<float>> mGain;  // dB in, linear gains in its ramp buffer
    UInt32 mFirLength = 0;
    UInt32 mBins = 0;
    std::unique_ptr<QSDFAMEQ<float>> mEQ;
    std::vector<double> mAir, mTreble, mBass, mFreqs, mTotal;
    std::unique_ptr<QSDAudioBuffer<float>> mScratch;
    Cut mHighCut{nullptr, nullptr, kHighCutOnOff, kHighCutFreq, kHighCutSlope};
    Cut mLowCut{nullptr, nullptr, kLowCutOnOff, kLowCutFreq, kLowCutSlope};
};
