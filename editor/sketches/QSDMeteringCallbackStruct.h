// The meter hook a meter sketch reads on every frame: a function of the context that answers the
// effect's latest gain-reduction reading (its `valid` byte says whether the read succeeded), and
// that context (the Audio Unit). Zero in editors without a meter.
#pragma once
#include <QSDMeteringResult.h>

struct QSDMeteringCallbackStruct {
    QSDMeteringResult (*propProc)(void* propProcRefCon) = nullptr;
    void* propProcRefCon = nullptr;
};
