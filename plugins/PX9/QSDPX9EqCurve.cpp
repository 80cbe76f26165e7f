#include "QSDPX9EqCurve.h"

void QSDPX9EqCurve::init(UInt32, double fs, UInt32) { mFirLength = fs <= 48000 ? 512 : fs <= 96000 ? 1024 : 2048; }
void QSDPX9EqCurve::cleanup() {}
void QSDPX9EqCurve::reset() {}
void QSDPX9EqCurve::process(QSDAudioBuffer<double>&, UInt32, const QSDParameterRecord*) {}
