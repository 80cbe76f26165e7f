// Stage 8 of PX9: wow and flutter (placeholder: the fixed read delay until the modulation lands).
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDCircularBuffer.h>

#include <memory>

class QSDPX9WowFlutter {
public:
    void init(UInt32 maxFrames, double fs, UInt32 outChannels, UInt32 oversampling);
    void cleanup();
    void reset();
    UInt32 fixedDelay() const { return mFixedDelay; }
    static UInt32 wfCalcMaxDelayInSamps(double depthMs, double multiplier, double fs);
    void process(QSDAudioBuffer<double>& x, UInt32 n, const QSDParameterRecord* params);

private:
    UInt32 mFixedDelay = 4;
    UInt32 mNumCh = 0;
    std::unique_ptr<QSDCircularBuffer<double>> mLine;
};
