// Real FFT of one channel with polar spectra: N real samples in, N/2 magnitudes and phases out
// (bins 0 .. N/2 - 1), and back. The Nyquist term is dropped in both directions, so forward then
// inverse returns a frame without its component at half the sample rate.
//
// Scaling: magnitude_k = (4/N) |X_k| with X_k the DFT, so a sinusoid of amplitude A on bin k that
// fills half of the frame (the other half zero-padded) reads A. The inverse takes the same scale.
// Built on the platform's packed real FFT, whose forward result is twice the DFT with the Nyquist
// value packed into the imaginary part of bin 0.
//
// A caller that changes only magnitudes can keep the complex spectrum instead: forwardSpectrum
// leaves the transform in a split-complex buffer of its own with the magnitudes beside it, and
// inverseScaled multiplies each bin by its new magnitude over its old one in place, which spares the
// conversion to polar form and back (an arctangent, a sine and a cosine per bin).
//
// Threads: construction and destruction allocate and plan (the owner's init/cleanup); forward and
// inverse run on the render thread and never allocate, lock or call the system.
#pragma once
#include <Accelerate/Accelerate.h>

#include <cstdint>
#include <memory>

template <typename T>
class QSDFFT;

template <>
class QSDFFT<float> {
public:
    // size: a power of two, at least 4.
    explicit QSDFFT(std::uint32_t size);
    ~QSDFFT() { vDSP_destroy_fftsetup(mSetup); }
    QSDFFT(const QSDFFT&) = delete;
    QSDFFT& operator=(const QSDFFT&) = delete;

    // N samples of x -> N/2 magnitudes and N/2 phases (radians).
    void forward(const float* x, float* magnitudes, float* phases);
    // N/2 magnitudes and phases -> N samples of x. x may not overlap the spectra.
    void inverse(float* x, const float* magnitudes, const float* phases);

    // N samples of x -> the spectrum (N/2 real and N/2 imaginary parts, scaled as the platform's
    // packed transform, Nyquist term 0) and its N/2 magnitudes, scaled as forward's.
    void forwardSpectrum(const float* x, DSPSplitComplex spectrum, float* magnitudes);
    // The spectrum with bin k's magnitude changed from magnitudes[k] to newMagnitudes[k] (phases
    // kept; a bin of magnitude 0 takes phase 0, as in polar form) -> N samples of x, as inverse
    // gives them. The spectrum is changed in place.
    void inverseScaled(float* x, DSPSplitComplex spectrum, const float* magnitudes, const float* newMagnitudes);

    std::uint32_t size() const { return mN; }

private:
    std::uint32_t mN = 0;
    std::uint32_t mHalf = 0;
    std::uint32_t mLog2N = 0;
    std::unique_ptr<float[]> mWorkA;        // N floats: interleaved complex or polar pairs
    std::unique_ptr<float[]> mWorkB;        // N floats
    std::unique_ptr<float[]> mReal, mImag;  // N/2 floats each, the arrays of mSplit
    DSPSplitComplex mSplit = {nullptr, nullptr};
    float mForwardScale = 0;  // 2/N: the packed transform is twice the DFT
    float mInverseScale = 0.25f;
    FFTSetup mSetup = nullptr;
};
