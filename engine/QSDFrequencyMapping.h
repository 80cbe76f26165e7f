// The exponential scale of a frequency slider. A row whose range is [Lo, Hi] holds a slider
// position that reads Lo Hz at its low end and Hi Hz at its high end, exponentially between:
//   f = Lo (Hi / Lo)^((v - Lo) / (Hi - Lo)),   v = Lo + (Hi - Lo) ln(f / Lo) / ln(Hi / Lo).
// Both run in single precision in this one order of operations: the values saved states and
// presets hold were written with it, so every frequency row reads them back to the same hertz.
//
// Threads: pure functions; any thread.
#pragma once
#include <cmath>

template <int Lo, int Hi>
struct QSDFrequencyMapping {
    static_assert(0 < Lo && Lo < Hi, "an increasing range of positive frequencies");

    static float toHertz(float position) {
        const float lo = Lo, hi = Hi;
        return std::exp(std::log(lo) + std::log(hi / lo) * (position - lo) / (hi - lo));
    }
    static float toPosition(float hz) {
        const float lo = Lo, hi = Hi;
        return lo + (hi - lo) * std::log(hz / lo) / std::log(hi / lo);
    }
};
