// What every Dorrel stage is built with: the common setup (QSDStageSetup.h, which also gives the
// shape of every stage), plus what the processor shares with its stages: the drive and section-on
// ramps it advances itself before its stages run in each block, and the detector copy it fills for
// limiter A.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>

#include <cstdint>

struct QSDDorrelStageSetup : QSDStageSetup {
    const QSDEasingFloat<double>* drive = nullptr;      // input drive, linear values
    const QSDEasingFloat<double>* sectionOn = nullptr;  // Okrel On/Off, 0..1
    QSDAudioBuffer<double>* detectorCopy = nullptr;     // limiter A's key when it cannot be written in place
};
