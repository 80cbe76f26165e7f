// Stage 3 of PX9, converter colour ("Lo-Fi Crunch"): a copy of the signal is emphasised, bent by a
// low-level transfer curve chosen by the sign of the unfiltered sample, de-emphasised by the exact
// inverse, made up and high-passed at 16 Hz, then mixed with the signal by Master Mix. The three
// filters are fixed, designed once at init; every stage of the chain runs in one loop per channel,
// sample by sample, with the filter states in registers through the block.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDZeroedArray.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "QSDPX9Stage.h"

class QSDPX9ConverterColour : public QSDFollowingStage<QSDPX9ConverterColour> {
public:
    void init(const QSDPX9StageSetup& setup);
    // Clears the three filters; the crunch ramp keeps going.
    void reset();
    // Follows Lo-Fi Crunch (retargets when it changed).
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n);
    bool resting() const { return !mCrunch->isMoving(); }
    void cleanup();

    // The transfer curve for one emphasised sample v, with the sign taken from the unfiltered sample
    // d and the crunch value c. Exposed for tests.
    double transfer(double v, double d, double c) const;

private:
    std::uint32_t mNumCh = 0;
    double mFs = 44100;
    const QSDEasingFloat<double>* mMix = nullptr;
    std::unique_ptr<QSDEasingFloat<double>> mCrunch;
    // Sections {b0, b1, b2, a1, a2} of the emphasis, the de-emphasis and the high-pass.
    double mEmphasis[5] = {}, mDeEmphasis[5] = {}, mHighPass[5] = {};
    // Per channel the states w1, w2 of the three sections, in that order.
    QSDZeroedArray<double> mStates;
    QSDZeroedArray<double> mMakeup;
    double mThreshSmooth = 0, mThreshSmoothThresh = 0;
};
