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

// A PX9 stage's process in two: follow(params, n) takes up changed parameters and advances the
// stage's own ramps by n; run(x, n) works on the block. While resting() (no ramp of the stage
// moves), a block in which no parameter changed and that is no longer than the last block followed
// has nothing to follow: the processor runs the stages alone (a block of a few frames pays more for
// following than for much of its work).
template <class Stage>
struct QSDPX9FollowingStage {
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params) {
        Stage& stage = static_cast<Stage&>(*this);
        stage.follow(params, n);
        stage.run(x, n);
    }
};
