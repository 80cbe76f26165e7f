#include "QSDOkrelTiltTaps.h"

#include <Accelerate/Accelerate.h>
#include <QSDDecibels.h>
#include <QSDRateTier.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

// Curve values beyond this are clamped, as the equaliser clamps them (none of this curve's are).
constexpr double kCurveLimitDB = 240.0;

double tiltDB(double hz) { return -10.0 * std::log10(1.0 + hz / 300.0); }

struct SetupDeleter {
    void operator()(OpaqueFFTSetupD* setup) const { vDSP_destroy_fftsetupD(setup); }
};

}  // namespace

std::uint32_t QSDOkrelTiltTaps::length(double fs) { return 1024 * qsd::rateTier(fs); }

// The homomorphic design on one split array of N values: value n of the real sequence is realp[n/2]
// for even n and imagp[n/2] for odd n, which is how the real transforms pack it, so every step on the
// sequence is a step on the split arrays and no interleaved copy is needed.
void QSDOkrelTiltTaps::compute(double fs, float* taps) {
    const std::uint32_t N = length(fs), B = N / 2;
    if (!(fs > 0.0)) fs = 44100.0;
    std::uint32_t log2N = 0;
    while ((1u << (log2N + 1)) <= N) ++log2N;
    const std::unique_ptr<OpaqueFFTSetupD, SetupDeleter> setup(vDSP_create_fftsetupD(log2N, kFFTRadix2));
    if (!setup) throw std::bad_alloc();
    const auto scratch = std::make_unique<double[]>(N);
    DSPDoubleSplitComplex z = {scratch.get(), scratch.get() + B};
    const double invN = 1.0 / N;
    // The log magnitude in nepers as a real, even spectrum (packed: the Nyquist bin in imagp[0]).
    for (std::uint32_t k = 0; k < B; ++k) {
        const double dB = std::clamp(tiltDB(k * fs / N), -kCurveLimitDB, kCurveLimitDB);
        z.realp[k] = dB * qsd::kNepersPerDecibel;
        z.imagp[k] = 0.0;
    }
    // Its real cepstrum, folded: quefrency 0 once, 1 .. N/2 - 1 twice, the rest zero.
    vDSP_fft_zripD(setup.get(), &z, 1, log2N, kFFTDirection_Inverse);
    for (std::uint32_t k = 0; k < B; ++k) {
        z.realp[k] *= invN;
        z.imagp[k] *= invN;
        if (2 * k >= B) {
            z.realp[k] = z.imagp[k] = 0.0;
        } else {
            if (k > 0) z.realp[k] *= 2.0;
            z.imagp[k] *= 2.0;
        }
    }
    // Back to the spectrum (twice the DFT), whose exponential has the curve as log magnitude and
    // the minimum phase.
    vDSP_fft_zripD(setup.get(), &z, 1, log2N, kFFTDirection_Forward);
    z.realp[0] = std::exp(0.5 * z.realp[0]);
    z.imagp[0] = 0.0;
    for (std::uint32_t k = 1; k < B; ++k) {
        const double magnitude = std::exp(0.5 * z.realp[k]);
        const double phase = 0.5 * z.imagp[k];
        z.realp[k] = magnitude * std::cos(phase);
        z.imagp[k] = magnitude * std::sin(phase);
    }
    vDSP_fft_zripD(setup.get(), &z, 1, log2N, kFFTDirection_Inverse);
    for (std::uint32_t k = 0; k < B; ++k) {
        taps[2 * k] = static_cast<float>(z.realp[k] * invN);
        taps[2 * k + 1] = static_cast<float>(z.imagp[k] * invN);
    }
}
