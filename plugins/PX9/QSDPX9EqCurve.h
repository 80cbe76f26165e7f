// Stage 7 of PX9: the equaliser curve. A long minimum-phase FIR colours the spectrum with a curve
// drawn from three measured responses: an air response that is always there, and two lo-fi
// responses between which Lo-Fi Amount moves; Master Mix scales the whole curve in decibels, so at
// Master Mix 0 the stage is transparent. The FIR itself runs in single precision.
//
// The curve and the FIR design run only in blocks in which Lo-Fi Amount or Master Mix changed, plus
// the first block. The first design after init or reset is taken up at once (nothing was heard
// through the flat filter it replaces); later designs crossfade over 50 ms.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call (the FIR design included).
#pragma once
#include <QSDFAMEQ.h>
#include <QSDZeroedArray.h>

#include <cstdint>
#include <memory>

#include "QSDPX9Stage.h"

class QSDPX9EqCurve : public QSDFollowingStage<QSDPX9EqCurve> {
public:
    // FIR length 512 up to 48 kHz, 1024 up to 96 kHz, else 2048.
    void init(const QSDPX9StageSetup& setup);
    void cleanup();
    // Clears the FIR equaliser's histories (a pending design is taken up at once).
    void reset();
    std::uint32_t firLength() const { return mFirLength; }
    // follow recomputes the curve from Lo-Fi Amount and Master Mix when they changed (and in the first
    // block); run converts x to single precision, runs the FIR and converts back.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n);
    // The curve has no ramp: a crossfade to a new design runs on in run.
    bool resting() const { return true; }

    // For tests: the total curve in dB at each bin, the bin frequencies, the bin count.
    const double* totalCurve() const { return mTotal.data(); }
    const double* binFrequencies() const { return mFreqs.data(); }
    std::uint32_t bins() const { return mBins; }
    // For tests: the FIR equaliser (its coefficient sets and crossfade state).
    const QSDFAMEQ<float>& equaliser() const { return *mEq; }

private:
    void calcEqCurve(const QSDParameterRecord* params);

    std::uint32_t mNumCh = 0;
    std::uint32_t mFirLength = 512;
    std::uint32_t mBins = 256;
    std::unique_ptr<QSDFAMEQ<float>> mEq;
    QSDZeroedArray<double> mAir, mLofi, mFreqs, mTotal, mLookup;
    std::unique_ptr<QSDAudioBuffer<float>> mFir;  // the working block in single precision
    bool mAirBuilt = false;
};
