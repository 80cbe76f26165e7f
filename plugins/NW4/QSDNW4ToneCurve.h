// NW4's tone curve: bass and treble shelves and an air curve summed into one magnitude curve in dB
// (the shelves scaled by Master Mix) and realised as a minimum-phase FIR in single precision. The
// curve is recomputed and the FIR redesigned only in blocks in which one of their parameters
// changed (and in the first one).
//
// Threads: init and cleanup where the processor is built (they allocate); process and reset on the
// render thread, without allocation, lock or system call (the curve design runs on preallocated
// arrays).
#pragma once
#include <QSDFAMEQ.h>
#include <QSDStageSetup.h>

#include <cstdint>
#include <memory>
#include <vector>

class QSDNW4ToneCurve {
public:
    // The FIR length for a sample rate: 2048 up to 48 kHz, 4096 up to 96 kHz, else 8192.
    static std::uint32_t firLength(double sampleRate) { return 2048 * qsd::rateTier(sampleRate); }

    void init(const QSDStageSetup& setup);
    void cleanup();
    // Clears the FIR's histories.
    void reset();
    // The curve when its parameters changed, then the FIR on x in place.
    void process(QSDAudioBuffer<float>& x, std::uint32_t n, const QSDParameterRecord* params);

    // The last total curve in dB, one value per bin (bin i at i fs / N), and the bins' frequencies.
    const std::vector<double>& totalCurve() const { return mTotal; }
    const std::vector<double>& binFrequencies() const { return mFreqs; }

private:
    void updateCurve(const QSDParameterRecord* p);
    void shelf(std::vector<double>& curve, double frequency, double gainDB, double slope, bool treble);
    void air(double amount, double mix);

    std::uint32_t mFirLength = 0;
    std::uint32_t mBins = 0;
    std::unique_ptr<QSDFAMEQ<float>> mEQ;
    std::vector<double> mAir, mTreble, mBass, mFreqs, mTotal;
};
