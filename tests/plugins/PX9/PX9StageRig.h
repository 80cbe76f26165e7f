// A PX9 stage tested on its own, in the surroundings the processor gives it: the double-precision
// working buffer, the Master Mix and reference-level ramps the processor advances before its stages,
// and parameter records pushed as the engine pushes them into the processor: every parameter before
// every block, through the processor base's rule (the first push marks every record changed, later
// pushes only the values that differ), coerced by PX9's table. Values start at the table defaults;
// set() changes what the next push sends.
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDPX9Parameters.h>
#include <QSDPX9Stage.h>
#include <QSDPluginDescription.h>

#include <vector>

class PX9StageRig {
public:
    explicit PX9StageRig(double rate, UInt32 outChannels = 2, UInt32 maxFrames = 512, UInt32 oversampling = 1,
                         UInt32 inChannels = 0)
        : fs(rate),
          channels(outChannels),
          maxFrames(maxFrames),
          work(outChannels),
          mMix(maxFrames, &fs),
          mRef(maxFrames, &fs) {
        work.alloc(maxFrames);
        mRecords.init(maxFrames, rate, inChannels ? inChannels : outChannels, outChannels, oversampling);
        mValues = qsd::defaultValues(QSDPX9Parameters::kRows);
        // As the processor sets them up: armed to snap to the first push.
        for (QSDEasingFloat<double>* ramp : {&mMix, &mRef}) {
            ramp->setRampTime(150);
            ramp->armSnap();
        }
        mMix.setRange(1);
        mRef.setRange(12);
        mRef.addRampFunction(kQSDRampFunctionDBToLinear, nullptr);
        mSetup = QSDPX9StageSetup{
            QSDStageSetup::make(maxFrames, rate, inChannels ? inChannels : outChannels, outChannels, oversampling),
            &mMix, &mRef};
    }
    PX9StageRig(const PX9StageRig&) = delete;
    PX9StageRig& operator=(const PX9StageRig&) = delete;

    // What the stage's init takes.
    const QSDPX9StageSetup& setup() const { return mSetup; }
    void set(UInt32 id, float value) { mValues[id] = value; }
    // Starts a block of n frames: the engine's push, then the processor's Master Mix and reference
    // ramps. Returns the records the stage reads in this block.
    const QSDParameterRecord* begin(UInt32 n) {
        for (UInt32 id = 0; id < QSDPX9Parameters::kParameterCount; ++id) mRecords.setParameter(id, mValues[id]);
        const QSDParameterRecord* p = &mRecords.parameter(0);
        if (p[QSDPX9Parameters::kMasterMix].changed)
            mMix.setDestWithMinPerc(p[QSDPX9Parameters::kMasterMix].value / 100.0, 0.25);
        if (p[QSDPX9Parameters::kDigitalRefLevel].changed)
            mRef.setDestWithMinPerc(-18.0 - p[QSDPX9Parameters::kDigitalRefLevel].value, 0.25);
        mMix.vRamp(n);
        mRef.vRamp(n);
        return p;
    }

    double fs;
    UInt32 channels, maxFrames;
    QSDAudioBuffer<double> work;

private:
    // The processor base with PX9's coercion and nothing to process: it keeps the records.
    struct Records : QSDAbstractDSP {
        void process(QSDAudioBuffer<float>&, QSDAudioBuffer<float>&, UInt32, const AudioTimeStamp*) override {}
        float coerceParameterValue(UInt32 id, float value) const override {
            return qsd::coerceParameter(QSDPX9Parameters::kRows, id, value);
        }
        UInt32 parameterCount() const override { return QSDPX9Parameters::kParameterCount; }
    };

    Records mRecords;
    std::vector<float> mValues;
    QSDEasingFloat<double> mMix, mRef;
    QSDPX9StageSetup mSetup;
};
