// Dorrel's saturation colour stage: a 2 kHz low-pass and a +12 dB 200 Hz shelf shape a copy that is
// looked up in the saturation-residual table, scaled by 2 a^2 (a = Okrel On/Off * Okrel Color / 200)
// and added to the signal, which then passes a 6 Hz high-pass; the result is crossfaded with the
// unsaturated signal by the processor's section-on ramp.
//
// Threads: init and cleanup on the owner's init/cleanup thread (they allocate); process and reset
// on the render thread (no allocation, lock or system call).
#pragma once
#include <QSDAnalogSaturation.h>
#include <QSDAudioBuffer.h>
#include <QSDEasingFloat.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "QSDDorrelStage.h"

class QSDDorrelSaturation : public QSDFollowingStage<QSDDorrelSaturation> {
public:
    void init(const QSDDorrelStageSetup& setup);
    void cleanup();
    // Clears the saturation filters' states.
    void reset();
    // process: follow Okrel On/Off and Okrel Color, advancing the amount by n; run saturates x in
    // place, reading the section-on ramp the processor advanced.
    void follow(const QSDParameterRecord* params, std::uint32_t n);
    void run(QSDAudioBuffer<double>& x, std::uint32_t n) {
        // Nearly always: a stereo pair with the section fully on, saturated in place.
        if (std::min(x.mNumCh, mSaturator->channels()) == 2 && mSectionOn->isAtRest(1.0)) {
            mSaturator->saturatePair(x.mData[0], x.mData[1], mScratch->mData[0], mScratch->mData[1],
                                     mSaturation->rampBuffer(), mSaturation->isMoving(), n);
            return;
        }
        runBlended(x, n);
    }
    bool resting() const { return !mSaturation->isMoving(); }

    // run's work on the stereo block x as a stage of a caller's own loop over it, when run would
    // be the one-pass chain of a stereo pair with the section fully on; false otherwise.
    using Pass = QSDAnalogSaturation::PairPass;
    bool pass(const QSDAudioBuffer<double>& x, Pass& pass) {
        return std::min(x.mNumCh, mSaturator->channels()) == 2 && mSectionOn->isAtRest(1.0) &&
               mSaturator->pairPass(mSaturation->rampBuffer(), mSaturation->isMoving(), pass);
    }

private:
    // run for any channel count, crossfaded with the dry signal while the section-on ramp is not at 1.
    [[gnu::noinline]] void runBlended(QSDAudioBuffer<double>& x, std::uint32_t n);

    double mSampleRate = 44100;
    const QSDEasingFloat<double>* mSectionOn = nullptr;
    std::unique_ptr<QSDEasingFloat<double>> mSaturation;
    std::unique_ptr<QSDAudioBuffer<double>> mScratch;  // shaped copies in 0 and 1, dry signals in 2 and 3
    std::unique_ptr<QSDAnalogSaturation> mSaturator;
};
