// Stage 7 of PX9: the lo-fi equaliser curve and its FIR (placeholder: transparent until it lands).
#pragma once
#include <QSDAbstractDSP.h>

class QSDPX9EqCurve {
public:
    void init(UInt32 maxFrames, double fs, UInt32 outChannels);
    void cleanup();
    void reset();
    UInt32 firLength() const { return mFirLength; }
    void process(QSDAudioBuffer<double>& x, UInt32 n, const QSDParameterRecord* params);
    const double* totalCurve() const { return nullptr; }
    const double* binFrequencies() const { return nullptr; }
    UInt32 bins() const { return mFirLength / 2; }

private:
    UInt32 mFirLength = 512;
};
