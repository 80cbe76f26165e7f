// QSDPX9ParameterSketch: PX9's gain-reduction meter. The compressor's reduction, smoothed with a
// 20 ms time constant, scrolls over the last 1.5 s from 0 dB at the top to -36 dB at the bottom;
// short ticks at both edges mark those two levels.
//
// Threads: main thread only.
#pragma once
#include "sketches/QSDMeterSketch.h"

class QSDPX9ParameterSketch final : public QSDMeterSketch {
public:
    static constexpr float kRange = 36;
    static constexpr float kRate = -50;  // per second

    QSDPX9ParameterSketch() : QSDMeterSketch(kRate) {}
    float range() const override { return kRange; }
    // The tick marks: 4 points long, in from the left and right edges at 0 dB and -36 dB.
    void drawFixedMeterGrid();

protected:
    void drawFixedGrid() override { drawFixedMeterGrid(); }
};
