// What every stage of an effect's processor is built with, and the one shape every stage has.
//
// A stage is one step of a processor's chain, a class of its own (QSD<code><Stage>):
//   void init(const Setup& setup);   where the processor is built: allocates everything it needs
//   void reset();                    clears its signal state, allocating nothing
//   void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params);
//                                    one block of n frames, in place on the processor's working
//                                    buffer (float in a processor that works in single precision),
//                                    reading the block's parameter records (values and changed
//                                    flags as the engine pushed them)
//   void cleanup();                  frees what init allocated
// Setup is QSDStageSetup, or an effect's extension of it carrying what its processor shares with
// its stages (ramps the processor advances itself, a key buffer it fills). A step that runs twice
// in the chain is two stages (two objects, each with its own state). Processors call their stages
// directly, never through a virtual call; `QSDStage` checks the shape where a processor declares
// them.
//
// Threads: init and cleanup where the processor is built (host thread or dispatch queue); reset
// and process on the render thread (or with it held off), without allocation, lock or system call.
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDRateTier.h>

#include <algorithm>
#include <concepts>
#include <cstdint>

#include "QSDAbstractDSP.h"

struct QSDStageSetup {
    std::uint32_t maxFrames = 0;     // the largest block at the instance rate
    double sampleRate = 44100;       // the instance rate: the host rate times the oversampling
    std::uint32_t inChannels = 2;    // the host's input channels
    std::uint32_t channels = 2;      // the working buffer's channels
    std::uint32_t oversampling = 1;  // 1 at the host rate; the HQ instance's factor

    static QSDStageSetup make(std::uint32_t maxFrames, double sampleRate, std::uint32_t inChannels,
                              std::uint32_t channels, std::uint32_t oversampling) {
        return {.maxFrames = maxFrames,
                .sampleRate = sampleRate,
                .inChannels = inChannels,
                .channels = channels,
                .oversampling = std::max(oversampling, 1u)};
    }
    // 1, 2 or 4: how rate-dependent lengths grow with the instance rate (QSDRateTier.h).
    std::uint32_t rateTier() const { return qsd::rateTier(sampleRate); }
    // The host rate and the host's largest block (the instance's own in a plain instance).
    double hostRate() const { return sampleRate / oversampling; }
    std::uint32_t hostMaxFrames() const { return maxFrames / oversampling; }
};

template <class Stage, class Setup = QSDStageSetup, class Sample = double>
concept QSDStage = std::derived_from<Setup, QSDStageSetup> &&
    requires(Stage s, const Setup& setup, QSDAudioBuffer<Sample>& x, std::uint32_t n,
             const QSDParameterRecord* params) {
    s.init(setup);
    s.reset();
    s.process(x, n, params);
    s.cleanup();
};

// A stage's process in two halves: follow(params, n) takes up changed parameters and advances the
// stage's own ramps by n; run(x, n) works on the block with the ramps as they stand. A processor
// whose stages are all of this shape can skip following while no parameter changes and no ramp of
// any stage moves (each stage's resting()): a block of a few frames pays more for following than
// for much of its work.
template <class Stage>
struct QSDFollowingStage {
    void process(QSDAudioBuffer<double>& x, std::uint32_t n, const QSDParameterRecord* params) {
        Stage& stage = static_cast<Stage&>(*this);
        stage.follow(params, n);
        stage.run(x, n);
    }
};

// When a processor of such stages must follow: in a block where a parameter it follows changed, or
// that is longer than the last block followed, or after a block that left a ramp moving. A ramp
// advanced by a short block is not ready for a longer one, hence the length.
class QSDFollowGate {
public:
    // changed(): whether a parameter the processor follows changed in this block (asked only when
    // the block length alone does not decide).
    template <class Changed>
    bool due(std::uint32_t frames, Changed&& changed) const {
        return frames > mRestingFrames || changed();
    }
    // After following a block of `frames`: `resting`, no ramp of the processor or its stages moves.
    void followed(std::uint32_t frames, bool resting) { mRestingFrames = resting ? frames : 0; }
    void reopen() { mRestingFrames = 0; }

private:
    std::uint32_t mRestingFrames = 0;  // the last block followed, when it left every ramp at rest: else 0
};
