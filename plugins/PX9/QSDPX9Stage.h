// What every PX9 stage is built with. Each stage has the same shape:
//   init(setup)               where the processor is built: allocates everything it needs;
//   reset()                   clears its signal state (no allocation);
//   process(x, n, params)     one block of n frames, in place on the processor's double-precision
//                             working buffer, reading the block's parameter records (values and
//                             changed flags, as the engine pushed them);
//   cleanup()                 frees what init allocated.
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDEasingFloat.h>

struct QSDPX9StageSetup {
    UInt32 maxFrames = 0;
    double sampleRate = 44100;
    UInt32 inChannels = 2;
    UInt32 outChannels = 2;
    UInt32 oversampling = 1;  // 1 at the host rate; the HQ instance's factor
    // The processor's ramps that stages read, advanced by the processor before its stages run in
    // each block: Master Mix (0..1) and the reference-level gain (linear).
    QSDEasingFloat<double>* masterMix = nullptr;
    QSDEasingFloat<double>* referenceLevel = nullptr;
};
