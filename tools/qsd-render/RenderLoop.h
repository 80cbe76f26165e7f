// Feeds a source through an effect in host-sized blocks into a sink, lining the output up with the
// input by the effect's reported latency.
#pragma once
#include "AudioStreams.h"
#include "RenderTarget.h"

#include <functional>
#include <string>

namespace qsd::render {

struct RenderSettings {
    uint32_t blockSize = 512;
    uint32_t outputChannels = 2;
    // On: the first latency frames of output are dropped and latency frames of silence are fed
    // after the input, so output sample n is the effect's answer to input sample n. Off: the raw
    // output. Either way the output has the input's length.
    bool compensate = true;
};

struct MeterStatistics {
    uint64_t readings = 0;
    float deepest = 0;  // lowest reading, dB
    double sum = 0;
    double average() const { return readings ? sum / static_cast<double>(readings) : 0.0; }
};

struct RenderResult {
    std::string error;  // non-empty: one line for the user
    uint64_t inputFrames = 0;
    uint64_t outputFrames = 0;
    UInt32 latency = 0;           // the latency compensated (or reported, when not compensating)
    bool latencyChanged = false;  // the effect reported another latency during the render
    UInt32 finalLatency = 0;      // the latency at the end of the render
    MeterStatistics meter;
    bool ok() const { return error.empty(); }
};

// Called after each block with the input frames consumed so far.
using ProgressCallback = std::function<void(uint64_t framesDone)>;

RenderResult renderThrough(RenderTarget& target, AudioSource& source, AudioSink& sink, const RenderSettings& settings,
                           const ProgressCallback& progress = {});

}  // namespace qsd::render
