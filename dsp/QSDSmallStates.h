// Clears the filter-state values that must not outlive a block: non-finite ones (a NaN or an
// infinity would stay in a recursion for good) and those below a floor (denormals, which slow the
// arithmetic down on many processors and never matter to audio).
//
//   qsd::clearSmallStates(state, 2 * sections, 0x1p-1021);
//
// Without a branch per value: the loop is one compare-and-select the compiler vectorises, as cheap
// for the few states of a short block as it is for a long one.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace qsd {

// Zeroes every state[i] whose magnitude is below floor or not finite; keeps the others as they are.
template <typename T>
inline void clearSmallStates(T* state, std::uint32_t count, T floor) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const T v = state[i];
        const T magnitude = std::fabs(v);
        // Both comparisons are false for a NaN.
        state[i] = magnitude >= floor && magnitude <= std::numeric_limits<T>::max() ? v : T(0);
    }
}

}  // namespace qsd
