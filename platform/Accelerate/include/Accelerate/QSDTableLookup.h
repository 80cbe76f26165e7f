// One value of the interpolating table lookup (vDSP_vtabi), for loops that look up sample by sample
// among other work and must give the very value the vector lookup gives.
#pragma once
#include <cstdint>
#include <limits>

#include "Accelerate/vDSP.h"

namespace qsd {
// The value at position p of a table of m entries: linear between its two neighbours, the end values
// beyond them, NaN for a NaN position.
template <class T>
inline T tableLookup(T p, const T* table, vDSP_Length m) {
    const T last = static_cast<T>(m - 1);
    if (p >= 0 && p < last) {
        // A signed index: one conversion instruction, where an unsigned 64-bit one takes a branch.
        const auto q = static_cast<std::int64_t>(p);
        const T f = p - static_cast<T>(q);
        return table[q] + f * (table[q + 1] - table[q]);
    }
    if (p < 0) return table[0];
    if (p >= last) return table[m - 1];
    return std::numeric_limits<T>::quiet_NaN();
}
}  // namespace qsd
