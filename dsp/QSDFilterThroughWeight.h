// A filter heard through an on/off weight (a ramp between 0, the signal as it is, and 1, the
// filtered signal): while the weight rests at 1 the filter runs on the signal in place; otherwise it
// runs on a copy, which the weight's block values crossfade with the signal. The caller advances the
// weight for the block before the call, and decides itself what happens while it rests at 0.
//
// Threads: render thread; allocates, locks and calls the system for nothing.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>

#include <cstdint>

namespace qsd {

// Filter: any filter with process(QSDAudioBuffer<T>*, n) working in place. scratch holds at least
// x's channels and n frames.
template <typename T, typename Filter>
void filterThroughWeight(Filter& filter, QSDEasingFloat<T>& weight, QSDAudioBuffer<T>& x, QSDAudioBuffer<T>& scratch,
                         std::uint32_t n) {
    if (weight.isAtRest(1.0)) {
        filter.process(&x, n);
        return;
    }
    scratch.fill(x, n);
    filter.process(&scratch, n);
    weight.vCrossfade(&scratch, &x, &x, n);
}

}  // namespace qsd
