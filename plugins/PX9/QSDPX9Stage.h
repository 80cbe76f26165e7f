// What every PX9 stage is built with: the common set-up (QSDStageSetup.h, which also gives the one
// shape of every stage), plus the processor's ramps that stages read, advanced by the processor
// before its stages run in each block: Master Mix (0..1) and the reference-level gain (linear).
#pragma once
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>

#include <cstdint>

struct QSDPX9StageSetup : QSDStageSetup {
    QSDEasingFloat<double>* masterMix = nullptr;
    QSDEasingFloat<double>* referenceLevel = nullptr;
};
