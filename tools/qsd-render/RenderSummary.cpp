#include "RenderSummary.h"

#include <cstdio>

namespace qsd::render {

std::string formatSummary(const RenderResult& r, const SummaryFacts& f) {
    char buf[160];
    const double audioSeconds = f.sampleRate > 0 ? static_cast<double>(r.outputFrames) / f.sampleRate : 0.0;
    std::string line = "qsd-render: " + f.effectName + ", ";
    std::snprintf(buf, sizeof buf, "%llu frames (%.3f s, %.0f Hz, %u ch), latency %u samples %s",
                  static_cast<unsigned long long>(r.outputFrames), audioSeconds, f.sampleRate, f.channels, r.latency,
                  f.compensated ? "compensated" : "not compensated");
    line += buf;
    if (r.latencyChanged) {
        std::snprintf(buf, sizeof buf, " (changed to %u during the render)", r.finalLatency);
        line += buf;
    }
    if (f.elapsedSeconds > 0)
        std::snprintf(buf, sizeof buf, ", %.3f s, %.1fx real time", f.elapsedSeconds, audioSeconds / f.elapsedSeconds);
    else
        std::snprintf(buf, sizeof buf, ", %.3f s", f.elapsedSeconds);
    line += buf;
    if (r.meter.readings > 0) {
        std::snprintf(buf, sizeof buf, ", gain reduction deepest %.1f dB, average %.1f dB", r.meter.deepest,
                      r.meter.average());
        line += buf;
    }
    return line;
}

}  // namespace qsd::render
