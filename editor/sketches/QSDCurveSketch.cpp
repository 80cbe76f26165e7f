/*
 * Sets up a log-frequency response curve: addPaths creates the curve layer, computes the point
 * frequencies and starts every height at 0.5, a flat line on the dashed 0 dB line. Subclasses fill
 * _graphPointsY and call drawCurve to redraw.
 */
#include "sketches/QSDCurveSketch.h"

#include <cmath>

float QSDCurveSketch::pointFrequency(int i, int n) {
    // ln 10 and ln 2000: ten hertz to twenty kilohertz.
    return (float)std::exp(2.302585092994046 + 7.600902459542081 * i / (n - 1));
}

void QSDCurveSketch::addPaths() {
    _curve = styledShapeLayerWithAlpha(0.8);
    layer()->addSublayer(_curve);
    layer()->setMasksToBounds(true);
    _graphFreqs.resize(_pointCount);
    for (int i = 0; i < _pointCount; ++i) _graphFreqs[i] = pointFrequency(i, _pointCount);
    _graphPointsY.assign(_pointCount, 0.5f);
    addDashedLineAtValueHorizontalSuperlayer(0.5f, true, layer());
}

void QSDCurveSketch::colorSketchWithPrimaryColor(NSColor* color) {
    if (_curve) _curve->setStrokeColor(color->colorWithAlphaComponent(0.8)->cgColorValue());
}

void QSDCurveSketch::drawCurve() {
    updatePathHorizontalPointsCount(_curve, true, _graphPointsY.data(), (int)_graphPointsY.size());
}
