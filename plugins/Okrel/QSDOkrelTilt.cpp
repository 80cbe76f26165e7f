#include "QSDOkrelTilt.h"

#include <QSDCheck.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "QSDOkrelTiltTaps.h"

const float* QSDOkrelTilt::taps(double sampleRate) {
    if (const float* built = QSDOkrelTiltTaps::built(sampleRate)) return built;
    // A rate of its own: designed once, kept in a list searched under one lock (a process sees a
    // handful of rates at most).
    struct Designed {
        double sampleRate;
        std::unique_ptr<float[]> taps;
    };
    static std::mutex lock;
    static std::vector<Designed> designs;
    std::lock_guard<std::mutex> guard(lock);
    for (const Designed& d : designs)
        if (d.sampleRate == sampleRate) return d.taps.get();
    designs.reserve(designs.size() + 1);  // nothing is designed in vain if the list cannot grow
    auto designed = std::make_unique<float[]>(QSDOkrelTiltTaps::length(sampleRate));
    QSDOkrelTiltTaps::compute(sampleRate, designed.get());
    designs.push_back({sampleRate, std::move(designed)});
    return designs.back().taps.get();
}

void QSDOkrelTilt::init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels) {
    const std::uint32_t length = QSDOkrelTiltTaps::length(sampleRate);
    // Found (or designed) before the filter allocates, so the filter can reuse what a design let go.
    const float* designed = taps(sampleRate);
    mFilter = std::make_unique<QSDFIRFilter<float>>(channels, maxFrames, length);
    std::memcpy(mFilter->mCoef.mCoefs, designed, sizeof(float) * length);
    mFilter->coefsChanged();
}

void QSDOkrelTilt::process(QSDAudioBuffer<float>& x, std::uint32_t n) {
    if (!QSDCheck("process", n <= mFilter->mMaxFrames) || n == 0) return;
    const std::uint32_t channels = std::min(x.mNumCh, mFilter->mNumCh);
    mFilter->filterChannels(x.mData, x.mData, channels, n);
}
