/*
 * Turns each frame's meter reading into a smoothed gain-reduction value and a scrolling history,
 * drawn as one path. addPaths must run first. It makes the grid and trace layers and sizes the
 * history to one point per device pixel column of the drawing area, plus one.
 * updateMeterWithDurationWithResult then smooths the reading and folds it into a running minimum.
 * It shifts the history by the whole number of points the elapsed time covers, and replaces the
 * trace's path only when the heights change. The master switch comes from parameter 0's target.
 */
#include "sketches/QSDMeterSketch.h"

#include <AppKit/NSWindow.h>
#include <mach/mach_time.h>

#include <algorithm>
#include <cmath>

QSDMeterSketch::QSDMeterSketch(float rate) : _timeConstant(rate) {}

void QSDMeterSketch::addPaths() {
    _grid = styledShapeLayerWithAlpha(0.4);
    _grid->setLineWidth(0.5);
    layer()->addSublayer(_grid);
    _curve = styledShapeLayerWithAlpha(0.8);
    _curve->setLineWidth(1);
    layer()->addSublayer(_curve);
    const CGFloat scale = window() ? window()->backingScaleFactor() : 1;
    // For example, a 84-point-wide area at scale 2 gives 169 history points; the max keeps at
    // least one.
    _xCount = std::max(1, int(scale * getPathBounds(_curve).size.width + 1));
    _graphPointsY.assign(_xCount, 0.0f);
    _grBuffer.assign(_xCount, 0.0f);
    _drawnPointsY.clear();
    layer()->setMasksToBounds(true);
    _grAccumulation = 0;
    _gr = 0;
    _masterOnOff = true;
    _advanceCountRemainder = 0;
    drawFixedGrid();
}

void QSDMeterSketch::viewDidChangeBackingProperties() {
    if (window()) {
        const CGFloat scale = window()->backingScaleFactor();
        layer()->setContentsScale(scale);
        if (_curve) _curve->setContentsScale(scale);
        if (_grid) _grid->setContentsScale(scale);
    }
    QSDParameterSketch::viewDidChangeBackingProperties();
}

void QSDMeterSketch::colorSketchWithPrimaryColor(NSColor* color) {
    if (_curve) _curve->setStrokeColor(color->colorWithAlphaComponent(0.8)->cgColorValue());
}

void QSDMeterSketch::getFrameForParameterValuesDestValuesChanges(const float*, const float* dest, uint8_t*) {
    _masterOnOff = dest[0] == 1;
}

void QSDMeterSketch::updateMeterWithDurationWithResult(double dt, const QSDMeteringResult& result) {
    if (!_curve) return;
    // Age of the reading on the host clock.
    mach_timebase_info_data_t timebase{1, 1};
    mach_timebase_info(&timebase);
    const uint64_t now = mach_absolute_time();
    const double ticks = now >= result.timestamp ? double(now - result.timestamp) : 0.0;
    // Timebase ticks become nanoseconds, then seconds; a timestamp later than now counts as age 0
    // rather than wrapping the unsigned difference.
    const double age = ticks * timebase.numer / timebase.denom / 1e9;

    float reading = result.value ? loadMeterValue(result.value) : 0.0f;
    if (!std::isfinite(reading)) reading = _gr;  // skipped: hold this frame
    if (!_masterOnOff) reading = 0;
    const bool stale = !result.value || result.timestamp == 0 || age > kStaleAfterSeconds;
    // The rate is negative, so q lies in (0, 1). For example, rate -20 at dt 1/60 gives q =
    // exp(-1/3) ≈ 0.72, moving 28% of the way to the target each frame; stale scales the exponent
    // by 0.2, giving q ≈ 0.94.
    const float q = stale ? std::exp(_timeConstant * float(dt) * 0.2f) : std::exp(_timeConstant * float(dt));
    const float target = stale ? 0.0f : reading;
    _gr = q * _gr + (1 - q) * target;
    // Snaps near-zero reduction to exactly 0, so a released trace settles on the 0 dB line and the
    // comparison below stops redrawing.
    if (_gr > -0.01f) _gr = 0;
    // The lowest value since the last history step, so a one-frame peak survives until the next
    // step writes it.
    _grAccumulation = std::min(_grAccumulation, _gr);

    // Fractional steps are carried. For example, 169 points at dt 1/60 give t ≈ 1.88: one step
    // now, 0.88 carried into the next frame. The step count is capped at the history length.
    const double t = _xCount * dt / kHistorySeconds + _advanceCountRemainder;
    const double steps = std::floor(t);
    _advanceCountRemainder = t - steps;
    if (steps >= 1) advanceHistory(int(std::min<double>(steps, _xCount)));

    const float r = range();
    // 0 dB maps to 1 and -range to 0. With range 20, -5 dB gives 0.75; anything below -range
    // clamps to 0.
    for (int i = 0; i < _xCount; ++i) _graphPointsY[i] = std::clamp((_grBuffer[i] + r) / r, 0.0f, 1.0f);
    // Nothing moved: the trace keeps its path and nothing is drawn.
    if (_drawnPointsY == _graphPointsY) return;
    _drawnPointsY = _graphPointsY;
    updatePathHorizontalPointsCount(_curve, true, _graphPointsY.data(), _xCount);
}

void QSDMeterSketch::advanceHistory(int k) {
    // The previous newest entry, taken before the move: when the whole history moves it has left it.
    const float previousNewest = _grBuffer[0];
    // Requires 1 ≤ k ≤ _xCount; the last k entries fall off the end.
    std::copy_backward(_grBuffer.begin(), _grBuffer.end() - k, _grBuffer.end());
    for (int i = 1; i < k; ++i) {
        const float w = float(i) / float(k);
        // Fills the gap linearly. With k = 4, entries 1 to 3 take weights 0.25, 0.5 and 0.75
        // toward the previous newest value.
        _grBuffer[i] = (1 - w) * _grAccumulation + w * previousNewest;
    }
    _grBuffer[0] = _grAccumulation;
    _grAccumulation = 0;
}
