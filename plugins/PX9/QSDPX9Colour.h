// The stages of PX9 that colour the signal without dynamics or modulation: input gain and reference
// level (1), hum and noise (2), converter colour "Lo-Fi Crunch" (3), soft clip (5), sample-and-hold
// decimation "Lo-Fi Type" (6) and output gain (9). Each works in place on the processor's
// double-precision working buffer; "mix" is the processor's Master Mix ramp, advanced once per block
// before stage 1.
//
// Threads: init and cleanup where the processor is built; the rest on the render thread, without
// allocation.
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDBiquadM.h>
#include <QSDEasingFloat.h>
#include <QSDFIRFilter.h>

#include <cstdint>
#include <memory>
#include <vector>

class QSDPX9Colour {
public:
    void init(UInt32 maxFrames, double fs, UInt32 channels, QSDEasingFloat<double>* mix);
    void cleanup();
    // Clears the box filters and the converter filters; ramps, hum position and noise keep going.
    void reset();
    // Retargets the ramps whose parameters changed in this push.
    void retarget(const QSDParameterRecord* p);

    void inputGain(QSDAudioBuffer<double>& x, UInt32 n);
    void humAndNoise(QSDAudioBuffer<double>& x, UInt32 n);
    void converter(QSDAudioBuffer<double>& x, UInt32 n);
    void softClip(QSDAudioBuffer<double>& x, UInt32 n);
    void decimate(QSDAudioBuffer<double>& x, UInt32 n, float loFiType);
    void outputGain(QSDAudioBuffer<double>& x, UInt32 n);

    // Exposed for tests.
    UInt32 humPeriod() const { return UInt32(mHum.size()); }
    const std::vector<double>& humTable() const { return mHum; }
    double noiseScale() const { return mNoiseScale; }
    UInt32 boxLength(int which) const { return which == 0 ? mBox1Length : mBox2Length; }

    // The converter's transfer curve for one emphasised sample v, with the sign taken from the
    // unfiltered sample d and the crunch value c.
    double transfer(double v, double d, double c) const;

private:
    void mixInto(double* channel, const double* wet, UInt32 n) const;
    static UInt32 holdGroups(float* samples, UInt32 n, UInt32 length, UInt32 phase, float& held);

    UInt32 mMaxFrames = 0;
    UInt32 mNumCh = 0;
    double mFs = 44100;
    QSDEasingFloat<double>* mMix = nullptr;
    std::unique_ptr<QSDEasingFloat<double>> mInputGain, mOutputGain, mRefLevel, mNoiseGain, mCrunch, mLoFiAmount;

    // Hum and noise.
    std::vector<double> mHum;
    UInt32 mHumPosition = 0;
    double mNoiseScale = 0;
    std::vector<std::uint32_t> mNoiseStates;
    std::vector<double> mScratch, mGain;

    // Converter colour.
    std::unique_ptr<QSDAudioBuffer<double>> mCopy;
    std::unique_ptr<QSDBiquadM<double>> mEmphasis, mDeEmphasis, mHighPass;
    std::vector<double> mMakeup;
    double mThreshSmooth = 0, mThreshSmoothThresh = 0;

    // Decimation.
    UInt32 mBox1Length = 1, mBox2Length = 1;
    std::unique_ptr<QSDFIRFilter<float>> mBox1, mBox2;
    std::vector<float> mPath1, mPath2;
    std::vector<double> mW22, mWet;
    UInt32 mHoldPhase1 = 0, mHoldPhase2 = 0;  // position in the current hold group, shared by the channels
    std::vector<float> mHeld1, mHeld2;        // per channel: the value the current group holds
};
