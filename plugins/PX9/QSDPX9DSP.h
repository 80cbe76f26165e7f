// The PX9 signal processor: input gain and reference level, hum and noise, converter colour, a
// look-ahead compressor, soft clip, lo-fi decimation, the lo-fi equaliser curve, wow and flutter
// and output gain, in double precision on a working buffer. The engine builds one instance at the
// host rate and one oversampled for HQ mode; both run this code at their own rate.
#pragma once
#include <QSDEffectDSP.h>
#include <QSDEasingFloat.h>
#include <QSDZeroedArray.h>

#include <memory>
#include <vector>

#include "QSDPX9Compressor.h"
#include "QSDPX9ConverterColour.h"
#include "QSDPX9Decimation.h"
#include "QSDPX9EqCurve.h"
#include "QSDPX9HumNoise.h"
#include <QSDBlockLine.h>
#include "QSDPX9Parameters.h"
#include "QSDPX9WowFlutter.h"

static_assert(QSDStage<QSDPX9HumNoise, QSDPX9StageSetup> && QSDStage<QSDPX9ConverterColour, QSDPX9StageSetup> &&
              QSDStage<QSDPX9Compressor, QSDPX9StageSetup> && QSDStage<QSDPX9Decimation, QSDPX9StageSetup> &&
              QSDStage<QSDPX9EqCurve, QSDPX9StageSetup> && QSDStage<QSDPX9WowFlutter, QSDPX9StageSetup>);

// Its parameter ids come with the table: QSDPX9DSP::kInputGain is QSDPX9Parameters::kInputGain.
class QSDPX9DSP : public QSDEffectDSP<QSDPX9DSP, QSDPX9Parameters> {
public:
    void init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) override;
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override;
    void reset() override;
    void cleanup() override;

private:
    void gains(QSDAudioBuffer<float>& in, QSDAudioBuffer<double>& x, UInt32 n);
    void softClip(QSDAudioBuffer<double>& x, UInt32 n);
    void outputGain(QSDAudioBuffer<double>& x, UInt32 n, QSDAudioBuffer<float>* out);
    bool resting() const;

    std::unique_ptr<QSDAudioBuffer<double>> mWork;
    std::unique_ptr<QSDEasingFloat<double>> mMasterMix;
    // Input gain and reference level before the chain, output gain after it and the reference level
    // taken out again: the reference level changes the level inside the chain only.
    std::unique_ptr<QSDEasingFloat<double>> mInputGain, mRefLevel, mOutputGain;
    QSDZeroedArray<double> mScratch;
    QSDPX9HumNoise mHumNoise;
    QSDPX9ConverterColour mConverterColour;
    QSDPX9Compressor mCompressor;
    QSDPX9Decimation mDecimation;
    QSDPX9EqCurve mEqCurve;
    QSDPX9WowFlutter mWowFlutter;
    QSDFollowGate mFollow;
    UInt32 mPad = 0;
    QSDBlockLine<double> mPadLine;  // HQ instances: aligns the latency to the host rate
    bool mInitialised = false;
};
