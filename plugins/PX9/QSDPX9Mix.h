// The wet/dry blend PX9's colour stages share with Master Mix.
#pragma once
#include <cstdint>

namespace qsd::px9 {
// channel = wet * mix + channel * (1 - mix), sample by sample.
// The three arrays are apart.
inline void mixInto(double* __restrict channel, const double* __restrict wet, const double* __restrict mix,
                    std::uint32_t n) {
    for (std::uint32_t k = 0; k < n; ++k) channel[k] = wet[k] * mix[k] + channel[k] * (1.0 - mix[k]);
}
}  // namespace qsd::px9
