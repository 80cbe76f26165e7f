#include "QSDPX9DSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const float QSDPX9DSP::kMin[kParameterCount] = {0, -24, 0, 0, 0, -24, 0, 0.1f, 0.1f, 0, 0, 0, 0, -60, 0, 0, 0, -36};
const float QSDPX9DSP::kMax[kParameterCount] = {1, 12, 100, 100, 100, 12, 100, 8, 8, 1, 100, 2, 360, 12, 2, 100, 1, 0};

float QSDPX9DSP::coerceParameterValue(UInt32 id, float value) const {
    if (id >= kParameterCount) return 0;
    if (id == kMasterOnOff) value = (value != 0) ? 1.0f : 0.0f;  // a NaN counts as on
    if (id == kCompStereoLink || id == kWowFlutterSpeed || id == kLoFiType || id == kHQMode) value = std::trunc(value);
    if (std::isnan(value)) return kMin[id];
    return std::clamp(value, kMin[id], kMax[id]);
}

void QSDPX9DSP::init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels, UInt32 oversampling) {
    QSDAbstractDSP::init(maxFrames, sampleRate, inChannels, outChannels, oversampling);
    const UInt32 lookAhead = UInt32(std::lround(24.0 * sampleRate / 88200.0));
    mLatency = oversampling < 2 ? lookAhead + 4 : oversampling * ((lookAhead + 2 + oversampling - 1) / oversampling);
}

void QSDPX9DSP::process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames, const AudioTimeStamp*) {
    // Placeholder until the stages land: silence keeps the frame honest about what it does.
    for (UInt32 c = 0; c < mOutChannels; ++c) std::memset(out.mData[c], 0, frames * sizeof(float));
    (void)in;
    updateMeter(0);
}

void QSDPX9DSP::reset() {}

void QSDPX9DSP::cleanup() { QSDAbstractDSP::cleanup(); }
