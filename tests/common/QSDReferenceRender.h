// Output kept from one build to the next: a fixed stereo signal rendered through an effect, reduced
// to probes (sample values spread over the render and the energy of each tenth of a second per
// channel) that a test compares with the probes an earlier build gave. Faster code must give the same
// sound up to float rounding; on a mismatch the test prints the new probes as an initialiser list.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "QSDTestUnit.h"

namespace qsd::test {

// One second of stereo at 48 kHz: two detuned tones under a slow swell, noise bursts that decay,
// single-sample clicks, a loud low tone, and a stretch of silence at the end.
inline std::vector<std::vector<float>> referenceSignal() {
    constexpr double kRate = 48000;
    constexpr size_t kFrames = 48000;
    std::mt19937 gen(23);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<std::vector<float>> x(2, std::vector<float>(kFrames, 0.0f));
    for (size_t i = 0; i < 40000; ++i) {
        const double t = double(i) / kRate;
        const double swell = 0.3 + 0.7 * std::sin(M_PI * t / 0.83);
        const double burst = (i % 9600) < 4000 ? std::exp(-double(i % 9600) / 900.0) : 0.0;
        const double low = i > 20000 && i < 30000 ? 1.4 * std::sin(2 * M_PI * 55 * t) : 0.0;
        x[0][i] = float(0.3 * swell * std::sin(2 * M_PI * 440 * t) + 0.5 * burst * d(gen) + low);
        x[1][i] = float(0.3 * swell * std::sin(2 * M_PI * 661 * t) + 0.4 * burst * d(gen) + 0.7 * low);
        if (i % 7001 == 3000) x[i % 2][i] = 0.95f;
    }
    return x;
}

// 24 sample values per channel at frames 900 + 1901 k, then the energy of each tenth of a second.
inline std::vector<double> probes(const std::vector<std::vector<float>>& out) {
    std::vector<double> p;
    for (const auto& channel : out) {
        for (size_t k = 0; k < 24; ++k) p.push_back(channel[900 + 1901 * k]);
        for (size_t from = 0; from + 4800 <= channel.size(); from += 4800) {
            double e = 0;
            for (size_t i = from; i < from + 4800; ++i) e += double(channel[i]) * channel[i];
            p.push_back(e);
        }
    }
    return p;
}

// Within float rounding: a sample within 2e-6 of the full scale, an energy within 2e-6 of itself.
inline void expectProbes(const std::vector<double>& actual, const std::vector<double>& expected,
                         const std::string& what) {
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i)
        same = std::fabs(actual[i] - expected[i]) <= 2e-6 * std::max(1.0, std::fabs(expected[i]));
    if (same) return;
    std::string list;
    for (size_t i = 0; i < actual.size(); ++i) {
        char value[32];
        std::snprintf(value, sizeof value, "%.9g,%s", actual[i], (i + 1) % 6 ? " " : "\n");
        list += value;
    }
    ADD_FAILURE() << what << ": the render differs from the reference; its probes are\n{" << list << "}";
}

// The probes of the reference signal rendered through a fresh unit of type U at 48 kHz in blocks of
// `block` frames, with host values set before the first block.
template <class U>
std::vector<double> referenceProbes(const std::vector<std::pair<AudioUnitParameterID, float>>& settings,
                                    UInt32 block = 512) {
    U u;
    EXPECT_EQ(u.initialize(2, 2, 48000, block), noErr);
    for (const auto& [id, value] : settings) u.set(id, value);
    u.source.channels = referenceSignal();
    return probes(u.render(u.source.channels[0].size(), block));
}

}  // namespace qsd::test
