// Real FFT of one channel with polar spectra: N real samples in, N/2 magnitudes and phases out
// (bins 0 .. N/2 - 1), and back. The Nyquist term is dropped in both directions, so forward then
// inverse returns a frame without its component at half the sample rate.
//
// Scaling: magnitude_k = (4/N) |X_k| with X_k the DFT, so a sinusoid of amplitude A on bin k that
// fills half of the frame (the other half zero-padded) reads A. The inverse takes the same scale.
// Built on the platform's packed real FFT, whose forward result is twice the DFT with the Nyquist
// value packed into the imaginary part of bin 0.
//
// Threads: construction and destruction allocate and plan (the owner's init/cleanup); forward and
// inverse run on the render thread and never allocate, lock or call the system.
#pragma once
#include <Accelerate/Accelerate.h>

#include <cstdint>

template <typename T>
class QSDFFT;

template <>
class QSDFFT<float> {
public:
    // size: a power of two, at least 4.
    explicit QSDFFT(std::uint32_t size);
    ~QSDFFT();
    QSDFFT(const QSDFFT&) = delete;
    QSDFFT& operator=(const QSDFFT&) = delete;

    // N samples of x -> N/2 magnitudes and N/2 phases (radians).
    void forward(const float* x, float* magnitudes, float* phases);
    // N/2 magnitudes and phases -> N samples of x. x may not overlap the spectra.
    void inverse(float* x, const float* magnitudes, const float* phases);

    std::uint32_t size() const { return mN; }

private:
    std::uint32_t mN = 0;
    std::uint32_t mHalf = 0;
    std::uint32_t mLog2N = 0;
    float* mWorkA = nullptr;  // N floats: interleaved complex or polar pairs
    float* mWorkB = nullptr;  // N floats
    DSPSplitComplex mSplit = {nullptr, nullptr};
    float mForwardScale = 0;  // 2/N: the packed transform is twice the DFT
    float mInverseScale = 0.25f;
    FFTSetup mSetup = nullptr;
};
