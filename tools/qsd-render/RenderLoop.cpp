#include "RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qsd::render {

RenderResult renderThrough(RenderTarget& target, AudioSource& source, AudioSink& sink, const RenderSettings& settings,
                           const ProgressCallback& progress) {
    RenderResult result;
    const size_t block = settings.blockSize;
    const uint32_t inChannels = source.channelCount();
    std::vector<std::vector<float>> inStorage(inChannels, std::vector<float>(block));
    std::vector<std::vector<float>> outStorage(settings.outputChannels, std::vector<float>(block));
    std::vector<float*> in(inChannels), out(settings.outputChannels);
    for (uint32_t c = 0; c < inChannels; ++c) in[c] = inStorage[c].data();
    for (uint32_t c = 0; c < settings.outputChannels; ++c) out[c] = outStorage[c].data();
    std::vector<const float*> outView(out.begin(), out.end());

    target.takeLatencyChange();  // changes before this point are in the value read now
    result.latency = target.latencySamples();
    result.finalLatency = result.latency;
    uint64_t toSkip = settings.compensate ? result.latency : 0;
    bool inputDone = false;

    while (!inputDone || result.outputFrames < result.inputFrames) {
        size_t got = 0;
        if (!inputDone) {
            got = source.read(in.data(), block);
            if (!source.error().empty()) {
                result.error = source.error();
                return result;
            }
            if (got < block) inputDone = true;
            result.inputFrames += got;
        }
        // Past the end of the input the effect is fed silence, which also flushes its delay.
        for (uint32_t c = 0; c < inChannels; ++c) std::fill(in[c] + got, in[c] + block, 0.0f);
        if (inputDone && got == 0 && result.outputFrames >= result.inputFrames) break;

        const OSStatus status = target.render(in.data(), out.data(), static_cast<UInt32>(block));
        if (status != noErr) {
            result.error = "AudioUnitRender failed (status " + std::to_string(status) + ")";
            return result;
        }
        if (const auto reading = target.meterReading(); reading && std::isfinite(*reading)) {
            result.meter.deepest = result.meter.readings ? std::min(result.meter.deepest, *reading) : *reading;
            result.meter.sum += *reading;
            ++result.meter.readings;
        }
        if (target.takeLatencyChange()) {
            const UInt32 now = target.latencySamples();
            if (now != result.latency) result.latencyChanged = true;
            result.finalLatency = now;
        }

        const size_t skipped = static_cast<size_t>(std::min<uint64_t>(toSkip, block));
        toSkip -= skipped;
        size_t keep = block - skipped;
        if (inputDone) keep = static_cast<size_t>(std::min<uint64_t>(keep, result.inputFrames - result.outputFrames));
        if (keep > 0) {
            for (uint32_t c = 0; c < settings.outputChannels; ++c) outView[c] = out[c] + skipped;
            if (!sink.write(outView.data(), keep)) {
                result.error = sink.error();
                return result;
            }
            result.outputFrames += keep;
        }
        if (progress) progress(result.inputFrames);
    }
    return result;
}

}  // namespace qsd::render
