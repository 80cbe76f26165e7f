// The built-in example signal rendered when no INPUT is given: a musical test signal with plucked
// chords, drum hits and a sine sweep, so compressors, filters and limiters all have something to do.
#pragma once
#include "AudioStreams.h"

namespace qsd::render {

// Stereo, peak at -3 dBFS, the same samples on every run for the same rate and length.
PlanarAudio makeExampleSignal(double sampleRate, double seconds);

}  // namespace qsd::render
