// Two channels through one short FIR in one call: the same as
//   vDSP_conv(a0, 1, f, iff, c0, 1, n, p); vDSP_conv(a1, 1, f, iff, c1, 1, n, p);
// output for output, bit for bit, but each tap is loaded once for both channels and the call is set
// up once (a stereo FIR head over a short render block pays for its set-up twice otherwise).
// Not a platform function: our own addition next to vDSP_conv. Real-time safe.
#pragma once
#include <Accelerate/vDSP.h>

namespace qsd {

void convolvePair(const float* a0, const float* a1, const float* f, vDSP_Stride iff, float* c0, float* c1,
                  vDSP_Length n, vDSP_Length p);

}  // namespace qsd
