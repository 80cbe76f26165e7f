/*
 * Wraps the platform's packed real FFT for one power-of-two frame length. It turns N samples into
 * N/2 scaled magnitudes and phases and back, or keeps the complex spectrum so that only magnitudes
 * change. The constructor plans the transform and owns the work arrays, and mSplit points into
 * mReal and mImag, so forward and inverse share those buffers on one object. forwardSpectrum and
 * inverseScaled work in a split buffer the caller supplies. Every path zeroes imagp[0], which
 * drops the Nyquist term.
 */
#include "QSDFFT.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <QSDCheck.h>

#include <cmath>

#include <cstring>
#include <new>

QSDFFT<float>::QSDFFT(std::uint32_t size) : mN(size), mHalf(size / 2) {
    QSDCheck("QSDFFT", size >= 4 && (size & (size - 1)) == 0);
    while ((1u << mLog2N) < mN) ++mLog2N;
    mWorkA = std::make_unique<float[]>(mN);
    mWorkB = std::make_unique<float[]>(mN);
    mReal = std::make_unique<float[]>(mHalf);
    mImag = std::make_unique<float[]>(mHalf);
    mSplit = {mReal.get(), mImag.get()};
    mForwardScale = 2.0f / float(mN);
    mSetup = vDSP_create_fftsetup(mLog2N, kFFTRadix2);
    if (!mSetup) throw std::bad_alloc();
}

void QSDFFT<float>::forward(const float* x, float* magnitudes, float* phases) {
    // Packs even samples into realp and odd samples into imagp, the layout the packed real
    // transform expects.
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(x), 2, &mSplit, 1, mHalf);
    vDSP_fft_zrip(mSetup, &mSplit, 1, mLog2N, kFFTDirection_Forward);
    mSplit.imagp[0] = 0.0f;  // the Nyquist term
    vDSP_ztoc(&mSplit, 1, reinterpret_cast<DSPComplex*>(mWorkA.get()), 2, mHalf);
    // mWorkB now holds (modulus, angle) pairs, and the scaling below reads only the moduli at even
    // positions.
    vDSP_polar(mWorkA.get(), 2, mWorkB.get(), 2, mHalf);
    vDSP_vsmul(mWorkB.get(), 2, &mForwardScale, magnitudes, 1, mHalf);
    const float zero = 0.0f;
    // Adding zero is a strided copy that gathers the angles from the odd positions of mWorkB.
    vDSP_vsadd(mWorkB.get() + 1, 2, &zero, phases, 1, mHalf);
}

void QSDFFT<float>::inverse(float* x, const float* magnitudes, const float* phases) {
    const float zero = 0.0f;
    // Interleaves magnitude and phase pairs, the polar layout that vDSP_rect reads.
    vDSP_vsadd(magnitudes, 1, &zero, mWorkA.get(), 2, mHalf);
    vDSP_vsadd(phases, 1, &zero, mWorkA.get() + 1, 2, mHalf);
    vDSP_rect(mWorkA.get(), 2, mWorkB.get(), 2, mHalf);
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(mWorkB.get()), 2, &mSplit, 1, mHalf);
    mSplit.imagp[0] = 0.0f;  // bin 0 is real and the Nyquist term is 0
    vDSP_fft_zrip(mSetup, &mSplit, 1, mLog2N, kFFTDirection_Inverse);
    vDSP_ztoc(&mSplit, 1, reinterpret_cast<DSPComplex*>(x), 2, mHalf);
    // Bins given at 2/N of the packed modulus come back as 4 times the samples, because the packed
    // forward and inverse pair scales by 2N, and 0.25 undoes that.
    vDSP_vsmul(x, 1, &mInverseScale, x, 1, mN);
}

void QSDFFT<float>::forwardSpectrum(const float* x, DSPSplitComplex spectrum, float* magnitudes) {
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(x), 2, &spectrum, 1, mHalf);
    vDSP_fft_zrip(mSetup, &spectrum, 1, mLog2N, kFFTDirection_Forward);
    spectrum.imagp[0] = 0.0f;  // the Nyquist term
    qsd::dispatchKernel(
        [](const float* re, const float* im, float scale, float* magnitudes, std::uint32_t n) {
            for (std::uint32_t k = 0; k < n; ++k) magnitudes[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]) * scale;
        },
        static_cast<const float*>(spectrum.realp), static_cast<const float*>(spectrum.imagp), mForwardScale, magnitudes,
        mHalf);
}

void QSDFFT<float>::inverseScaled(float* x, DSPSplitComplex spectrum, const float* magnitudes,
                                  const float* newMagnitudes) {
    // Brought to the scale inverse takes its polar spectra in: a bin of magnitude m has modulus
    // m / forward scale in the packed transform.
    qsd::dispatchKernel(
        [](float* re, float* im, const float* magnitudes, const float* newMagnitudes, float scale, std::uint32_t n) {
            for (std::uint32_t k = 0; k < n; ++k) {
                const bool empty = magnitudes[k] == 0.0f;
                // The scale brings the packed bin down to forward's scale: with an old magnitude
                // of 0.2, a new one of 0.4 and N of 1024, the ratio is 2 * 2/1024.
                const float ratio = empty ? 0.0f : newMagnitudes[k] / magnitudes[k] * scale;
                // An empty bin has no phase to keep, so it takes the new magnitude as a real value
                // that is already at forward's scale.
                re[k] = empty ? newMagnitudes[k] : re[k] * ratio;
                im[k] = im[k] * ratio;
            }
        },
        spectrum.realp, spectrum.imagp, magnitudes, newMagnitudes, mForwardScale, mHalf);
    spectrum.imagp[0] = 0.0f;  // bin 0 is real and the Nyquist term is 0
    vDSP_fft_zrip(mSetup, &spectrum, 1, mLog2N, kFFTDirection_Inverse);
    vDSP_ztoc(&spectrum, 1, reinterpret_cast<DSPComplex*>(x), 2, mHalf);
    vDSP_vsmul(x, 1, &mInverseScale, x, 1, mN);
}
