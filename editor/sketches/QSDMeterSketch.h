// QSDMeterSketch: a scrolling gain-reduction meter. Every display frame it reads the effect's meter
// through the metering hook, smooths the reading, and draws the last 1.5 seconds as a trace that
// hangs from a 0 dB line at the top down to -range dB at the bottom, newest at the left. When the
// effect is switched off, or its meter has not been updated for more than 0.1 s, the trace returns
// to 0 dB (five times slower when stale). Between two steps of the history the lowest value is
// kept, so a short peak of reduction still shows.
//
// Each metered effect's sketch derives from it with its smoothing rate, its range and its grid.
//
// The reading is the effect's published meter value, read once per frame with the effect's own
// atomic access (it is written by the render thread); a reading that is not a finite number is
// skipped, and the trace holds where it is for that frame. The meter never writes to it.
//
// Threads: main thread only.
#pragma once
#include <vector>

#include "sketches/QSDParameterSketch.h"

class QSDMeterSketch : public QSDParameterSketch {
public:
    static constexpr double kHistorySeconds = 1.5;
    static constexpr double kStaleAfterSeconds = 0.1;

    // `rate`: the smoothing rate per second (negative).
    explicit QSDMeterSketch(float rate);

    bool isMeter() const override { return true; }
    void addPaths() override;
    void viewDidChangeBackingProperties() override;
    void colorSketchWithPrimaryColor(NSColor* color) override;
    // Takes the master switch from the targets.
    void getFrameForParameterValuesDestValuesChanges(const float* current, const float* dest,
                                                     uint8_t* changes) override;
    void updateMeterWithDurationWithResult(double duration, const QSDMeteringResult& result) override;

    // The displayed range in dB (positive): the trace's bottom is -range.
    virtual float range() const = 0;

    // State, for tests and benchmarks.
    float gr() const { return _gr; }
    float grAccumulation() const { return _grAccumulation; }
    const std::vector<float>& grBuffer() const { return _grBuffer; }
    const std::vector<float>& graphPointsY() const { return _graphPointsY; }
    int xCount() const { return _xCount; }
    bool masterOnOff() const { return _masterOnOff; }
    CAShapeLayer* curve() const { return _curve.get(); }
    CAShapeLayer* grid() const { return _grid.get(); }

protected:
    // Draws the grid that stays with the meter's layers (none by default).
    virtual void drawFixedGrid() {}

    Ref<CAShapeLayer> _curve;
    Ref<CAShapeLayer> _grid;
    bool _masterOnOff = true;

private:
    // Moves the history `k` places toward its end and ramps the new entries from the accumulated
    // value to the previous newest one.
    void advanceHistory(int k);

    std::vector<float> _graphPointsY, _grBuffer;
    std::vector<float> _drawnPointsY;  // the heights of the path the trace has now
    float _grAccumulation = 0;
    float _gr = 0;
    float _timeConstant;
    int _xCount = 0;
    double _advanceCountRemainder = 0;
};
