// Dorrel's digital clipper at -0.01 dBFS, faded in and out with Okrel On/Off over 150 ms. The
// processor runs one at the instance rate and, in an oversampled instance, a second one at the host
// rate after the down-converter.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); process and reset
// on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>
#include <QSDStageSetup.h>

#include <cstdint>
#include <memory>

#include "QSDDorrelStage.h"

class QSDDorrelDigitalClipper : public QSDFollowingStage<QSDDorrelDigitalClipper> {
public:
    // -0.01 dBFS is 0.9988493699365052; the clipper holds the largest single-precision value not
    // above it, so the float output never rounds past the ceiling.
    static constexpr double kClipLevel = 0.99884933233261108;

    void init(const QSDStageSetup& setup);
    void cleanup();
    // No signal state: the fade keeps going.
    void reset() {}
    // process: follow Okrel On/Off, advancing the fade by n; run clips x in place.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n);
    bool resting() const { return !mFade->isMoving(); }

private:
    // s[0 .. n) clamped to the clip level in place.
    static void clip(double* s, std::uint32_t n);

    double mSampleRate = 44100;
    std::unique_ptr<QSDEasingFloat<double>> mFade;
};
