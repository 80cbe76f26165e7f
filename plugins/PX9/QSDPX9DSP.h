// The PX9 signal processor: input gain and reference level, hum and noise, converter colour, a
// look-ahead compressor, soft clip, lo-fi decimation, the lo-fi equaliser curve, wow and flutter
// and output gain, in double precision on a working buffer.
#pragma once
#include <QSDAbstractDSP.h>

class QSDPX9DSP : public QSDAbstractDSP {
public:
    enum : UInt32 {
        kMasterOnOff = 0,
        kInputGain = 1,
        kCompressionAmount = 2,
        kWowFlutterAmount = 3,
        kLoFiAmount = 4,
        kOutputGain = 5,
        kMasterMix = 6,
        kCompAttackTimeConstant = 7,
        kCompReleaseTimeConstant = 8,
        kCompStereoLink = 9,
        kWowFlutterMix = 10,
        kWowFlutterSpeed = 11,
        kWowFlutterPhase = 12,
        kLoFiNoiseGain = 13,
        kLoFiType = 14,
        kLoFiCrunch = 15,
        kHQMode = 16,
        kDigitalRefLevel = 17,
        kParameterCount = 18,
    };

    QSDPX9DSP() : QSDAbstractDSP(true) {}
    static QSDAbstractDSP* make() { return new QSDPX9DSP; }

    void init(UInt32 maxFrames, double sampleRate, UInt32 inChannels, UInt32 outChannels,
              UInt32 oversampling) override;
    void process(QSDAudioBuffer<float>& in, QSDAudioBuffer<float>& out, UInt32 frames,
                 const AudioTimeStamp* timeStamp) override;
    void reset() override;
    void cleanup() override;
    float coerceParameterValue(UInt32 id, float value) const override;
    UInt32 parameterCount() const override { return kParameterCount; }

    // Range of every row, shared with the parameter table.
    static const float kMin[kParameterCount];
    static const float kMax[kParameterCount];
};
