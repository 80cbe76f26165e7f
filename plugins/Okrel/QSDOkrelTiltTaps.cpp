/*
 * Designs the tilt taps for one rate. The tilt curve is sampled at the FFT bins as a log
 * magnitude, the equaliser's routine turns it into a minimum-phase response, and the result is
 * read back as float taps.
 */
#include "QSDOkrelTiltTaps.h"

#include <Accelerate/Accelerate.h>
#include <QSDDecibels.h>
#include <QSDFAMEQ.h>
#include <QSDRateTier.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

double tiltDB(double hz) { return -10.0 * std::log10(1.0 + hz / 300.0); }

struct SetupDeleter {
    // Lets the unique_ptr destroy the FFT setup on every way out, including when the scratch
    // allocation throws.
    void operator()(OpaqueFFTSetupD* setup) const { vDSP_destroy_fftsetupD(setup); }
};

}  // namespace

std::uint32_t QSDOkrelTiltTaps::length(double fs) { return 1024 * qsd::rateTier(fs); }

void QSDOkrelTiltTaps::compute(double fs, float* taps) {
    const std::uint32_t N = length(fs), B = N / 2;
    if (!(fs > 0.0)) fs = 44100.0;
    std::uint32_t log2N = 0;
    while ((1u << (log2N + 1)) <= N) ++log2N;
    const std::unique_ptr<OpaqueFFTSetupD, SetupDeleter> setup(vDSP_create_fftsetupD(log2N, kFFTRadix2));
    if (!setup) throw std::bad_alloc();
    const auto scratch = std::make_unique<double[]>(N);
    DSPDoubleSplitComplex z = {scratch.get(), scratch.get() + B};
    // The log magnitude in nepers, clamped as the equaliser clamps a curve (none of this one's are).
    for (std::uint32_t k = 0; k < B; ++k) {
        // Bin k lies at k fs / N Hz. At 300 Hz the curve is -10 log10 2 = -3.01 dB, and at 900 Hz
        // it is -6.02 dB.
        const double dB =
            std::clamp(tiltDB(k * fs / N), -QSDFAMEQ<float>::kCurveLimitDB, QSDFAMEQ<float>::kCurveLimitDB);
        z.realp[k] = dB * qsd::kNepersPerDecibel;
    }
    QSDFAMEQ<float>::minimumPhaseInPlace(setup.get(), log2N, z);
    // The two halves are interleaved back: realp gives the even taps and imagp the odd ones.
    for (std::uint32_t k = 0; k < B; ++k) {
        taps[2 * k] = static_cast<float>(z.realp[k]);
        taps[2 * k + 1] = static_cast<float>(z.imagp[k]);
    }
}
