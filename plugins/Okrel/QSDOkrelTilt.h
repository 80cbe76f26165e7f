// Band A's tilt filter in Okrel's limiter: a minimum-phase FIR of 1024 taps per rate tier whose
// magnitude is -10 log10(1 + f / 300) dB (flat below 300 Hz, then falling 3 dB per octave). The curve
// never changes, so its taps depend on the rate alone (QSDOkrelTiltTaps.h): the usual rates read them
// from the library, any other rate has them designed by the first instance at that rate in the
// process, and every instance at a rate reads the same taps. An instance keeps only its
// convolution's histories.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate; the first instance at
// a rate without built taps designs under the design lock); process and reset on the render thread
// (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDFIRFilter.h>

#include <cstdint>
#include <memory>

class QSDOkrelTilt {
public:
    // The QSDOkrelTiltTaps::length(sampleRate) taps for a rate: the built ones, or designed on first
    // use and kept for the life of the process.
    static const float* taps(double sampleRate);

    void init(std::uint32_t maxFrames, double sampleRate, std::uint32_t channels);
    void cleanup() { mFilter.reset(); }
    // Silences the filter's histories.
    void reset() { mFilter->clear(); }
    // Filters the channels the buffer and the filter have in common, n <= maxFrames, in place.
    void process(QSDAudioBuffer<float>& x, std::uint32_t n);

    std::uint32_t length() const { return mFilter ? mFilter->length() : 0; }

private:
    std::unique_ptr<QSDFIRFilter<float>> mFilter;
};
