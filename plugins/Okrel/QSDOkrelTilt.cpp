#include "QSDOkrelTilt.h"

#include <Accelerate/Accelerate.h>
#include <QSDCheck.h>
#include <QSDDecibels.h>
#include <QSDRateTier.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Curve values beyond this are clamped, as the equaliser clamps them (none of this curve's are).
constexpr double kCurveLimitDB = 240.0;

double tiltDB(double hz) { return -10.0 * std::log10(1.0 + hz / 300.0); }

// The minimum-phase taps of the tilt curve sampled at the bins k fs / N, k < N/2 (a zero Nyquist
// bin). Works on one split array of N values: value n of the real sequence is realp[n/2] for even n
// and imagp[n/2] for odd n, which is how the real transforms pack it, so every step on the sequence
// is a step on the split arrays and no interleaved copy is needed. Throws std::bad_alloc.
std::unique_ptr<float[]> design(double sampleRate, std::uint32_t N) {
    const std::uint32_t B = N / 2;
    std::uint32_t log2N = 0;
    while ((1u << (log2N + 1)) <= N) ++log2N;
    const FFTSetupD setup = vDSP_create_fftsetupD(log2N, kFFTRadix2);
    if (!setup) throw std::bad_alloc();
    std::vector<double> scratch(N);
    DSPDoubleSplitComplex z = {scratch.data(), scratch.data() + B};
    const double invN = 1.0 / N;
    // The log magnitude in nepers as a real, even spectrum (packed: the Nyquist bin in imagp[0]).
    for (std::uint32_t k = 0; k < B; ++k) {
        const double dB = std::clamp(tiltDB(k * sampleRate / N), -kCurveLimitDB, kCurveLimitDB);
        z.realp[k] = dB * qsd::kNepersPerDecibel;
        z.imagp[k] = 0.0;
    }
    // Its real cepstrum, folded: quefrency 0 once, 1 .. N/2 - 1 twice, the rest zero.
    vDSP_fft_zripD(setup, &z, 1, log2N, kFFTDirection_Inverse);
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
    vDSP_fft_zripD(setup, &z, 1, log2N, kFFTDirection_Forward);
    z.realp[0] = std::exp(0.5 * z.realp[0]);
    z.imagp[0] = 0.0;
    for (std::uint32_t k = 1; k < B; ++k) {
        const double magnitude = std::exp(0.5 * z.realp[k]);
        const double phase = 0.5 * z.imagp[k];
        z.realp[k] = magnitude * std::cos(phase);
        z.imagp[k] = magnitude * std::sin(phase);
    }
    vDSP_fft_zripD(setup, &z, 1, log2N, kFFTDirection_Inverse);
    vDSP_destroy_fftsetupD(setup);
    auto taps = std::make_unique<float[]>(N);
    for (std::uint32_t k = 0; k < B; ++k) {
        taps[2 * k] = static_cast<float>(z.realp[k] * invN);
        taps[2 * k + 1] = static_cast<float>(z.imagp[k] * invN);
    }
    return taps;
}

struct Design {
    double sampleRate;
    std::uint32_t length;
    std::unique_ptr<float[]> taps;
};

}  // namespace

const float* QSDOkrelTilt::taps(double sampleRate, std::uint32_t length) {
    QSDCheck("taps", length >= 4 && (length & (length - 1)) == 0);
    if (!(sampleRate > 0.0)) sampleRate = 44100.0;
    // A handful of rates in any process: a list searched under one lock.
    static std::mutex lock;
    static std::vector<Design> designs;
    std::lock_guard<std::mutex> guard(lock);
    for (const Design& d : designs)
        if (d.sampleRate == sampleRate && d.length == length) return d.taps.get();
    designs.reserve(designs.size() + 1);  // nothing is designed in vain if the list cannot grow
    designs.push_back({sampleRate, length, design(sampleRate, length)});
    return designs.back().taps.get();
}

void QSDOkrelTilt::init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels) {
    const std::uint32_t length = 1024 * qsd::rateTier(sampleRate);
    // Designed before the filter allocates, so the filter can reuse the memory the design let go.
    const float* designed = taps(sampleRate, length);
    mFilter = std::make_unique<QSDFIRFilter<float>>(channels, maxFrames, length);
    std::memcpy(mFilter->mCoef.mCoefs, designed, sizeof(float) * length);
    mFilter->coefsChanged();
}

void QSDOkrelTilt::process(QSDAudioBuffer<float>& x, std::uint32_t n) {
    if (!QSDCheck("process", n <= mFilter->mMaxFrames) || n == 0) return;
    const std::uint32_t channels = std::min(x.mNumCh, mFilter->mNumCh);
    for (std::uint32_t c = 0; c < channels; ++c) mFilter->filter(c, x.mData[c], x.mData[c], n);
}
