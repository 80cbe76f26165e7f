// Stage 4 of PX9: the look-ahead compressor and its gain-reduction meter (placeholder: a pure
// look-ahead delay until the gain computer lands).
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDEasingFloat.h>

#include <memory>

#include <QSDCircularBuffer.h>

class QSDPX9Compressor {
public:
    void init(UInt32 maxFrames, double fs, UInt32 inChannels, UInt32 outChannels);
    void cleanup();
    void reset();
    UInt32 lookAhead() const { return mLookAhead; }
    float process(QSDAudioBuffer<double>& x, UInt32 n, const QSDParameterRecord* params,
                  const QSDEasingFloat<double>& mix);

private:
    UInt32 mLookAhead = 0;
    UInt32 mNumCh = 0;
    std::unique_ptr<QSDCircularBuffer<double>> mLine;
};
