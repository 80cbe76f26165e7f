// Arbitrary-magnitude FIR equaliser: the owner gives a curve in decibels, one value per FFT bin, and
// the equaliser designs a FIR with that magnitude (minimum phase by default, linear phase when
// mLinearPhase is non-zero), then replaces the running filter by a 50 ms crossfade.
//
//   QSDFAMEQ<float> eq;
//   eq.init(maxFrames, sampleRate, channels, 1024);
//   eq.setLength(1024);
//   eq.getFreqs(binFreqs);                       // 512 bin frequencies
//   eq.calcCurveWithKnownFreqs(curveDB, 512);    // design; taken up by the next performFir
//   eq.performFir(&buffer, n);                   // in place
//
// A design that nothing has been heard through the old filter for (the first block after init or
// after reset) is put in place at once: fading from a filter nobody heard would only let the wrong
// sound through for 50 ms. Every later design crossfades; one made while a crossfade runs waits for
// it to end.
//
// Threads: init, setLength and destruction allocate (owner's init/cleanup). calcCurveWithKnownFreqs,
// performFir, moveNewFirIntoPlace and reset run on the render thread (or the owner's reset) and never
// allocate, lock or call the system.
#pragma once
#include <Accelerate/Accelerate.h>
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDFIRCoef.h>
#include <QSDFIRFilter.h>

#include <cstdint>

template <typename T>
class QSDFAMEQ;

template <>
class QSDFAMEQ<float> {
public:
    static constexpr double kCrossfadeMs = 50.0;
    // Curve values beyond this are clamped: e^(240 ln(10)/20) = 1e12 is still a finite float tap,
    // while a few hundred dB more would overflow the exponential into infinities.
    static constexpr double kCurveLimitDB = 240.0;

    // The homomorphic minimum-phase design, in place on one split array of N = 2^log2N values packed
    // as the real transforms pack a real sequence (value n at realp[n/2] for even n, imagp[n/2] for
    // odd n). On entry realp[k], k < N/2, holds bin k's log magnitude in nepers (the Nyquist bin,
    // imagp[0], and the other imagp are ignored); on return the array holds the N taps whose
    // magnitude has that log. `setup` serves transforms of N points.
    static void minimumPhaseInPlace(FFTSetupD setup, std::uint32_t log2N, DSPDoubleSplitComplex z);

    QSDFAMEQ() = default;
    ~QSDFAMEQ();
    QSDFAMEQ(const QSDFAMEQ&) = delete;
    QSDFAMEQ& operator=(const QSDFAMEQ&) = delete;

    // Creates the filters (unit impulses of `length` taps), the ramp, the scratch and the work arrays.
    // length: a power of two of at least 4. The owner then sets mLinearPhase and calls setLength.
    void init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels, std::uint32_t length);
    // Same length as init; makes the FFT set-up.
    // Throws std::bad_alloc when the transform cannot be set up.
    void setLength(std::uint32_t length);

    // The bin frequencies k * sampleRate / length, k = 0 .. length/2 - 1.
    void getFreqs(double* out) const;
    void getFreqs(float* out) const;

    // Designs from a curve of length/2 values in dB and marks it pending (a newer design replaces a
    // pending one). A curve with a non-finite value is ignored; values beyond +-240 dB are clamped.
    void calcCurveWithKnownFreqs(const double* curveDB, std::uint32_t count);
    void calcCurveWithKnownFreqs(const float* curveDB, std::uint32_t count);

    // Filters the channels the buffer and the equaliser have in common, n <= maxFrames, in place.
    void performFir(QSDAudioBuffer<float>* buffer, std::uint32_t n);

    // Takes up the pending design, with or without crossfade (see above).
    void moveNewFirIntoPlace(bool crossfade);

    // Takes up a pending design without crossfade and silences both filters' histories.
    void reset();

    bool isPending() const { return mPending; }
    bool isCrossfading() const { return mCrossfading; }

    // Fields, in the order of the data model.
    std::int32_t mLinearPhase = 0;
    bool mLengthSet = false;
    double mSampleRate = 44100.0;
    QSDEasingFloat<float>* mRamp = nullptr;
    QSDAudioBuffer<float>* mScratch = nullptr;  // the incoming filter's output during a crossfade
    QSDFIRFilter<float>* mCurrent = nullptr;
    QSDFIRFilter<float>* mIncoming = nullptr;
    QSDFIRCoef<float>* mNewCoefs = nullptr;
    bool mPending = false;
    bool mCrossfading = false;
    FFTSetupD mFFTSetup = nullptr;
    std::uint32_t mLength = 0;
    std::uint32_t mNumFFTBinsHalf = 0;
    std::uint32_t mLog2Length = 0;
    double* mWorkA = nullptr;                           // length doubles
    double* mWorkB = nullptr;                           // length doubles
    DSPDoubleSplitComplex mSplit = {nullptr, nullptr};  // length/2 + length/2 doubles
    std::uint32_t mNumCh = 0;
    std::uint32_t mMaxFrames = 0;
    bool mHeardSinceReset = false;  // a block went through the current filter since init or reset

private:
    template <typename C>
    void design(const C* curveDB, std::uint32_t count);
    template <typename F>
    void binFrequencies(F* out) const;
    void release();
    void inverseRealFFT();  // mSplit (packed spectrum) -> mWorkA (real, unscaled by 1/N)
};
