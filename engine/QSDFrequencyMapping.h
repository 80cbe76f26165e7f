// The exponential scale of a frequency slider. A row whose range is [Lo, Hi] holds a slider
// position that reads Lo Hz at its low end and Hi Hz at its high end, exponentially between:
//   f = Lo (Hi / Lo)^((v - Lo) / (Hi - Lo)),   v = Lo + (Hi - Lo) ln(f / Lo) / ln(Hi / Lo).
// Both run in single precision in this one order of operations: the values saved states and
// presets hold were written with it, so every frequency row reads them back to the same hertz.
// QSDFrequencyScale takes the range at run time (a tool checking a table's rows);
// QSDFrequencyMapping<Lo, Hi> is the same scale as plain functions for a table row's mapping.
//
// Threads: pure functions; any thread.
#pragma once
#include <cmath>

struct QSDFrequencyScale {
    float lo, hi;

    float toHertz(float position) const {
        return std::exp(std::log(lo) + std::log(hi / lo) * (position - lo) / (hi - lo));
    }
    float toPosition(float hz) const { return lo + (hi - lo) * std::log(hz / lo) / std::log(hi / lo); }
};

template <int Lo, int Hi>
struct QSDFrequencyMapping {
    static_assert(0 < Lo && Lo < Hi, "an increasing range of positive frequencies");

    static float toHertz(float position) { return QSDFrequencyScale{Lo, Hi}.toHertz(position); }
    static float toPosition(float hz) { return QSDFrequencyScale{Lo, Hi}.toPosition(hz); }
};
