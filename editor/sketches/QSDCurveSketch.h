// QSDCurveSketch: a response curve drawn from the parameter values, as heights at frequencies
// spaced evenly on a logarithmic scale from 10 Hz to 20 kHz, over a dashed 0 dB line across the
// middle. It glides between value sets over 300 ms, so a change shows as the curve moving into
// place. Each effect's curve derives from it and computes the heights.
//
// Threads: main thread only.
#pragma once
#include <vector>

#include "sketches/QSDParameterSketch.h"

class QSDCurveSketch : public QSDParameterSketch {
public:
    static constexpr double kLowestFrequency = 10;

    // The frequency of point i of n: 10 Hz × 2000^(i/(n-1)).
    static float pointFrequency(int i, int n);

    double animationTimeInMilliseconds() const override { return 300; }
    NSSize pathInset() const override { return NSMakeSize(10, 16); }
    // The curve (white at 0.8), the frequencies and heights, clipping to the sketch, and the dashed
    // 0 dB line behind the curve.
    void addPaths() override;
    void colorSketchWithPrimaryColor(NSColor* color) override;

    CAShapeLayer* curve() const { return _curve.get(); }
    const std::vector<float>& graphFreqs() const { return _graphFreqs; }
    const std::vector<float>& graphPointsY() const { return _graphPointsY; }

protected:
    explicit QSDCurveSketch(int pointCount) : _pointCount(pointCount) {}
    // Draws the heights in graphPointsY as the curve.
    void drawCurve();

    Ref<CAShapeLayer> _curve;
    std::vector<float> _graphFreqs, _graphPointsY;

private:
    int _pointCount;
};
