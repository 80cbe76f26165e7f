// What the render loop needs of an effect: planar blocks in, planar blocks out, the latency to
// compensate and the gain-reduction meter. AudioUnitEffect answers it through the Audio Unit API;
// tests answer it with small fakes.
#pragma once
#include <MacTypes.h>

#include <optional>

namespace qsd::render {

class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    // Renders frames frames (at most the block size the target was prepared for): reads
    // input[0 .. inputChannels-1], writes output[0 .. outputChannels-1]. Answers the status.
    virtual OSStatus render(const float* const* input, float* const* output, UInt32 frames) = 0;
    // The latency in samples the effect reports now.
    virtual UInt32 latencySamples() = 0;
    // True once the effect has reported a latency change since the last call (clears the flag).
    virtual bool takeLatencyChange() = 0;
    // The gain-reduction meter in dB (0 or below), or nothing for effects without one.
    virtual std::optional<float> meterReading() = 0;
};

}  // namespace qsd::render
