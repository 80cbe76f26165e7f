#include "ExampleSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace qsd::render {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Small fixed-seed generator: the example must not depend on the C library's rand.
struct NoiseGenerator {
    uint32_t state = 0x9E3779B9u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// A plucked string: harmonics whose level falls with their number and that decay faster the
// higher they are, so the note starts bright and ends as a near sine.
void addPluck(PlanarAudio& out, double rate, double start, double frequency, float gainL, float gainR) {
    const size_t first = static_cast<size_t>(start * rate);
    const size_t length =
        std::min(out.frameCount() - std::min(first, out.frameCount()), static_cast<size_t>(2.5 * rate));
    for (int h = 1; h <= 8; ++h) {
        const double f = frequency * h;
        if (f >= 0.45 * rate) break;
        const double level = 0.5 / h;
        const double decay = 0.9 / h + 0.1;  // seconds to 1/e
        for (size_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / rate;
            const float v = static_cast<float>(level * std::exp(-t / decay) * std::sin(kTwoPi * f * t));
            out.channels[0][first + i] += gainL * v;
            out.channels[1][first + i] += gainR * v;
        }
    }
}

// Kick: a sine gliding down from 150 Hz to 50 Hz under a fast decay.
void addKick(PlanarAudio& out, double rate, double start) {
    const size_t first = static_cast<size_t>(start * rate);
    const size_t length =
        std::min(out.frameCount() - std::min(first, out.frameCount()), static_cast<size_t>(0.4 * rate));
    double phase = 0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += kTwoPi * (50.0 + 100.0 * std::exp(-t / 0.03)) / rate;
        const float v = static_cast<float>(0.9 * std::exp(-t / 0.12) * std::sin(phase));
        out.channels[0][first + i] += v;
        out.channels[1][first + i] += v;
    }
}

// Snare-like burst: noise with a short decay, a little right of centre.
void addNoiseBurst(PlanarAudio& out, double rate, double start, NoiseGenerator& noise) {
    const size_t first = static_cast<size_t>(start * rate);
    const size_t length =
        std::min(out.frameCount() - std::min(first, out.frameCount()), static_cast<size_t>(0.3 * rate));
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        const float v = static_cast<float>(0.6 * std::exp(-t / 0.06)) * noise.next();
        out.channels[0][first + i] += 0.7f * v;
        out.channels[1][first + i] += v;
    }
}

// Logarithmic sine sweep over the whole signal, from 40 Hz up to 12 kHz (or below Nyquist).
void addSweep(PlanarAudio& out, double rate) {
    const size_t n = out.frameCount();
    const double f0 = 40.0, f1 = std::min(12000.0, 0.45 * rate);
    const double duration = static_cast<double>(n) / rate;
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += kTwoPi * f0 * std::pow(f1 / f0, t / duration) / rate;
        const float v = static_cast<float>(0.04 * std::sin(phase));
        out.channels[0][i] += v;
        out.channels[1][i] += v;
    }
}

}  // namespace

PlanarAudio makeExampleSignal(double sampleRate, double seconds) {
    PlanarAudio out;
    out.sampleRate = sampleRate;
    const size_t frames = static_cast<size_t>(std::llround(sampleRate * seconds));
    out.channels.assign(2, std::vector<float>(frames, 0.0f));

    // Two strummed chords per bar of two seconds: A minor, then F major.
    const double chords[2][4] = {{220.0, 261.63, 329.63, 440.0}, {174.61, 220.0, 261.63, 349.23}};
    NoiseGenerator noise;
    for (int bar = 0; bar * 2.0 < seconds; ++bar) {
        const double barStart = bar * 2.0;
        for (int c = 0; c < 2; ++c)
            for (int note = 0; note < 4; ++note)
                addPluck(out, sampleRate, barStart + c * 1.0 + note * 0.03, chords[(bar + c) % 2][note], 0.8f, 0.5f);
        for (int beat = 0; beat < 4; ++beat) {
            const double t = barStart + beat * 0.5;
            if (t >= seconds) break;
            if (beat % 2 == 0)
                addKick(out, sampleRate, t + 0.25);
            else
                addNoiseBurst(out, sampleRate, t + 0.25, noise);
        }
    }
    addSweep(out, sampleRate);

    // 5 ms fades so the example starts and ends without a click, then a peak of -3 dBFS.
    const size_t fade = std::min(frames / 2, static_cast<size_t>(0.005 * sampleRate));
    float peak = 0;
    for (auto& channel : out.channels) {
        for (size_t i = 0; i < fade; ++i) {
            const float g = static_cast<float>(i) / static_cast<float>(fade);
            channel[i] *= g;
            channel[frames - 1 - i] *= g;
        }
        for (float v : channel) peak = std::max(peak, std::fabs(v));
    }
    if (peak > 0) {
        const float scale = 0.70794578f / peak;
        for (auto& channel : out.channels)
            for (float& v : channel) v *= scale;
    }
    return out;
}

}  // namespace qsd::render
