// The one-line report qsd-render prints on standard error after a render.
#pragma once
#include "RenderLoop.h"

#include <string>

namespace qsd::render {

struct SummaryFacts {
    std::string effectName;
    double sampleRate = 48000.0;
    uint32_t channels = 2;
    bool compensated = true;
    double elapsedSeconds = 0;  // wall-clock time of the render loop
};

// e.g. "qsd-render: QSD: Pexmoor, 192000 frames (4.000 s, 48000 Hz, 2 ch), latency 96 samples
// compensated, 0.052 s, 76.9x real time, gain reduction deepest -7.9 dB, average -2.3 dB"
std::string formatSummary(const RenderResult& result, const SummaryFacts& facts);

}  // namespace qsd::render
