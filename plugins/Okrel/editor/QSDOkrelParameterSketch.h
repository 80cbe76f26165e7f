// QSDOkrelParameterSketch: Okrel's gain-reduction meter. The limiter's reduction, smoothed with a
// 50 ms time constant, scrolls over the last 1.5 s from 0 dB at the top down to the Threshold's
// depth (never less than 12 dB), with a grid line every 12 dB across the whole width. While the
// Threshold glides, the range and the grid follow it frame by frame.
//
// Threads: main thread only.
#pragma once
#include "sketches/QSDMeterSketch.h"

class QSDOkrelParameterSketch final : public QSDMeterSketch {
public:
    static constexpr float kMinimumRange = 12;
    static constexpr float kGridStep = 12;  // dB between grid lines
    static constexpr float kRate = -20;     // per second
    static constexpr int kMasterOnOff = 0, kThreshold = 1;

    QSDOkrelParameterSketch() : QSDMeterSketch(kRate) {}
    float range() const override { return _threshold; }
    // The master switch, then, when the Threshold changed, the range and the grid.
    void getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                     uint8_t* changes) override;
    // A line every 12 dB from 0 dB down to the range, across the drawing area.
    void drawMeterGrid();
    // The grid lines' heights (0 at the bottom, 1 at the top) for a range of `range` dB.
    static std::vector<float> gridHeightsForRange(float range);

private:
    float _threshold = kMinimumRange;
};
