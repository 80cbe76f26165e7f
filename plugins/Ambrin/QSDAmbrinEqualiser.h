// Bass and treble: an FIR equaliser whose magnitude curve is the sum of two first-order shelf
// shapes in dB. The bass shape at fb is 20 log10((B - 1) / sqrt((f/fb)^2 + 1) + 1), the treble shape
// at ft uses (1 - 1 / sqrt((f/ft)^2 + 1)) instead, with B = 2^(|G|/6); a cut is the exact mirror in dB
// of the boost of the same size, and 0 dB is flat.
//
// The curves are recomputed and the FIR redesigned only in blocks in which their parameters changed
// (and in the first one); the FIR runs in single precision. FIR length: 1024 taps up to 48 kHz,
// 2048 up to 96 kHz, 4096 above.
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call (the FIR design included).
#pragma once
#include <QSDFAMEQ.h>
#include <QSDRateTier.h>
#include <QSDStageSetup.h>

#include <cstdint>
#include <memory>
#include <vector>

class QSDAmbrinEqualiser {
public:
    static std::uint32_t firLengthFor(double fs) { return 1024 * qsd::rateTier(fs); }

    void init(const QSDStageSetup& setup);
    void cleanup();
    // Clears the FIR's histories.
    void reset();
    // In place on x: the curve when its parameters changed, then the FIR.
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params);

    // For tests: the FIR length, the bin count, the bin frequencies and the total curve in dB.
    std::uint32_t firLength() const { return mFIRLength; }
    std::uint32_t bins() const { return mNumBins; }
    const double* binFrequencies() const { return mBinFreqs.data(); }
    const double* curve() const { return mEQCurve.data(); }

private:
    void eqCalcCurve(const QSDParameterRecord* params);

    std::uint32_t mFIRLength = 1024;
    std::uint32_t mNumBins = 512;
    std::unique_ptr<QSDFAMEQ<float>> mEQ;
    std::vector<double> mBinFreqs, mBassCurve, mTrebleCurve, mEQCurve;
    std::unique_ptr<QSDAudioBuffer<float>> mEQBuffer;
};
