/*
 * Keeps the meter's range in step with the Threshold and redraws the grid when the Threshold
 * changes. The base class handles the frame first.
 */
#include "QSDOkrelParameterSketch.h"

#include <algorithm>
#include <cmath>

void QSDOkrelParameterSketch::getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                                          uint8_t* changes) {
    QSDMeterSketch::getFrameForParameterValuesDestValuesChanges(current, dest, changes);
    if (!changes[kThreshold]) return;
    const float threshold = std::fabs(current[kThreshold]);
    // fabs turns a -36 dB Threshold into a 36 dB range. A -6 dB Threshold is below the minimum, so
    // it gives 12.
    _threshold = threshold >= kMinimumRange ? threshold : kMinimumRange;  // NaN keeps the smallest range
    drawMeterGrid();
}

std::vector<float> QSDOkrelParameterSketch::gridHeightsForRange(float range) {
    // A range of 36 gives 4 lines, at heights 1, 2/3, 1/3 and 0. A range of 20 gives 2 lines, at 1
    // and 0.4.
    const int lines = int(std::floor(range / kGridStep)) + 1;
    std::vector<float> heights(lines);
    for (int k = 0; k < lines; ++k) heights[k] = 1 - kGridStep * k / range;
    return heights;
}

void QSDOkrelParameterSketch::drawMeterGrid() {
    // Nothing is drawn before the grid path exists.
    if (!_grid) return;
    const std::vector<float> heights = gridHeightsForRange(_threshold);
    std::vector<float> pairs(heights.size() * 2);
    std::vector<const float*> lines(heights.size());
    for (size_t k = 0; k < heights.size(); ++k) {
        // Both points of a line share its height, so each line is horizontal.
        pairs[2 * k] = pairs[2 * k + 1] = heights[k];
        lines[k] = &pairs[2 * k];
    }
    updatePathHorizontalPointsPointCountLineCountRoundedToContentsScale(_grid, true, lines.data(), 2, (int)lines.size(),
                                                                        true);
}
