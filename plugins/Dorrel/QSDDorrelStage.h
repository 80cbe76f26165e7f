// How every Dorrel stage runs, and what it is built with: the common setup, plus what the processor shares with its
// stages: the drive and section-on ramps it advances itself before its stages run in each block, and
// the detector copy it fills for limiter A.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>

#include <cstdint>

// A stage's process in two halves: follow(params, n) follows the changed parameters and advances the
// stage's ramps by n, run(x, n) works on the signal with the ramps as they stand. The processor
// skips follow while no parameter changes and no ramp of any stage moves (each stage's resting()).
template <class Stage>
struct QSDDorrelStageHalves {
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params) {
        Stage& stage = static_cast<Stage&>(*this);
        stage.follow(params, n);
        stage.run(x, n);
    }
};

struct QSDDorrelStageSetup : QSDStageSetup {
    const QSDEasingFloat<double>* drive = nullptr;      // input drive, linear values
    const QSDEasingFloat<double>* sectionOn = nullptr;  // Okrel On/Off, 0..1
    QSDAudioBuffer<double>* detectorCopy = nullptr;     // limiter A's key when it cannot be written in place
};
