// Clears the filter-state values that must not outlive a block: non-finite ones (a NaN or an
// infinity would stay in a recursion for good) and those below a floor (denormals, which slow the
// arithmetic down on many processors and never matter to audio).
//
//   qsd::clearSmallStates(state, 2 * sections, 0x1p-1021);   // a pass over stored states
//   state[2 * s] = qsd::keptState(w1[s], 0x1p-1021);          // or each value as it is stored
//
// Without a branch per value: one compare-and-select.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace qsd {

// v, or 0 when its magnitude is below floor or it is not finite: what a state value is stored as.
// A filter that keeps its states in registers through a block stores them this way as it writes
// them back, instead of a pass over the stored states afterwards.
template <typename T>
inline T keptState(T v, T floor) {
    const T magnitude = std::fabs(v);
    // Both comparisons are false for a NaN.
    return magnitude >= floor && magnitude <= std::numeric_limits<T>::max() ? v : T(0);
}

// keptState for every lane of a GCC vector of T values at once: what a filter that keeps its
// states in vector registers stores them as (the same values as lane by lane).
template <typename V, typename T>
inline V keptLanes(V v, T floor) {
    // The magnitude by clearing the sign bits (one operation; a compare and a select otherwise): a
    // NaN stays a NaN and fails both comparisons.
    using Bits = decltype(v < T(0));
    const V magnitude = (V)((Bits)v & ~(Bits)(-V{}));  // -V{}: only the sign bits set
    return (magnitude >= floor) & (magnitude <= std::numeric_limits<T>::max()) ? v : V{};
}

// Zeroes every state[i] whose magnitude is below floor or not finite; keeps the others as they are.
template <typename T>
inline void clearSmallStates(T* state, std::uint32_t count, T floor) {
    for (std::uint32_t i = 0; i < count; ++i) state[i] = keptState(state[i], floor);
}

}  // namespace qsd
